#pragma once
// The main window TKorvelMGxPrg: tool bar, menus, the three tabs, status bar,
// the first showing and the shutdown. It owns the engine and is its operator
// surface; the serial ports, the port source and the clock are given to it, so
// tests run it on fakes.

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/gui/chip_setting_page.h"
#include "app/gui/file_choosers.h"
#include "app/gui/window_surface.h"
#include "images/image_load.h"
#include "images/image_report.h"
#include "operations/application_state.h"
#include "operations/commands/operation_commands.h"
#include "operations/commands/startup.h"
#include "operations/engine/engine.h"
#include "operations/logs/install_layout.h"
#include "operations/session.h"
#include "operations/settings/program_settings.h"
#include "operations/steps/chip_records.h"
#include "operations/steps/good_chips.h"
#include "production/record_path.h"
#include "store/store_types.h"

class QDialog;
class QFrame;
class QLabel;
class QTabWidget;
class QTableView;
class QTimer;

namespace korvel::app {

class AboutDialog;
class ConfirmedField;
class BinOffsetDialog;
class ConstantDataDialog;
class HexGridModel;
class OptionWizardDialog;
class LogConfigDialog;

inline constexpr int kClientWidth = 805;
inline constexpr int kClientHeight = 571; // below the menu bar
inline constexpr int kTimer1Interval = 10;
inline constexpr int kTimer2Interval = 100;

using DialogRunner = std::function<int(QDialog& dialog)>;

class MainWindow : public QMainWindow,
                   private operations::StartupView,
                   private operations::EngineObserver {
    Q_OBJECT
public:
    // parameters: the command line after the program name.
    MainWindow(link::SerialPorts& ports, link::PortSource& source, operations::Clock& clock,
               QStringList parameters, QWidget* parent = nullptr);
    ~MainWindow() override;

    operations::Session& session() { return *session_; }
    operations::Engine& engine() { return session_->engine(); }
    bool firstShowingDone() const { return firstShowingDone_; }
    const operations::StartupState& startupState() const { return startupState_; }
    // The chip, the images and what belongs to them, for the whole run.
    operations::ApplicationState& state() { return session_->state(); }
    WindowSurface& surface() { return *surface_; }

    // Modal boxes, dialogs and file choosers run through these, so that a
    // test can answer them.
    void setMessageBoxFunction(MessageBoxFunction messageBox);
    void setDialogRunner(DialogRunner runner) { dialogRunner_ = std::move(runner); }
    void setOpenFileChooser(FileChooser chooser) { openFileChooser_ = std::move(chooser); }
    void setSaveFileChooser(FileChooser chooser) { saveFileChooser_ = std::move(chooser); }
    void setQuestionFunction(QuestionFunction question);
    void setShutdownLog(std::function<void()> writeLog) {
        session_->setShutdownLog(std::move(writeLog));
    }
    // The family the first showing resets the chip state to (CPT unless set).
    void setInitialFamily(chips::ChipFamily family) { initialFamily_ = family; }

    // Handlers, named after the control and its event.
    void FormShow();
    void SpdBtnExitClick();
    void AutoSpdBtnClick();
    void BitBtnFindDevClick();
    // The programming commands.
    void SpdBtnDownLoadClick();
    void SpdBtnBlankChkClick();
    void SpdBtnEraseClick();
    void SpdBtnProgClick();
    void SpdBtnVerifyClick();
    void SpdBtnWrtOPBClick();
    void ReadOptionByte1Click();
    void ReadMG32xxChipID1Click();
    void ReadChipMemory1Click();
    // The units themselves: their firmware, and their own programming.
    void DoFirmwareUpgrade1Click();
    void StartOfflineProgrm1Click();
    void About1Click();
    void CountLimitClicked(bool checked);
    void AutoDetectionClicked(bool checked);
    void ClearInformation1Click();
    void CopytoCli1Click();
    void Timer1Timer();
    void Timer2Timer();

    // Chip, images, serial numbers and option bytes.
    void DevButtonClick();
    // "Chip family": the chip selection on that family's list. Confirmed, the
    // model is chosen as with the chip button; while no chip is chosen yet,
    // the family changes even without one (as --family does at start-up).
    void ChipFamilyClick(chips::ChipFamily family);
    void FileOpenBtnClick();
    void SpdBtnLoadMoreClick();
    void LoadNVMDataFile1Click();
    void FileSaveBtnClick();
    void SaveNVMDatatoFile1Click();
    void ReadAddress1Click();
    void ButtonOptClick();
    void ButtonCfgSNClick();
    void SavetoProjectFile1Click();
    void ShiftReport1Click();
    void LoadFromProjectFile1Click();
    // Loads a project as "Load From Project File" does; `panelOnly`: the
    // result goes to the information panel only (the start-up's project).
    void LoadProjectFile(const std::string& path, bool panelOnly);
    void SerialNumbersClicked(bool checked);
    void SerialDecimalClicked(bool checked);
    // Esc and the "Stop" button: every running channel ends failed.
    void StopBatchClick();
    // A signal to end the program (a logout, kill): the batch stops as Esc
    // stops it, the panel says why, and the window closes as "Exit" closes it
    // (records, ledger, shutdown log) once the stopped chips are recorded.
    void CloseOnSignal(const std::string& signalName);

    // Where the log files go: the program's folder when it can be written and
    // the program is not installed (see operations::InstallLayout), otherwise
    // the application-data folder. An installed program's data folder also
    // holds the firmware file the current folder lacks. Set before the first
    // showing; without it the window keeps no log files, journal or records.
    void setLogLocations(const QString& programDirectory, const QString& applicationDataFolder);
    void ConfigLogFile1Click();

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

    // operations::EngineObserver: the settings follow the batch, the gauges
    // their channel's port.
    void stepStarted(int c, bool first) override;
    void allChannelsIdle() override;
    void channelSettled(int c, operations::ChannelOutcome outcome) override;
    // Gauge c's label: "N: PORT", the shift's good and failed chips of the
    // channel once it has any, in amber while the drift alarm names its unit.
    void ShowGaugeLabel(int c);
    // While a batch runs: the refusal line, and true; the caller does nothing.
    bool RefusedWhileBatchRuns();
    void EnableSettings(bool enabled);

    void BuildWidgets();
    void BuildStatusBar();
    void ConnectHandlers();
    void ShowMessageBox(const QString& text);
    // Boxes of the dialogs: through whatever box function is set at the time.
    MessageBoxFunction ForwardingMessageBox();

    // The chip selection dialog, on `family`'s list when given.
    void ChooseChip(std::optional<chips::ChipFamily> family);
    void ConnectChipFamilyMenu();
    // Asks for a chip first (a box) when none is selected.
    bool ChipChosenOrAsk();
    void LoadObject(images::LoadKind kind);
    // The memory read of "Read Address", with the values the dialog left.
    void StartAddressRead();
    void ShowChipSettingPage(bool focusButtons);
    // Reads the settings controls into the form, runs the command, and shows
    // the form again when the refresh changed it.
    void RunWithSettings(operations::CommandRun (*command)(operations::Session&,
                                                           operations::SettingsForm&));
    void PlugSerialNumberControls();
    void UnplugSerialNumberControls();
    // The serial-number ledger (main_window_serials.cpp): ready for a command
    // that gives numbers, or false after a box saying why (nothing is sent).
    // SNEdit1 in `form` then shows the series' next number.
    bool PrepareSerialLedger(operations::SettingsForm& form, bool download);
    // A refusal of the ledger: a panel (and journal) line, then the box.
    void RefuseSerialNumbers(const std::string& why);
    void ConnectSerialLedgerFields();
    // The confirmed "Series:" field, else "default".
    std::string SeriesName() const;
    // The series as the database the window names has it; nothing when the
    // database or the series is not there.
    std::optional<store::SeriesInfo> KnownSeries(const std::string& series) const;
    // A series typed in that the database does not know: asked once.
    bool ConfirmNewSeries(const QString& series);
    // With serial numbers on, SNEdit1 shows the series' next number (unless
    // the operator typed a start of their own).
    void ShowSeriesNextNumber();
    void CloseSerialLedger();
    // The production database's records (main_window_records.cpp).
    std::string ProductionDatabaseUrl() const;
    // The record path of the database the window names now (a new one when
    // the database field changed; the old one drains first).
    production::RecordPath& ProductionRecordPath();
    // The "Station:" field, else the host's name.
    std::string StationName() const;
    void ShowRecordNotices();
    // At the first showing: records waiting for another database than the
    // window's, and how to send them.
    void SayRecordsForOtherDatabases();
    void DrainProductionRecords(); // bounded: at most a few seconds
    // The log files of the run (main_window_logs.cpp).
    void SetUpLogging();
    void LoadLogConfiguration(); // at start-up, before the chip state reset
    void WriteStartupLogLines(); // after the greeting, which stays the second line
    // The firmware file to read now: the current folder's, else an installed
    // program's copy.
    std::string FirmwareFilePath() const;
    void WriteShutdownLog();
    void RecordChip(const logging::ChipRecord& record);

    QStringList parameters_;
    chips::ChipFamily initialFamily_ = chips::ChipFamily::CPT;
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
    LogConfigDialog* logConfig_ = nullptr; // TLogCfgForm, kept for the run

    // Made before the widgets (the session needs it, the grids need the
    // session's images) and given the widgets once they exist.
    std::unique_ptr<WindowSurface> surface_;
    std::unique_ptr<operations::Session> session_;
    std::unique_ptr<operations::SerialNumberControls> serialNumbers_;
    // After the session: they watch its engine.
    std::unique_ptr<operations::RecordClock> recordClock_;
    std::unique_ptr<operations::ChipRecords> chipRecords_;
    operations::Engine::Subscription batchWatch_;
    QString logProgramDirectory_; // empty: no log files
    QString logDataFolder_;
    std::vector<std::string> logStartupLines_;
    bool recordLossShown_ = false;
    std::unique_ptr<production::RecordPath> recordPath_;
    std::string recordPathUrl_;
    std::string ledgerUrl_; // the database the open ledger uses
    // "Series:", "Database:" and "Station:" as last confirmed.
    ConfirmedField* seriesField_ = nullptr;
    ConfirmedField* databaseField_ = nullptr;
    ConfirmedField* stationField_ = nullptr;
    bool snEditedByOperator_ = false; // SNEdit1 typed in since the ledger last showed it
    operations::StartupState startupState_;
    bool firstShowingQueued_ = false;
    bool firstShowingDone_ = false;

    MessageBoxFunction messageBox_;
    QuestionFunction question_;
    DialogRunner dialogRunner_;
    FileChooser openFileChooser_;
    FileChooser saveFileChooser_;
};

} // namespace korvel::app
