/*
 * Passes the chip records of a command-line run to production::RecordPath and says on standard
 * error what that path has to tell. Records, finished downloads and a timer all lead to
 * PrintNotices, which takes the waiting notices and gathers the repeated UIDs. Finish ends the
 * run: it stops the timer, waits a limited time for the path and keeps the answer, so the
 * destructor's own call does nothing after an earlier one.
 */
#include "app/cli/record_store.h"

#include <ostream>

#include "app/cli/cli_session.h"
#include "app/cli/store_options.h"
#include "app/production_database.h"
#include "operations/session.h"
#include "store/process_alive.h"

namespace korvel::app::cli {

const CliOption kStationOption{"--station", "NAME",
                               "The station the chip records name (default: the host's name)"};

std::chrono::milliseconds StopWait(const CliSession& run) {
    return run.signalStatus() != 0 ? std::chrono::milliseconds(300) : std::chrono::seconds(10);
}

std::string StationName(const CliArguments& arguments) {
    if (arguments.has(kStationOption.name)) return arguments.last(kStationOption.name);
    return store::ThisHostName();
}

namespace {

production::RecordWriterOptions WriterOptions(const CliArguments& arguments) {
    production::RecordWriterOptions options =
        RecordWriterOptionsFor(DatabaseUrl(arguments), [] { return StopSignalCame(kStopGrace); });
    options.connectAtStart = true;
    return options;
}

production::RecordPath::RecordFile AppendTo(logging::RecordFile* file) {
    // Without a file the result is an empty function. Otherwise it keeps the bare pointer, so the
    // file must outlive the record store.
    if (file == nullptr) return {};
    return [file](const logging::ChipRecord& record) -> production::RecordFileOutcome {
        if (file->Append(record)) return {};
        return {false, logging::RecordFileErrorText(*file)};
    };
}

} // namespace

CliRecordStore::CliRecordStore(const CliArguments& arguments, CliIo& io, std::string command,
                               std::optional<std::int64_t> runId, logging::RecordFile* file)
    : io_(io), command_(std::move(command)),
      path_(WriterOptions(arguments), ThisRecordPlace(StationName(arguments), runId),
            AppendTo(file)) {
    // Records another database is owed are said at the start: nothing else
    // would send them.
    for (const std::string& line : OtherDatabaseSpoolNotices(DatabaseUrl(arguments)))
        io_.err << "korvel-qmt-cli: " << command_ << ": " << line << "\n";
    io_.err.flush();
    // The writer's notices are said while the run goes on, not only at the
    // next record.
    noticeTimer_.setInterval(200);
    // The timer is a member, so the connection that captures this ends with the object. It fires
    // only while a Qt event loop runs.
    QObject::connect(&noticeTimer_, &QTimer::timeout, [this] { PrintNotices(); });
    noticeTimer_.start();
}

CliRecordStore::~CliRecordStore() {
    Finish();
}

void CliRecordStore::Hand(const logging::ChipRecord& record) {
    const production::RecordFileOutcome outcome = path_.Record(record);
    // A failed write to the records file is reported with its channel and does not stop the run.
    if (!outcome.written)
        io_.err << "korvel-qmt-cli: " << command_ << ": channel " << record.channel << ": "
                << outcome.text << std::endl;
    PrintNotices();
}

std::shared_ptr<void> CliRecordStore::RecordDownloads(operations::Session& session,
                                                      operations::RecordClock& clock) {
    operations::UnitDownloads& downloads = session.offlineParts().downloads();
    // The sinks refer to the clock and to this store, so both must outlive the returned guard.
    downloads.setSink([&clock] { return clock.localTime(); },
                      [this](const logging::LocalTime& time, const store::DownloadRecord& d) {
                          std::string key = path_.RecordDownload(time, d);
                          PrintNotices();
                          return key;
                      });
    // The pointer is null and serves only for its deleter, which shared_ptr runs even then: when
    // the last copy goes, the sinks are cleared.
    return std::shared_ptr<void>(nullptr, [&downloads](void*) { downloads.setSink({}, {}); });
}

bool CliRecordStore::Finish(std::chrono::milliseconds wait) {
    // A later call gets the first call's answer, and its wait is not used.
    if (finished_) return kept_;
    finished_ = true;
    noticeTimer_.stop();
    kept_ = path_.Finish(wait);
    // Once more after the wait, for notices and UID repeats that came up while the path was
    // finishing.
    PrintNotices();
    return kept_;
}

void CliRecordStore::PrintNotices() {
    // Said on the channels' lines at the end.
    for (production::UidRepeat& repeat : path_.TakeUidRepeats())
        uidRepeats_.push_back(std::move(repeat));
    const std::vector<std::string> notices = path_.TakeNotices();
    for (const std::string& line : notices)
        io_.err << "korvel-qmt-cli: " << command_ << ": " << line << "\n";
    if (!notices.empty()) io_.err.flush();
}

} // namespace korvel::app::cli
