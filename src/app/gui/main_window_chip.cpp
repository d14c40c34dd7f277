// The main window's chip commands: choosing the model, the option byte
// wizard, the constant data and the serial-number controls. The logic is the
// core's; here the dialogs run and the widgets follow the state.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <memory>

#include "app/gui/chip_select_dialog.h"
#include "app/gui/constant_data_dialog.h"
#include "app/gui/control_changes_view.h"
#include "app/gui/hex_grid_model.h"
#include "app/gui/main_window.h"
#include "app/gui/option_wizard_dialog.h"
#include "app/gui/serial_number_widgets.h"
#include "chips/family_setup.h"
#include "images/constant_data_form.h"
#include "operations/commands/image_commands.h"

namespace korvel::app {

void MainWindow::DevButtonClick() {
    ChooseChip(std::nullopt);
}

void MainWindow::ChipFamilyClick(chips::ChipFamily family) {
    ChooseChip(family);
}

void MainWindow::ChooseChip(std::optional<chips::ChipFamily> family) {
    if (RefusedWhileBatchRuns()) return;
    operations::ApplicationState& state = session_->state();
    {
        auto dialog = family ? std::make_unique<ChipSelectDialog>(state.chip, *family, this)
                             : std::make_unique<ChipSelectDialog>(state.chip, this);
        dialogRunner_(*dialog);
    }
    // No model yet: the family is the one the chip button lists from now on,
    // and the caption names it as the start-up reset does.
    if (family && !state.chip.chipSelected) state.chip.family = *family;
    if (family) {
        state.windowCaption = std::string(chips::WindowCaptionFor(state.chip.family));
        setWindowTitle(QString::fromStdString(state.windowCaption));
    }
    // OK or No alike: the model field shows the chip's name, and the change
    // handler runs when that text changed.
    const auto change = operations::ShowSelectedModel(*session_);
    chipPage_.modelField->setText(QString::fromStdString(state.modelFieldText));
    if (change && change->ran) {
        // The data loaded for the previous model must be loaded again.
        flashModel_->clear();
        // The caption keeps the one the start-up reset gave it.
        ApplyControlChanges(*this, change->controls);
    }
    findChild<QLabel*>("lbFlashSize")
        ->setText(QString::fromStdString(chips::FlashSizeLabel(state.chip)));
}

void MainWindow::ConnectChipFamilyMenu() {
    auto* menu = findChild<QMenu*>("ChipFamily1");
    // The check follows the chip's family, however it was reached.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        const int current = static_cast<int>(session_->state().chip.family);
        for (QAction* item : menu->actions())
            item->setChecked(item->data().toInt() == current);
    });
    for (QAction* item : menu->actions())
        connect(item, &QAction::triggered, this, [this, item] {
            ChipFamilyClick(static_cast<chips::ChipFamily>(item->data().toInt()));
        });
}

void MainWindow::ButtonOptClick() {
    if (RefusedWhileBatchRuns()) return;
    operations::ApplicationState& state = session_->state();
    if (!optionWizard_->Open(state.chip, state.image.nvmImage,
                             QString::fromStdString(state.modelFieldText)))
        return;
    dialogRunner_(*optionWizard_);
    // However the wizard closed.
    const chips::WizardFinish finish = optionWizard_->Finish(state.chip, state.image.nvmImage);
    for (const std::string& line : finish.messageLines)
        session_->log().GeneralMessage(line);
    if (finish.refreshOptionView) operations::ShowOptionView(*session_);
}

void MainWindow::ButtonCfgSNClick() {
    if (RefusedWhileBatchRuns()) return;
    operations::ApplicationState& state = session_->state();
    const std::string refusal =
        images::ButtonCfgSNClick(state.chip.chipSelected, state.image.imageLoaded);
    if (!refusal.empty()) {
        surface_->messageBox(refusal);
        return;
    }
    constantData_->FormShow(
        {state.chip.flashStart, state.chip.flashEnd, state.chip.nvmStart, state.chip.nvmSize});
    // Accepted means the dialog has written the data into the image.
    if (dialogRunner_(*constantData_) != QDialog::Accepted || !constantData_->placement()) return;
    operations::ConstantDataPlaced(*session_, *constantData_->placement());
}

void MainWindow::SerialNumbersClicked(bool /*checked: the form reads it*/) {
    // snEnable follows from CheckBoxSN whenever the settings are read, so
    // only the controls change here.
    ShowSerialNumberForm(*this, images::SerialNumbersClicked(ReadSerialNumberForm(*this)).form);
}

void MainWindow::SerialDecimalClicked(bool /*checked: the form reads it*/) {
    const images::FormResult result = images::SerialDecimalClicked(ReadSerialNumberForm(*this));
    ShowSerialNumberForm(*this, result.form);
    if (!result.error.empty()) surface_->messageBox(result.error);
}

} // namespace korvel::app
