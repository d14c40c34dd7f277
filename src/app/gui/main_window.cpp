/*
 * Joins the main window to the session that does the programming. The constructor builds the
 * widgets, hands them to the surface the session was given, and connects menu actions and buttons
 * to short handlers, many of which just call the session's engine or upgrade part. One repeating
 * timer ticks the engine and a single-shot one runs the pending discovery. The start-up proper
 * runs once, queued behind the first show event. Closing shuts the session down before the ledger
 * and the records are finished, and the destructor takes the window's callbacks out of the session
 * before the widgets go.
 */
#include "app/gui/main_window.h"

#include "app/gui/qt_text.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/free_memory.h"
#include "app/gui/about_dialog.h"
#include "app/gui/bin_offset_dialog.h"
#include "app/gui/constant_data_dialog.h"
#include "app/gui/control_changes_view.h"
#include "app/gui/control_factory.h"
#include "app/gui/hex_grid_model.h"
#include "app/gui/hex_grids.h"
#include "app/gui/main_window_bars.h"
#include "app/gui/option_wizard_dialog.h"
#include "app/gui/window_fonts.h"
#include "chips/family_setup.h"
#include "images/file_io.h"
#include "images/image_messages.h"
#include "logging/product_name.h"
#include "operations/commands/startup.h"
#include "operations/settings/count_detection_form.h"
#include "operations/steps/unit_downloads.h"
#include "store/production_store.h"

namespace korvel::app {

namespace {

// Space or Enter, as a typed character: with Shift at most.
bool IsAutoProgramKey(const QKeyEvent& key) {
    // Enter on the number pad carries KeypadModifier, so that flag is let through along with
    // Shift. Ctrl+Space leaves the Ctrl bit standing after the mask and is no plain key.
    const bool plain = (key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0;
    return plain && (key.key() == Qt::Key_Space || key.key() == Qt::Key_Return ||
                     key.key() == Qt::Key_Enter);
}

// A widget that gives Space or Enter a meaning of its own: a field being typed
// in, a grid, a list, a button or check box (which Space would toggle behind
// the batch's back). The key is its, and starts nothing.
bool OwnsSpaceAndEnterItself(const QWidget& widget) {
    // A read-only field answers no at once, so Space or Enter in it can still start a batch,
    // unless one of its parents claims the key.
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) return !edit->isReadOnly();
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(&widget)) return !text->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(&widget)) return !text->isReadOnly();
    return qobject_cast<const QAbstractSpinBox*>(&widget) != nullptr ||
           qobject_cast<const QComboBox*>(&widget) != nullptr ||
           qobject_cast<const QAbstractItemView*>(&widget) != nullptr ||
           qobject_cast<const QAbstractButton*>(&widget) != nullptr;
}

// The widget or one it belongs to (a grid's viewport, a spin box's editor).
bool OwnsSpaceAndEnter(const QWidget& widget) {
    // The walk ends before the top-level window, which is never asked itself. A click into a
    // grid's cells may leave a plain child widget as the start; its parent, the item view, then
    // gives the answer.
    for (const QWidget* w = &widget; w != nullptr && !w->isWindow(); w = w->parentWidget())
        if (OwnsSpaceAndEnterItself(*w)) return true;
    return false;
}

} // namespace

// The order of the steps matters. The surface comes before the session, which takes it by
// reference, and the session before BuildWidgets, which reads its images and status texts. The
// surface gets its widgets only after they are built, and ConnectHandlers needs both the named
// widgets and the two timers.
MainWindow::MainWindow(link::SerialPorts& ports, link::PortSource& source, operations::Clock& clock,
                       QStringList parameters, QWidget* parent)
    : QMainWindow(parent), parameters_(std::move(parameters)) {
    setObjectName("KorvelMGxPrg");
    // The design caption, until the start-up reset names the family.
    setWindowTitle(FromView(logging::kProductName));
    setFont(CjkFont(9));
    messageBox_ = [this](const QString& text) { ShowMessageBox(text); };
    question_ = [this](const QString& text, std::span<const operations::BoxButton> buttons,
                       operations::BoxButton safeAnswer) {
        return RunQuestionBox(this, text, buttons, safeAnswer);
    };
    surface_ = std::make_unique<WindowSurface>(ForwardingMessageBox(), question_);
    session_ = std::make_unique<operations::Session>(ports, source, *surface_, clock);
    BuildWidgets();

    dialogRunner_ = [](QDialog& dialog) { return dialog.exec(); };
    openFileChooser_ = [this](const FileDialogRequest& request) {
        return RunOpenFileDialog(this, request);
    };
    saveFileChooser_ = [this](const FileDialogRequest& request) {
        return RunSaveFileDialog(this, request);
    };

    SurfaceWidgets widgets;
    widgets.infoMemo = chipPage_.infoMemo;
    widgets.infoPanel = chipPage_.infoPanel;
    widgets.gauges = chipPage_.gauges;
    widgets.statusPanels = statusPanels_;
    widgets.portList = chipPage_.portList;
    widgets.flashModel = flashModel_;
    widgets.nvmModel = nvmModel_;
    widgets.pages = viewPages_;
    widgets.nvmTab = nvmTab_;
    // These two are looked up by object name, so a name changed where the control is built gives a
    // null pointer here and no compile error.
    widgets.productEdit = findChild<QLineEdit*>("ProductEdit");
    widgets.chkBoxNvm = findChild<QCheckBox*>("ChkBoxNVM");
    surface_->setWidgets(widgets);

    timer1_ = new QTimer(this);
    timer1_->setObjectName("Timer1");
    timer1_->setInterval(kTimer1Interval);
    timer2_ = new QTimer(this);
    timer2_->setObjectName("Timer2");
    timer2_->setInterval(kTimer2Interval);
    // One discovery for each start of the timer; timer1_ repeats instead.
    timer2_->setSingleShot(true);
    // No member keeps this timer: the window owns it as its parent, and its handler needs nothing
    // from the window.
    auto* freeMemory = new QTimer(this);
    freeMemory->setObjectName("FreeMemoryTimer");
    connect(freeMemory, &QTimer::timeout, [] { ReturnFreeMemory(); });
    freeMemory->start(kFreeMemoryIntervalMs);
    about_ = new AboutDialog(this);
    // The reusable dialogs; the chip selection and read-address dialogs are
    // made for each use.
    binOffset_ = new BinOffsetDialog(session_->state().image, ForwardingMessageBox(), this);
    constantData_ = new ConstantDataDialog(session_->state().image, ForwardingMessageBox(), this);
    optionWizard_ = new OptionWizardDialog(session_->state().optionBytes, this);
    ConnectHandlers();
    batchWatch_ = session_->engine().Observe(*this);
    session_->yieldWatch().setChanged([this](int c) { ShowGaugeLabel(c); });
    PlugSerialNumberControls();
    SetUpLogging();
    // Started once the handlers are connected and the surface has its widgets, so the first tick
    // finds everything in place.
    timer1_->start();

    // Fixed border: the client area below the menu bar is 805 x 571.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The menu bar takes its height out of the window, so it is added on top: with a menu bar of
    // 22 pixels the window becomes 571 + 22 = 593 high.
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    // Must follow setFixedSize, since rect().center() is half the final size. The available area
    // leaves out task bars and docks. With no screen the position is left alone.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The window sees every key first, as the operator's Space or Enter starts
    // automatic programming from anywhere no field takes the key.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
    // The application outlives the window, and events sent while the members go must not reach
    // eventFilter any more.
    qApp->removeEventFilter(this);
    // closeEvent makes these two calls as well, so after a normal close they run a second time and
    // must bear that. Here they serve a window destroyed without being closed.
    CloseSerialLedger();
    DrainProductionRecords();
    // The session may still count a good chip while the widgets go.
    UnplugSerialNumberControls();
    // Nor may a chip finished off line, or a download, reach the window's records now.
    if (session_) session_->offlineParts().setRecords(nullptr, {});
    if (session_) session_->offlineParts().downloads().setSink({}, {});
    // The function set in the constructor captures this window and would otherwise stay in the
    // session while the window is taken apart.
    if (session_) session_->yieldWatch().setChanged(nullptr);
}

// Needs session_ to exist: the hex pages show its images and the status bar its engine's texts.
// The object names given here and in the builders are what findChild looks for later, so they are
// part of the contract and not just labels.
void MainWindow::BuildWidgets() {
    BuildMainMenu(*menuBar());
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    panelBtns_ = BuildToolBar(central);
    layout->addWidget(panelBtns_);

    viewPages_ = new QTabWidget(central);
    viewPages_->setObjectName("ViewPageCtrl");
    chipPage_ = BuildChipSettingPage(viewPages_);
    viewPages_->addTab(chipPage_.page, "Chip Setting");

    // The model keeps a span, not a copy, so the image's storage must stay put while the page
    // shows it. If it moves, the model needs the new span through setImage.
    const HexPage flash = AddHexPage(*viewPages_, "TabSheetFlash", "Main Flash", "HexViewer",
                                     QColor(0, 0, 128), session_->state().image.mainImage);
    hexViewer_ = flash.grid;
    flashModel_ = flash.model;
    const HexPage nvm = AddHexPage(*viewPages_, "TabSheetEEP", "NVM Data", "EEPDataView",
                                   QColor(0, 128, 0), session_->state().image.nvmImage);
    nvmTab_ = nvm.tab;
    eepDataView_ = nvm.grid;
    nvmModel_ = nvm.model;
    auto* nvmMenu = new QMenu(eepDataView_);
    nvmMenu->setObjectName("PopupMenuOTP");
    connect(AddMenuItem(*nvmMenu, "LoadFileOTP", "Load From File"), &QAction::triggered, this,
            &MainWindow::LoadNVMDataFile1Click);
    connect(AddMenuItem(*nvmMenu, "SaveBuffer1", "Save to File"), &QAction::triggered, this,
            &MainWindow::SaveNVMDatatoFile1Click);
    eepDataView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(eepDataView_, &QWidget::customContextMenuRequested, this, [this, nvmMenu](QPoint p) {
        // A scroll area reports this position in its viewport's coordinates, so the viewport has
        // to map it. Mapping from the grid would put the menu too high by the height of the column
        // header. popup returns at once, without waiting for a choice.
        nvmMenu->popup(eepDataView_->viewport()->mapToGlobal(p));
    });

    viewPages_->setCurrentIndex(0);
    layout->addWidget(viewPages_, 1);
    setCentralWidget(central);
    BuildStatusBar();
}

void MainWindow::BuildStatusBar() {
    auto* bar = new QStatusBar(this);
    bar->setObjectName("StatusBar1");
    bar->setSizeGripEnabled(false);
    // The widths add up to 130 + 130 + 300 + 120 = 680 pixels, which fits the window's 805 with
    // room for the bar's own spacing.
    constexpr std::array<int, 4> kPanelWidths = {130, 130, 300, 120};
    for (std::size_t i = 0; i < kPanelWidths.size(); ++i) {
        // The engine keeps the panels' texts, design texts included.
        const std::string& text = session_->engine().statusPanel(static_cast<int>(i));
        auto* panel = new QLabel(QString::fromStdString(text), bar);
        // The same i picks the engine's text, the object name (StatusBar1Panel0 to
        // StatusBar1Panel3) and the slot in statusPanels_. The surface receives that array, so the
        // three must stay in step.
        panel->setObjectName(QString("StatusBar1Panel%1").arg(i));
        panel->setFixedWidth(kPanelWidths[i]);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        bar->addWidget(panel);
        statusPanels_[i] = panel;
    }
    setStatusBar(bar);
}

// Finds its senders by object name, so it can run only after BuildWidgets. A name that matches
// nothing gives a null sender: connect then prints a warning at run time and the control does
// nothing. Where a button and a menu entry do the same job they share one handler, so a change to
// that handler reaches both.
void MainWindow::ConnectHandlers() {
    auto onAction = [this](const char* name, void (MainWindow::*handler)()) {
        connect(findChild<QAction*>(name), &QAction::triggered, this, handler);
    };
    auto onButton = [this](const char* name, void (MainWindow::*handler)()) {
        // QAbstractButton is the common base of tool buttons and push buttons, so the lookup works
        // for either kind.
        connect(findChild<QAbstractButton*>(name), &QAbstractButton::clicked, this, handler);
    };
    ConnectSerialLedgerFields();
    ConnectChipFamilyMenu();
    onButton("SpdBtnExit", &MainWindow::SpdBtnExitClick);
    onButton("SpdBtnStop", &MainWindow::StopBatchClick);
    // A shortcut's default context is its parent's window, so Escape stops a batch only while this
    // window is the active one.
    auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(stop, &QShortcut::activated, this, &MainWindow::StopBatchClick);
    onButton("SpdBtnDownLoad", &MainWindow::SpdBtnDownLoadClick);
    onAction("Download1", &MainWindow::SpdBtnDownLoadClick);
    onButton("SpdBtnBlankChk", &MainWindow::SpdBtnBlankChkClick);
    onAction("BlankCheck1", &MainWindow::SpdBtnBlankChkClick);
    onButton("SpdBtnErase", &MainWindow::SpdBtnEraseClick);
    onAction("EraseChip1", &MainWindow::SpdBtnEraseClick);
    onButton("SpdBtnProg", &MainWindow::SpdBtnProgClick);
    onAction("Programming1", &MainWindow::SpdBtnProgClick);
    onButton("SpdBtnVerify", &MainWindow::SpdBtnVerifyClick);
    onAction("VeriufyDownload1", &MainWindow::SpdBtnVerifyClick);
    onButton("SpdBtnWrtOPB", &MainWindow::SpdBtnWrtOPBClick);
    onAction("WriteOptionByte1", &MainWindow::SpdBtnWrtOPBClick);
    onAction("ReadOptionByte1", &MainWindow::ReadOptionByte1Click);
    onAction("ReadMG32xxChipID1", &MainWindow::ReadMG32xxChipID1Click);
    onAction("ReadChipMemory1", &MainWindow::ReadChipMemory1Click);
    onAction("DoFirmwareUpgrade1", &MainWindow::DoFirmwareUpgrade1Click);
    onAction("StartOfflineProgrm1", &MainWindow::StartOfflineProgrm1Click);
    onAction("Exit1", &MainWindow::SpdBtnExitClick);
    onButton("AutoSpdBtn", &MainWindow::AutoSpdBtnClick);
    onAction("AutoProgram1", &MainWindow::AutoSpdBtnClick);
    onButton("BitBtnFindDev", &MainWindow::BitBtnFindDevClick);
    onAction("About1", &MainWindow::About1Click);
    onAction("ClearInformation1", &MainWindow::ClearInformation1Click);
    onAction("CopytoCli1", &MainWindow::CopytoCli1Click);
    onButton("DevButton", &MainWindow::DevButtonClick);
    onButton("SpdBtnOpen", &MainWindow::FileOpenBtnClick);
    onAction("Execute1", &MainWindow::FileOpenBtnClick);
    onButton("SpdBtnLoadMore", &MainWindow::SpdBtnLoadMoreClick);
    onAction("LoadNVMDataFile1", &MainWindow::LoadNVMDataFile1Click);
    onButton("ButtonLdCFG", &MainWindow::LoadNVMDataFile1Click);
    onAction("SaveFile1", &MainWindow::FileSaveBtnClick);
    onAction("SaveNVMDatatoFile1", &MainWindow::SaveNVMDatatoFile1Click);
    onAction("SavetoProjectFile1", &MainWindow::SavetoProjectFile1Click);
    onAction("ShiftReport1", &MainWindow::ShiftReport1Click);
    onAction("LoadFromProjectFile1", &MainWindow::LoadFromProjectFile1Click);
    onButton("SpdBtnLdPrj", &MainWindow::LoadFromProjectFile1Click);
    onAction("ReadAddress1", &MainWindow::ReadAddress1Click);
    onButton("ButtonOpt", &MainWindow::ButtonOptClick);
    onButton("ButtonCfgSN", &MainWindow::ButtonCfgSNClick);
    // A check box set by the program runs its reaction too (a project load
    // sets them), so the reactions follow the state, not the mouse.
    connect(findChild<QCheckBox*>("CheckBoxCtrl"), &QCheckBox::toggled, this,
            &MainWindow::CountLimitClicked);
    connect(findChild<QCheckBox*>("ChkBoxAuto"), &QCheckBox::toggled, this,
            &MainWindow::AutoDetectionClicked);
    connect(findChild<QCheckBox*>("CheckBoxSN"), &QCheckBox::toggled, this,
            &MainWindow::SerialNumbersClicked);
    connect(findChild<QCheckBox*>("ChkBoxSNDP"), &QCheckBox::toggled, this,
            &MainWindow::SerialDecimalClicked);
    connect(chipPage_.infoMemo, &QWidget::customContextMenuRequested, this, [this](QPoint p) {
        chipPage_.infoMemoMenu->popup(chipPage_.infoMemo->viewport()->mapToGlobal(p));
    });
    connect(timer1_, &QTimer::timeout, this, &MainWindow::Timer1Timer);
    connect(timer2_, &QTimer::timeout, this, &MainWindow::Timer2Timer);
}

void MainWindow::setMessageBoxFunction(MessageBoxFunction messageBox) {
    messageBox_ = std::move(messageBox);
    surface_->setMessageBoxFunction(ForwardingMessageBox());
}

// Unlike the message box, the question function reaches the surface with no forwarding in between,
// so a replacement has to be passed on here.
void MainWindow::setQuestionFunction(QuestionFunction question) {
    question_ = std::move(question);
    surface_->setQuestionFunction(question_);
}

// Returns a function that looks at messageBox_ only when it is called. The surface and the dialogs
// made earlier therefore follow a later setMessageBoxFunction without being told. An empty
// messageBox_ drops the message. The function holds a pointer to this window and must not be
// called after it is gone.
MessageBoxFunction MainWindow::ForwardingMessageBox() {
    return [this](const QString& text) {
        if (messageBox_) messageBox_(text);
    };
}

void MainWindow::ShowMessageBox(const QString& text) {
    QMessageBox box(QMessageBox::Information, FromView(logging::kProductName), text,
                    QMessageBox::Ok, this);
    // exec runs an event loop of its own, so timers go on firing while the box is open: an engine
    // tick can arrive before the caller gets control back.
    box.exec();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Show events come again whenever the window is hidden and shown; only the first may queue the
    // start-up.
    if (firstShowingQueued_) return;
    firstShowingQueued_ = true;
    // After the window is on screen, so that its message box has a parent to
    // sit on.
    QMetaObject::invokeMethod(this, &MainWindow::FormShow, Qt::QueuedConnection);
}

void MainWindow::FormShow() {
    // Has its own flag beside the one in showEvent, so a direct call and the queued one still make
    // one start-up. It is set before the work begins, because a message box opened by the start-up
    // runs an event loop that could deliver the queued call in the middle.
    if (firstShowingDone_) return;
    firstShowingDone_ = true;
    operations::StartupInputs inputs;
    // The slash is added before the conversion so that it is converted too: on Windows "C:/tools"
    // becomes "C:\tools\".
    inputs.programDirectory =
        QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + "/").toStdString();
    for (const QString& parameter : parameters_)
        inputs.parameters.push_back(parameter.toStdString());
    inputs.firmwarePath = FirmwareFilePath();
    inputs.initialFamily = initialFamily_;
    inputs.fileExists = [](std::string_view name) { return QFileInfo::exists(FromView(name)); };
    inputs.readFile = [](std::string_view name, std::size_t limit) {
        // One byte past the limit: an oversized file is then named as such.
        images::FileReadResult read = images::ReadWholeFile(std::string(name), limit + 1);
        // Success is told by an empty error text, so read.error is passed on only when the read
        // failed.
        return operations::FileRead{std::move(read.bytes), read.ok ? std::string() : read.error};
    };
    inputs.loadProject = [this](const std::string& path) { LoadProjectFile(path, true); };
    inputs.loadLogConfiguration = [this] { LoadLogConfiguration(); };
    startupState_ = operations::RunFirstShowing(*session_, *this, inputs);
    WriteStartupLogLines();
    SayRecordsForOtherDatabases();
    // Where the series stands, not the design value, when the start-up's
    // project numbers the chips.
    ShowSeriesNextNumber();
}

void MainWindow::selectFirstSettingsPage() {
    chipPage_.settingsPages->setCurrentIndex(0);
}

void MainWindow::hideNvmTab() {
    // Hidden, not removed: the page, its grid and its model stay alive, and the pointers handed to
    // the surface stay good. The index is looked up from the page, so the order of the tabs may
    // change.
    viewPages_->setTabVisible(viewPages_->indexOf(nvmTab_), false);
}

// Takes the caption and the model field from the session's state, which must therefore be up to
// date before the call; `reset` supplies only the control changes. The grids have had their models
// since BuildWidgets, as their column widths require.
void MainWindow::resetChipState(const chips::ChipStartupState& reset) {
    setWindowTitle(QString::fromStdString(session_->state().windowCaption));
    chipPage_.modelField->setText(QString::fromStdString(session_->state().modelFieldText));
    ApplyControlChanges(*this, reset.controls);
    PrepareHexGridColumns(*hexViewer_);
    PrepareHexGridColumns(*eepDataView_);
}

void MainWindow::applyGaugeLayout(const operations::GaugeLayout& layout) {
    ApplyGaugeLayout(chipPage_, layout);
}

void MainWindow::startDiscoveryTimer() {
    // Starting a timer that is already running begins its interval anew, so several calls in quick
    // succession still lead to one discovery.
    timer2_->start();
}

void MainWindow::Timer1Timer() {
    session_->engine().tick();
}

void MainWindow::Timer2Timer() {
    // Discovery reopens every port: the older units found before are found again.
    session_->upgrade().ForgetOlderUnits();
    session_->engine().RunPendingDiscovery();
}

void MainWindow::BitBtnFindDevClick() {
    // Asked before anything is touched, so a refused click leaves the older units found so far as
    // they were.
    if (RefusedWhileBatchRuns()) return;
    session_->upgrade().ForgetOlderUnits();
    session_->engine().DiscoverUnits();
}

void MainWindow::DoFirmwareUpgrade1Click() {
    if (RefusedWhileBatchRuns()) return;
    // The file is looked for at each click, so one put in place while the program runs is found
    // without a restart.
    session_->upgrade().DoFirmwareUpgrade(
        QFileInfo::exists(QString::fromStdString(FirmwareFilePath())));
}

void MainWindow::StartOfflineProgrm1Click() {
    if (RefusedWhileBatchRuns()) return;
    session_->upgrade().ForgetOlderUnits();
    session_->engine().ReopenPortsForOffline();
    // The unit and job each port's parts are recorded with, when another
    // process made the download: the port's last, read once now.
    store::StoreOptions readOnly;
    // This step only looks up earlier downloads, so it must not create a database where there is
    // none.
    readOnly.create = false;
    auto db = store::OpenProductionStore(ProductionDatabaseUrl(), readOnly);
    // A failed open does not end the handler: HoldLastDownloads is called either way, with a null
    // store and the error text. The store belongs to the local db and goes at the end of this
    // method, so the pointer is good for this call only.
    operations::HoldLastDownloads(*session_, db ? db.value.get() : nullptr, StationName(),
                                  db.error());
}

void MainWindow::About1Click() {
    dialogRunner_(*about_);
}

void MainWindow::CountLimitClicked(bool checked) {
    // The form is only a carrier for the rule: it starts from its defaults, takes the box's new
    // state and gives back whether the count field may be used. The other controls are not read
    // into it, so a rule that needs them would see default values.
    operations::CountDetectionForm form;
    form.checkBoxCtrl = checked;
    form = operations::CountLimitClicked(form);
    findChild<QSpinBox*>("SpinEditNum")->setEnabled(form.spinEditNumEnabled);
}

void MainWindow::AutoDetectionClicked(bool checked) {
    operations::CountDetectionForm form;
    form.chkBoxAuto = checked;
    form = operations::AutoDetectionClicked(form);
    // Both detection times hang on the one flag and are enabled or disabled together.
    findChild<QSpinBox*>("SpinEditIn")->setEnabled(form.detectionTimesEnabled);
    findChild<QSpinBox*>("SpinEditOut")->setEnabled(form.detectionTimesEnabled);
}

void MainWindow::ClearInformation1Click() {
    session_->engine().ClearInformation();
}

void MainWindow::CopytoCli1Click() {
    const QTextCursor cursor = chipPage_.infoMemo->textCursor();
    if (!cursor.hasSelection()) return; // nothing selected copies nothing
    // Goes through a document fragment because QTextCursor's selectedText would put the Unicode
    // paragraph separator U+2029 where the lines break; toPlainText gives ordinary line feeds.
    QGuiApplication::clipboard()->setText(cursor.selection().toPlainText());
}

void MainWindow::SpdBtnExitClick() {
    // close() then sends the close event, so the session's shutdown, the ledger and the records
    // still get their turn in closeEvent. The ports are closed by that time, and Shutdown has to
    // cope with that.
    session_->engine().CloseAllPorts();
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // FormClose: the ports first, then the log; no confirmation is asked.
    session_->Shutdown();
    CloseSerialLedger();
    DrainProductionRecords();
    // Accepted without a condition: nothing above can keep the window open.
    event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Installed on the application, the filter sees the events of all its objects, so the cheap
    // test comes first. A key also passes as an event of the native window object, which is no
    // widget; isWidgetType leaves that one out and makes the cast below valid.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // The key's first receiver only: an unhandled key climbs to the
        // parents and passes this filter again on the way.
        QWidget* firstReceiver = focusWidget() != nullptr ? focusWidget() : this;
        // A dialog's keys are the dialog's; the window's only when no field
        // of it wants them.
        if (widget == firstReceiver && widget->window() == this &&
            QApplication::activeModalWidget() == nullptr && !OwnsSpaceAndEnter(*widget) &&
            IsAutoProgramKey(*static_cast<QKeyEvent*>(event)))
            AutoSpdBtnClick();
    }
    // Never consumed: the field still receives the key.
    return QMainWindow::eventFilter(watched, event);
}

} // namespace korvel::app
