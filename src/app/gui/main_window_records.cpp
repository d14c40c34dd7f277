// The main window's production records: every chip record goes the
// program's record path (the log folder's records file, then the production
// database through a writer thread of its own: the units never wait for the
// database; while it is unreachable the records wait in a spool), and
// "Shift Report..." writes the last shift's report from it.
#include <QDateTime>
#include <QLineEdit>
#include <QMetaObject>

#include "app/gui/confirmed_field.h"
#include "app/gui/main_window.h"
#include "app/production_database.h"
#include "operations/ledger/serial_ledger.h"
#include "operations/logs/run_logs.h"
#include "operations/session.h"
#include "production/production_record.h"
#include "production/record_path.h"
#include "production/shift_report_file.h"
#include "store/process_alive.h"

namespace korvel::app {

namespace {

constexpr FileDialogRequest kReportDialog{"HTML file (*.html)|*.html", 1, "*.html"};
constexpr std::int64_t kShiftMs = 12LL * 60 * 60 * 1000; // the report covers the last 12 hours
constexpr std::chrono::seconds kDrainWait{5};

} // namespace

std::string MainWindow::ProductionDatabaseUrl() const {
    // The field's value once confirmed, never a path half typed.
    const QString url = databaseField_ != nullptr ? databaseField_->value() : QString();
    return url.isEmpty() ? DefaultDatabaseUrl() : url.toStdString();
}

std::string MainWindow::StationName() const {
    const QString station = stationField_ != nullptr ? stationField_->value() : QString();
    return station.isEmpty() ? store::ThisHostName() : station.toStdString();
}

production::RecordPath& MainWindow::ProductionRecordPath() {
    const std::string url = ProductionDatabaseUrl();
    const std::string station = StationName();
    if (recordPath_ && (url != recordPathUrl_ || station != recordPath_->place().station))
        DrainProductionRecords();
    if (!recordPath_) {
        production::RecordWriterOptions options = RecordWriterOptionsFor(url);
        // On the writer's thread: the notices are taken on the window's.
        options.noticeReady = [this] {
            QMetaObject::invokeMethod(this, &MainWindow::ShowRecordNotices, Qt::QueuedConnection);
        };
        // The window's records file is the one of its log folder.
        recordPath_ = std::make_unique<production::RecordPath>(
            std::move(options), ThisRecordPlace(StationName(), std::nullopt),
            [this](const logging::ChipRecord& record) -> production::RecordFileOutcome {
                const operations::RunLogs::RecordOutcome outcome =
                    session_->runLogs().Record(record);
                return {outcome.written, outcome.text};
            });
        recordPathUrl_ = url;
    }
    const operations::SerialLedger* ledger = session_->serialLedger();
    recordPath_->setRunId(ledger != nullptr ? ledger->place().runId : std::nullopt);
    return *recordPath_;
}

void MainWindow::ShowRecordNotices() {
    if (!recordPath_) return;
    for (const std::string& line : recordPath_->TakeNotices())
        session_->engine().GeneralMessage(line);
    for (const production::UidRepeat& repeat : recordPath_->TakeUidRepeats())
        session_->engine().GeneralMessage(production::UidRepeatLine(repeat));
}

void MainWindow::SayRecordsForOtherDatabases() {
    for (const std::string& line : OtherDatabaseSpoolNotices(ProductionDatabaseUrl()))
        session_->engine().GeneralMessage(line);
}

void MainWindow::DrainProductionRecords() {
    if (!recordPath_) return;
    recordPath_->Finish(kDrainWait);
    ShowRecordNotices();
    recordPath_.reset();
    recordPathUrl_.clear();
}

void MainWindow::ShiftReport1Click() {
    const FileChoice choice = saveFileChooser_(kReportDialog);
    if (choice.cancelled()) return;
    const std::string url = ProductionDatabaseUrl();
    auto opened = store::OpenProductionStore(url);
    if (!opened) {
        ForwardingMessageBox()(QString::fromStdString(opened.error()));
        return;
    }
    production::ShiftReportRequest request;
    request.generatedMs = QDateTime::currentMSecsSinceEpoch();
    request.sinceMs = request.generatedMs - kShiftMs;
    request.untilMs = request.generatedMs + 1;
    request.displayOffsetMinutes = QDateTime::currentDateTime().offsetFromUtc() / 60;
    const std::string path = choice.path.toStdString();
    const production::ShiftReportFileResult report =
        production::WriteShiftReportFile(*opened.value, request, path);
    if (!report.ok) {
        ForwardingMessageBox()(QString::fromStdString(report.error));
        return;
    }
    session_->engine().GeneralMessage(
        "Shift report of the last 12 hours: " + std::to_string(report.chips) + " chips from " +
        opened.value->url() + " written to " + path);
}

} // namespace korvel::app
