// The main window's image commands: loading object and NVM data files, saving
// the images, and the read-address dialog. The dialogs run here; the loads
// and saves themselves are the operations' commands, whose reports the views
// then show.
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>

#include "app/gui/bin_offset_dialog.h"
#include "app/gui/hex_grid_model.h"
#include "app/gui/main_window.h"
#include "app/gui/read_address_dialog.h"
#include "images/image_save.h"
#include "operations/commands/image_commands.h"

namespace korvel::app {

namespace {

constexpr FileDialogRequest kOpenDialog{images::kOpenDialogFilter, images::kOpenDialogFilterIndex,
                                        images::kOpenDialogDefaultExtension};
constexpr FileDialogRequest kSaveDialog{images::kSaveDialogFilter,
                                        static_cast<int>(images::SaveFormat::Binary),
                                        images::kSaveDialogDefaultExtension};

// Paths reach the core in the file system's encoding, as it opens them.
std::string PathOf(const FileChoice& choice) {
    return QFile::encodeName(choice.path).toStdString();
}

} // namespace

void MainWindow::FileOpenBtnClick() {
    LoadObject(images::LoadKind::Fresh);
}

void MainWindow::SpdBtnLoadMoreClick() {
    LoadObject(images::LoadKind::More);
}

bool MainWindow::ChipChosenOrAsk() {
    if (session_->state().chip.chipSelected) return true;
    operations::ApplyImageReport(*session_, images::SelectChipFirstReport());
    return false;
}

void MainWindow::LoadObject(images::LoadKind kind) {
    if (RefusedWhileBatchRuns()) return;
    operations::ApplicationState& state = session_->state();
    if (!ChipChosenOrAsk()) return;
    const FileChoice choice = openFileChooser_(kOpenDialog);
    if (choice.cancelled()) return;
    const std::string path = PathOf(choice);
    if (images::ObjectFormatFromPath(path) == images::ObjectFormat::Binary) {
        binOffset_->FormShow(operations::GeometryOf(state.chip));
        // An address that is not a number abandons the load; closing the
        // dialog without OK loads at the flash start.
        if (dialogRunner_(*binOffset_) == BinOffsetDialog::NotANumber) return;
    }
    operations::LoadObject(*session_, kind, path);
}

void MainWindow::LoadNVMDataFile1Click() {
    if (RefusedWhileBatchRuns()) return;
    // The NVM data are placed by the chip's addresses: no file before a chip.
    if (!ChipChosenOrAsk()) return;
    const FileChoice choice = openFileChooser_(kOpenDialog);
    if (choice.cancelled()) return;
    operations::LoadNvmFile(*session_, PathOf(choice));
}

void MainWindow::FileSaveBtnClick() {
    // Said before the file dialog, not after the operator chose a name.
    if (!session_->state().image.imageLoaded) {
        operations::ApplyImageReport(*session_, images::NothingToSaveReport());
        return;
    }
    const FileChoice choice = saveFileChooser_(kSaveDialog);
    if (choice.cancelled()) return;
    // The format follows the filter entry chosen, not the extension typed.
    operations::SaveMain(*session_, PathOf(choice),
                         images::SaveFormatForFilter(choice.filterIndex));
}

void MainWindow::SaveNVMDatatoFile1Click() {
    const FileChoice choice = saveFileChooser_(kSaveDialog);
    if (choice.cancelled()) return;
    operations::SaveNvm(*session_, PathOf(choice));
}

void MainWindow::ReadAddress1Click() {
    if (RefusedWhileBatchRuns()) return;
    ReadAddressDialog dialog(session_->state().readAddress, ForwardingMessageBox(), this);
    dialogRunner_(dialog);
    // However the dialog closed, the read runs with the values it left.
    StartAddressRead();
}

} // namespace korvel::app
