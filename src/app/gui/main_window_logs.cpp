// The window's log files: the configuration dialog, the journal of every
// panel line, the chip records, the shutdown log.
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "app/gui/log_config_dialog.h"
#include "app/gui/main_window.h"
#include "app/record_clock.h"
#include "logging/log_folder.h"
#include "operations/logs/install_layout.h"
#include "operations/logs/log_files.h"

namespace korvel::app {

void MainWindow::SetUpLogging() {
    logConfig_ = new LogConfigDialog(ForwardingMessageBox(), this);
    connect(findChild<QAction*>("ConfigLogFile1"), &QAction::triggered, this,
            &MainWindow::ConfigLogFile1Click);
    surface_->setLineHook([this](const std::string& line) {
        const std::string failure = session_->runLogs().JournalLine(line);
        if (failure.empty()) return;
        // Said on the next turn of the event loop, not inside the append
        // that failed.
        QMetaObject::invokeMethod(
            this, [this, failure] { session_->engine().GeneralMessage(failure); },
            Qt::QueuedConnection);
    });
    session_->setShutdownLog([this] { WriteShutdownLog(); });
    recordClock_ = std::make_unique<SystemRecordClock>();
    chipRecords_ = std::make_unique<operations::ChipRecords>(
        *session_, *recordClock_,
        [this](const logging::ChipRecord& record) { RecordChip(record); });
    // The chips the units finish off line go the same way.
    session_->offlineParts().setRecords(
        recordClock_.get(), [this](const logging::ChipRecord& record) { RecordChip(record); });
    // Every download that ends well goes to the store the records' way.
    session_->offlineParts().downloads().setSink(
        [this] { return recordClock_->localTime(); },
        [this](const logging::LocalTime& time, const store::DownloadRecord& download) {
            return ProductionRecordPath().RecordDownload(time, download);
        });
}

void MainWindow::setLogLocations(const QString& programDirectory,
                                 const QString& applicationDataFolder) {
    logProgramDirectory_ = programDirectory;
    logDataFolder_ = applicationDataFolder;
}

void MainWindow::LoadLogConfiguration() {
    if (logProgramDirectory_.isEmpty()) return;
    const std::string programDirectory =
        QDir::toNativeSeparators(QDir(logProgramDirectory_).absolutePath() + "/").toStdString();
    const std::string dataFolder =
        QDir::toNativeSeparators(QDir(logDataFolder_).absolutePath()).toStdString();
    // An installed program's folder is the package manager's, writable or
    // not (it is for root): not even the write probe goes there.
    const logging::LogFolders folders =
        operations::InstallLayoutOf(programDirectory).installed
            ? logging::LogFolders{dataFolder, "", false}
            : logging::ChooseLogFolders(programDirectory,
                                        logging::IsFolderWritable(programDirectory), dataFolder);
    operations::LogStartup startup = session_->runLogs().Start(
        folders, programDirectory, operations::LogTimeNow(session_->engine().clock()),
        session_->log().lines());
    logConfig_->setForm(startup.form);
    logStartupLines_.clear();
    logStartupLines_.push_back(std::move(startup.folderLine));
    for (std::string& line : startup.lines)
        logStartupLines_.push_back(std::move(line));
}

std::string MainWindow::FirmwareFilePath() const {
    const QString programDirectory = logProgramDirectory_.isEmpty()
                                         ? QCoreApplication::applicationDirPath()
                                         : logProgramDirectory_;
    return operations::FirmwareFilePath(
        operations::InstallLayoutOf(QDir(programDirectory).absolutePath().toStdString()),
        [](const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); });
}

void MainWindow::WriteStartupLogLines() {
    for (const std::string& line : logStartupLines_)
        session_->engine().GeneralMessage(line);
    logStartupLines_.clear();
}

void MainWindow::ConfigLogFile1Click() {
    dialogRunner_(*logConfig_);
    // However the dialog closed, the file follows its controls.
    if (!session_->runLogs().started()) return;
    const operations::LogWriteResult saved =
        operations::SaveLogConfig(logConfig_->form().config, session_->runLogs().folders());
    if (!saved.ok && messageBox_)
        messageBox_(QString::fromStdString(operations::LogFailureText(saved)));
}

void MainWindow::WriteShutdownLog() {
    operations::RunLogs& logs = session_->runLogs();
    if (!logs.started()) return;
    const operations::LogWriteResult result =
        logs.Finish(logConfig_->form().config, session_->log(),
                    operations::LogTimeNow(session_->engine().clock()));
    if (!result.ok && messageBox_)
        messageBox_(QString::fromStdString(operations::LogFailureText(result)));
}

void MainWindow::RecordChip(const logging::ChipRecord& record) {
    const production::RecordFileOutcome outcome = ProductionRecordPath().Record(record);
    // A UID this run met before is said at once, on the chip's channel.
    ShowRecordNotices();
    if (outcome.text.empty()) return;
    session_->engine().GeneralMessage(outcome.text);
    if (outcome.written || recordLossShown_) return;
    // Once a run: a box for every chip would stop the line.
    recordLossShown_ = true;
    const QString text = QString::fromStdString(outcome.text);
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            if (messageBox_) messageBox_(text);
        },
        Qt::QueuedConnection);
}

} // namespace korvel::app
