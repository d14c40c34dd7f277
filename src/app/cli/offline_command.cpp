/*
 * Listens to units that program chips on their own, counts and records each finished part, and
 * sums up the run. Options, job files and the records file are dealt with before the ports are
 * reopened, so a mistake there ends the command with no port touched. Reports then arrive through
 * callbacks set on the session: one restarts the quiet timer of PartWait, the other counts the
 * part and hands its record to the store. The callbacks refer to locals of RunOfflineCommand and
 * must be taken off before it returns.
 */
#include "app/cli/offline_command.h"

#include <QEventLoop>
#include <QTimer>
#include <charconv>
#include <memory>

#include "app/cli/chip_image_options.h"
#include "app/cli/cli_commands.h"
#include "app/cli/cli_session.h"
#include "app/cli/discover_command.h"
#include "app/cli/image_command.h"
#include "app/cli/operation_command.h"
#include "app/cli/port_report.h"
#include "app/cli/record_store.h"
#include "app/cli/run_summary.h"
#include "app/cli/store_options.h"
#include "app/cli/unit_discovery.h"
#include "app/record_clock.h"
#include "logging/chip_record.h"
#include "logging/finished_part.h"
#include "operations/steps/progress_reports.h"

namespace korvel::app::cli {

const CliOption kPartsOption{
    "--parts", "N",
    "With offline: stop once N parts (1 to 1000000) have finished on all channels together; "
    "without it, offline stops when no report came for --wait milliseconds"};

namespace {

constexpr long kMaxParts = 1000000;

// The whole text must be a number: "12" is accepted, "12x" leaves stop short of end, and "0" or
// "1000001" falls outside the range. from_chars takes no leading plus sign or blanks.
bool ParseParts(const std::string& text, long& parts) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, parts);
    return !text.empty() && error == std::errc() && stop == end && parts >= 1 && parts <= kMaxParts;
}

// Runs the event loop until `parts` parts have finished (0: no limit) or
// `quietMs` pass without a report.
class PartWait {
public:
    // Single shot, because one timeout ends the wait; reportSeen() starts the full interval anew.
    PartWait(long parts, int quietMs) : parts_(parts) {
        quiet_.setSingleShot(true);
        quiet_.setInterval(quietMs);
        QObject::connect(&quiet_, &QTimer::timeout, &loop_, &QEventLoop::quit);
    }
    // A report that comes before run() must not start the timer early, so only a running one is
    // restarted.
    void reportSeen() {
        if (quiet_.isActive()) quiet_.start();
    }
    // Good and failed parts both count towards the limit: with --parts 3, two good and one failed
    // part end the wait. quit() only marks the loop to end, so the caller still finishes handling
    // the record.
    void partFinished(bool good) {
        ++finished_;
        if (!good) ++failed_;
        if (parts_ != 0 && finished_ >= parts_) loop_.quit();
    }
    void run() {
        quiet_.start();
        loop_.exec();
        quiet_.stop();
    }
    long finished() const { return finished_; }
    long failed() const { return failed_; }
    // Tells after run() whether the limit or something else, such as silence, ended the loop.
    // Without a limit it is false however many parts finished.
    bool reachedLimit() const { return parts_ != 0 && finished_ >= parts_; }

private:
    long parts_;
    long finished_ = 0;
    long failed_ = 0;
    QEventLoop loop_;
    QTimer quiet_;
};

} // namespace

namespace {

struct OfflineOptions {
    long parts = 0;
    int quietMs = kDefaultOfflineQuietMs;
    int expected = 0;
};

// Returns an exit status at the first bad option and nullopt when all are in order. Options left
// out keep the defaults in OfflineOptions: no part limit and the default quiet time.
std::optional<int> ReadOfflineOptions(const CliArguments& arguments, CliIo& io,
                                      OfflineOptions& options) {
    if (arguments.has(kPartsOption.name) &&
        !ParseParts(arguments.last(kPartsOption.name), options.parts))
        return UsageError(io, "--parts needs a number of parts from 1 to 1000000");
    if (arguments.has(kWaitOption.name) &&
        !ParseWaitMs(arguments.last(kWaitOption.name), options.quietMs))
        return UsageError(io, "--wait needs a number of milliseconds from 0 to 600000");
    if (const auto usage = CheckRunOptions(arguments, io, options.expected)) return usage;
    return CheckDatabaseFile(arguments, io);
}

// Reopens the ports as the off-line start does: the channels in use, or the
// exit status when there is no port or fewer than --expect-units opened.
std::optional<int> ReopenPorts(CliSession& run, int expected, std::size_t& channels) {
    CliIo& io = run.io();
    operations::Engine& engine = run.engine();
    // A port named but unusable keeps its channel number, unopened.
    run.portSource().keepNamedPorts(true);
    engine.ReopenPortsForOffline();
    ReportPortProblems(io.err, run.portSource().skipped(), engine.link().portList,
                       PortUse::Discovery);
    if (engine.link().portList.empty()) {
        io.err << engine.link().portListText << std::endl;
        return kExitNoUnit;
    }
    // The list can be longer than the engine has channels; with 10 ports and 8 channels only the
    // first 8 are counted and summarised.
    channels = std::min<std::size_t>(engine.link().portList.size(),
                                     static_cast<std::size_t>(engine.link().channelCount));
    // Zero means no number was asked for, so the run goes on even if no listed port opened.
    if (expected == 0) return std::nullopt;
    std::size_t open = 0;
    // Counts open ports, not listed ones, since an unusable port keeps a channel. With 3 expected,
    // 3 listed and 1 of them busy, open is 2 and the command stops.
    for (std::size_t c = 0; c < channels; ++c)
        if (engine.ports().isOpen(static_cast<int>(c))) ++open;
    if (open >= static_cast<std::size_t>(expected)) return std::nullopt;
    io.err << "korvel-qmt-cli: offline: " << open << " of " << expected
           << " expected ports could be opened" << std::endl;
    return kExitNoUnit;
}

// One line per channel that finished parts or has no unit, then the totals.
void SummariseOffline(CliSession& run, std::size_t channels) {
    CliIo& io = run.io();
    const operations::Engine& engine = run.engine();
    std::vector<ChannelSummary> summary;
    for (std::size_t i = 0; i < channels; ++i) {
        const int c = static_cast<int>(i);
        const operations::ChannelOperation& op = engine.channel(c).operation;
        ChannelSummary line;
        line.channel = c + 1;
        line.port = engine.link().channels[i].portName;
        line.unit = op.unit;
        // The unit the port's download names, when none answered here.
        if (const store::DownloadRecord* held = run.session().offlineParts().downloads().held(c);
            line.unit.empty() && held != nullptr && held->unitIdentity)
            line.unit = *held->unitIdentity;
        // A port problem outranks the counts. Next comes a channel without parts, and only then
        // good or failed: 5 good and 1 failed part give FAILED.
        if (const SkippedPort* problem = run.portSource().problemOf(line.port)) {
            line.verdict = "NO UNIT";
            line.message = problem->reason;
        } else if (op.offlineOkCount + op.offlineFailCount == 0) {
            line.verdict = "NO PARTS";
        } else {
            line.verdict = op.offlineFailCount == 0 ? "OK" : "FAILED";
            line.message = operations::OfflineCountLine(op.offlineOkCount, op.offlineFailCount);
        }
        // Left unset without a unit, so that "no unit" differs from a unit that counted zero
        // parts.
        if (line.verdict != "NO UNIT")
            line.offlineCounts = {op.offlineOkCount, op.offlineFailCount};
        // NO PARTS has no message and prints nothing, but still goes into the summary below. NO
        // UNIT prints even when its reason is empty.
        if (!line.message.empty() || line.verdict == "NO UNIT")
            io.out << "Channel " << line.channel << " (" << line.port
                   << "): " << (line.verdict == "NO UNIT" ? "NO UNIT — " : "") << line.message
                   << "\n";
        summary.push_back(std::move(line));
    }
    run.summary().setChannels(std::move(summary));
    run.markSummarised();
    // The totals come from the session's run logs, not from adding up the channels above.
    const logging::PartCounters& totals = run.session().runLogs().counters();
    io.out << logging::TotalsLine(totals.okTotal, totals.ngTotal) << std::endl;
}

// Silence is a normal end only without --parts and after at least one part. With --parts 10 and 7
// finished, the status is a failure even if all 7 were good. A lost record fails the run too.
int OfflineStatus(CliIo& io, const PartWait& wait, const OfflineOptions& options, bool recordLost) {
    if (wait.finished() == 0) {
        io.err << "korvel-qmt-cli: offline: no part finished before " << options.quietMs
               << " ms passed without a report" << std::endl;
        return kExitUnitFailed;
    }
    if (options.parts != 0 && !wait.reachedLimit()) {
        io.err << "korvel-qmt-cli: offline: " << wait.finished() << " of " << options.parts
               << " parts finished before " << options.quietMs << " ms passed without a report"
               << std::endl;
        return kExitUnitFailed;
    }
    return wait.failed() == 0 && !recordLost ? kExitOk : kExitUnitFailed;
}

} // namespace

int RunOfflineCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    OfflineOptions options;
    if (const auto usage = ReadOfflineOptions(arguments, io, options)) return *usage;
    // The job that was downloaded, when named: its chip, image and checksums
    // go into the records. Without it they are not known and left out.
    const bool jobNamed = ChipOrFilesGiven(arguments);
    if (jobNamed) {
        if (const auto usage = CheckChipImageOptions(arguments, io)) return *usage;
        // A form of its own, not the session's as `image` uses. A refused file exits with the
        // usage status here.
        operations::SettingsForm form;
        if (const auto stop = SelectChipAndLoad(arguments, run, kExitUsage, form)) return *stop;
    }
    // Declared before production, which holds only a plain pointer to the file, so the file
    // outlives it.
    std::unique_ptr<logging::RecordFile> records;
    if (const auto usage = OpenRecordsFile(arguments, io, records)) return *usage;

    operations::Session& session = run.session();
    run.summary().setJob(jobNamed ? LoadedJob(arguments, run) : JobSummary{});
    PartWait wait(options.parts, options.quietMs);
    SystemRecordClock recordClock;
    CliRecordStore production(arguments, io, "offline", std::nullopt, records.get());
    // The callbacks go in before the ports are reopened, so they are in place when the first
    // report arrives.
    session.offlineParts().setReportListener([&wait](int) { wait.reportSeen(); });
    session.offlineParts().setRecords(&recordClock, [&](const logging::ChipRecord& record) {
        wait.partFinished(record.resultCode == link::kReportResultGood);
        production.Hand(record);
    });
    // The session outlives this function while wait, recordClock and production do not. Being
    // declared after them, this guard is destroyed first and clears the callbacks on every return
    // below, including the early one from ReopenPorts.
    struct Unplug {
        operations::Session& session;
        ~Unplug() {
            session.offlineParts().setRecords(nullptr, {});
            session.offlineParts().setReportListener({});
        }
    } unplug{session};

    std::size_t channels = 0;
    if (const auto stop = ReopenPorts(run, options.expected, channels)) return *stop;
    {
        // The unit and job each port's parts are recorded with: the port's
        // last download, read once before the reports are handled.
        auto db = OpenStore(arguments);
        operations::HoldLastDownloads(session, db ? db.value.get() : nullptr,
                                      StationName(arguments), db.error());
    }
    wait.run();
    // Finish comes before the summary and the status, because a record that could not be stored
    // turns a run of good parts into a failed one.
    const bool recordLost = !production.Finish(StopWait(run));
    SummariseOffline(run, channels);
    // After a signal the summary is still printed, but the signal's status replaces the verdict on
    // the parts.
    if (run.signalStatus() != 0) return run.signalStatus();
    return OfflineStatus(io, wait, options, recordLost);
}

} // namespace korvel::app::cli
