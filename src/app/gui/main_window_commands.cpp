// The main window's programming commands: the settings controls are copied
// into the core's form, the core runs the command over the session, and a
// form the refresh changed is shown again. The window's share is the page
// shown and the focus.
#include <QFrame>
#include <QTabWidget>

#include "app/gui/main_window.h"
#include "app/gui/serial_number_widgets.h"
#include "app/gui/settings_form_widgets.h"
#include "operations/commands/operation_commands.h"

namespace korvel::app {

namespace {

// SNEdit1 and its check boxes for the good-chip count: read from the widgets
// and written back when a good chip advances the serial number.
class WindowSerialNumbers : public operations::SerialNumberControls {
public:
    explicit WindowSerialNumbers(QWidget& root) : root_(root) {}
    images::SerialNumberForm serialNumberForm() override { return ReadSerialNumberForm(root_); }
    void showSerialNumberForm(const images::SerialNumberForm& form) override {
        ShowSerialNumberForm(root_, form);
    }

private:
    QWidget& root_;
};

} // namespace

void MainWindow::PlugSerialNumberControls() {
    serialNumbers_ = std::make_unique<WindowSerialNumbers>(*this);
    session_->goodChips().setSerialNumberControls(serialNumbers_.get());
}

void MainWindow::UnplugSerialNumberControls() {
    if (session_) session_->goodChips().setSerialNumberControls(nullptr);
}

void MainWindow::RunWithSettings(operations::CommandRun (*command)(operations::Session&,
                                                                   operations::SettingsForm&)) {
    // The core refuses while a batch runs; the form it keeps is left alone then.
    if (RefusedWhileBatchRuns()) return;
    operations::SettingsForm& form = session_->form();
    form = ReadSettingsForm(*this);
    const std::string shownStart = form.serialStart.text;
    if (!PrepareSerialLedger(form, command == operations::RunDownload)) return;
    const operations::CommandRun run = command(*session_, form);
    if (run.formChanged || form.serialStart.text != shownStart) ShowSettingsForm(*this, form);
}

void MainWindow::ShowChipSettingPage(bool focusButtons) {
    viewPages_->setCurrentWidget(chipPage_.page);
    if (focusButtons) panelBtns_->setFocus();
}

void MainWindow::AutoSpdBtnClick() {
    ShowChipSettingPage(true);
    RunWithSettings(operations::RunAutoProgram);
}

void MainWindow::SpdBtnDownLoadClick() {
    ShowChipSettingPage(true);
    RunWithSettings(operations::RunDownload);
}

void MainWindow::SpdBtnBlankChkClick() {
    ShowChipSettingPage(false);
    RunWithSettings(operations::RunBlankCheck);
}

void MainWindow::SpdBtnEraseClick() {
    ShowChipSettingPage(false);
    RunWithSettings(operations::RunErase);
}

void MainWindow::SpdBtnProgClick() {
    ShowChipSettingPage(false);
    RunWithSettings(operations::RunProgram);
}

void MainWindow::SpdBtnVerifyClick() {
    ShowChipSettingPage(true);
    RunWithSettings(operations::RunVerify);
}

void MainWindow::SpdBtnWrtOPBClick() {
    ShowChipSettingPage(false);
    RunWithSettings(operations::RunWriteOptionData);
}

void MainWindow::ReadOptionByte1Click() {
    ShowChipSettingPage(false);
    RunWithSettings(operations::RunReadNvmData);
}

void MainWindow::ReadMG32xxChipID1Click() {
    if (RefusedWhileBatchRuns()) return;
    ShowChipSettingPage(false);
    operations::RunReadChipId(*session_);
}

void MainWindow::ReadChipMemory1Click() {
    ShowChipSettingPage(false);
    RunWithSettings(operations::RunReadChipMemory);
}

void MainWindow::StartAddressRead() {
    operations::RunReadMemoryRange(*session_);
}

} // namespace korvel::app
