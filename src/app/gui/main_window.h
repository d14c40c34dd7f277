#pragma once
// The main window TKorvelMGxPrg: tool bar, menus, the three tabs, status bar,
// the first showing and the shutdown. It owns the engine and is its operator
// surface; the serial ports, the port source and the clock are given to it, so
// tests run it on fakes.

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

#include "app/gui/chip_setting_page.h"
#include "app/gui/file_choosers.h"
#include "app/gui/window_surface.h"
#include "images/image_load.h"
#include "images/image_report.h"
#include "operations/application_state.h"
#include "operations/engine.h"
#include "operations/startup.h"

class QDialog;
class QFrame;
class QLabel;
class QTabWidget;
class QTableView;
class QTimer;

namespace korvel::app {

class AboutDialog;
class BinOffsetDialog;
class ConstantDataDialog;
class HexGridModel;
class OptionWizardDialog;

inline constexpr const char* kDesignCaption = "Korvel200QMT Programmer Wizard";
inline constexpr int kClientWidth = 805;
inline constexpr int kClientHeight = 571; // below the menu bar
inline constexpr int kTimer1Interval = 10;
inline constexpr int kTimer2Interval = 100;

// Preconditions of the commands, in the order they are checked.
inline constexpr std::string_view kSelectChipFirst = "请选择并确认芯片型号！";
inline constexpr std::string_view kLoadObjectFileFirst = "请加载目标文件！";

// Writes the shutdown log. The log writers are not built yet, so closing the
// window writes nothing; this is the place they plug in.
void WriteShutdownLogHook();

using DialogRunner = std::function<int(QDialog& dialog)>;

class MainWindow : public QMainWindow, private operations::StartupView {
    Q_OBJECT
public:
    // parameters: the command line after the program name.
    MainWindow(link::SerialPorts& ports, link::PortSource& source, operations::Clock& clock,
               QStringList parameters, QWidget* parent = nullptr);
    ~MainWindow() override;

    operations::Engine& engine() { return *engine_; }
    bool firstShowingDone() const { return firstShowingDone_; }
    const operations::StartupState& startupState() const { return startupState_; }
    // The chip, the images and what belongs to them, for the whole run.
    operations::ApplicationState& state() { return *state_; }
    WindowSurface& surface() { return *surface_; }

    // Modal boxes, dialogs and file choosers run through these, so that a
    // test can answer them.
    void setMessageBoxFunction(MessageBoxFunction messageBox);
    void setDialogRunner(DialogRunner runner) { dialogRunner_ = std::move(runner); }
    void setOpenFileChooser(FileChooser chooser) { openFileChooser_ = std::move(chooser); }
    void setSaveFileChooser(FileChooser chooser) { saveFileChooser_ = std::move(chooser); }
    void setShutdownLog(std::function<void()> writeLog) { shutdownLog_ = std::move(writeLog); }

    // Handlers, named after the control and its event.
    void FormShow();
    void SpdBtnExitClick();
    void AutoSpdBtnClick();
    void BitBtnFindDevClick();
    void About1Click();
    void CheckBoxCtrlClick(bool checked);
    void ChkBoxAutoClick(bool checked);
    void ClearInformation1Click();
    void CopytoCli1Click();
    void Timer1Timer();
    void Timer2Timer();

    // Chip, images, serial numbers and option bytes.
    void DevButtonClick();
    void FileOpenBtnClick();
    void SpdBtnLoadMoreClick();
    void LoadNVMDataFile1Click();
    void FileSaveBtnClick();
    void SaveNVMDatatoFile1Click();
    void ReadAddress1Click();
    void ButtonOptClick();
    void ButtonCfgSNClick();
    void CheckBoxSNClick(bool checked);
    void ChkBoxSNDPClick(bool checked);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override; // FormClose
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // operations::StartupView
    void selectFirstSettingsPage() override;
    void hideNvmTab() override;
    void resetChipState(const chips::ChipStartupState& reset) override;
    void applyGaugeLayout(const operations::GaugeLayout& layout) override;
    void startDiscoveryTimer() override;

    void BuildWidgets();
    void BuildStatusBar();
    void ConnectHandlers();
    void ShowMessageBox(const QString& text);
    // Boxes of the dialogs: through whatever box function is set at the time.
    MessageBoxFunction ForwardingMessageBox();

    // Asks for a chip first (a box) when none is selected.
    bool ChipChosenOrAsk();
    void LoadObject(images::LoadKind kind);
    // What a report asks of the views; its lines, box and status texts are
    // already on the surface.
    void ShowImageReport(const images::ImageReport& report);
    void ShowNvmView(const images::NvmViewUpdate& view);
    // The memory read of "Read Address", with the values the dialog left.
    // The read request does not exist yet; this is where it starts.
    void StartAddressRead();

    QStringList parameters_;
    QFrame* panelBtns_ = nullptr;
    QTabWidget* viewPages_ = nullptr; // ViewPageCtrl
    ChipSettingPage chipPage_;
    QTableView* hexViewer_ = nullptr;
    QTableView* eepDataView_ = nullptr;
    HexGridModel* flashModel_ = nullptr;
    HexGridModel* nvmModel_ = nullptr;
    QWidget* nvmTab_ = nullptr; // TabSheetEEP
    std::array<QLabel*, 4> statusPanels_{};
    QTimer* timer1_ = nullptr;
    QTimer* timer2_ = nullptr;
    AboutDialog* about_ = nullptr;
    BinOffsetDialog* binOffset_ = nullptr;
    ConstantDataDialog* constantData_ = nullptr;
    OptionWizardDialog* optionWizard_ = nullptr;

    std::unique_ptr<operations::ApplicationState> state_;
    std::unique_ptr<WindowSurface> surface_;
    std::unique_ptr<operations::Engine> engine_;
    operations::StartupState startupState_;
    bool firstShowingQueued_ = false;
    bool firstShowingDone_ = false;

    MessageBoxFunction messageBox_;
    DialogRunner dialogRunner_;
    FileChooser openFileChooser_;
    FileChooser saveFileChooser_;
    std::function<void()> shutdownLog_;
};

} // namespace korvel::app
