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

bool ParseParts(const std::string& text, long& parts) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, parts);
    return !text.empty() && error == std::errc() && stop == end && parts >= 1 && parts <= kMaxParts;
}

// Runs the event loop until `parts` parts have finished (0: no limit) or
// `quietMs` pass without a report.
class PartWait {
public:
    PartWait(long parts, int quietMs) : parts_(parts) {
        quiet_.setSingleShot(true);
        quiet_.setInterval(quietMs);
        QObject::connect(&quiet_, &QTimer::timeout, &loop_, &QEventLoop::quit);
    }
    void reportSeen() {
        if (quiet_.isActive()) quiet_.start();
    }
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
    bool reachedLimit() const { return parts_ != 0 && finished_ >= parts_; }

private:
    long parts_;
    long finished_ = 0;
    long failed_ = 0;
    QEventLoop loop_;
    QTimer quiet_;
};

} // namespace

int RunOfflineCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    long parts = 0;
    if (arguments.has(kPartsOption.name) && !ParseParts(arguments.last(kPartsOption.name), parts))
        return UsageError(io, "--parts needs a number of parts from 1 to 1000000");
    int quietMs = kDefaultOfflineQuietMs;
    if (arguments.has(kWaitOption.name) && !ParseWaitMs(arguments.last(kWaitOption.name), quietMs))
        return UsageError(io, "--wait needs a number of milliseconds from 0 to 600000");
    int expected = 0;
    if (const auto usage = CheckRunOptions(arguments, io, expected)) return *usage;
    // The job that was downloaded, when named: its chip, image and checksums
    // go into the records. Without it they are not known and left out.
    const bool jobNamed = ChipOrFilesGiven(arguments);
    if (jobNamed) {
        if (const auto usage = CheckChipImageOptions(arguments, io)) return *usage;
        operations::SettingsForm form;
        if (const auto stop = SelectChipAndLoad(arguments, run, kExitUsage, form)) return *stop;
    }

    std::unique_ptr<logging::RecordFile> records;
    if (arguments.has(kRecordsOption.name)) {
        records =
            std::make_unique<logging::RecordFile>(arguments.last(kRecordsOption.name), io.out);
        if (!records->isOpen()) {
            io.err << "korvel-qmt-cli: offline: " << logging::RecordFileErrorText(*records)
                   << std::endl;
            return kExitUsage;
        }
    }

    operations::Session& session = run.session();
    operations::Engine& engine = run.engine();
    const JobSummary job = jobNamed ? LoadedJob(arguments, run) : JobSummary{};
    run.summary().setJob(job);
    PartWait wait(parts, quietMs);
    SystemRecordClock recordClock;
    bool recordLost = false;
    CliRecordStore production(arguments, io, std::nullopt);
    session.offlineParts().setReportListener([&wait](int) { wait.reportSeen(); });
    session.offlineParts().setRecords(&recordClock, [&](const logging::ChipRecord& record) {
        wait.partFinished(record.resultCode == link::kReportResultGood);
        production.Hand(record);
        if (!records || records->Append(record)) return;
        recordLost = true;
        io.err << "korvel-qmt-cli: offline: channel " << record.channel << ": "
               << logging::RecordFileErrorText(*records) << std::endl;
    });
    struct Unplug {
        operations::Session& session;
        ~Unplug() {
            session.offlineParts().setRecords(nullptr, {});
            session.offlineParts().setReportListener({});
        }
    } unplug{session};

    // A port named but unusable keeps its channel number, unopened.
    run.portSource().keepNamedPorts(true);
    engine.ReopenPortsForOffline();
    ReportPortProblems(io.err, run.portSource().skipped(), engine.link().portList,
                       PortUse::Discovery);
    if (engine.link().portList.empty()) {
        io.err << engine.link().portListText << std::endl;
        return kExitNoUnit;
    }
    const std::size_t channels = std::min<std::size_t>(
        engine.link().portList.size(), static_cast<std::size_t>(engine.link().channelCount));
    if (expected != 0) {
        std::size_t open = 0;
        for (std::size_t c = 0; c < channels; ++c)
            if (engine.ports().isOpen(static_cast<int>(c))) ++open;
        if (open < static_cast<std::size_t>(expected)) {
            io.err << "korvel-qmt-cli: offline: " << open << " of " << expected
                   << " expected ports could be opened" << std::endl;
            return kExitNoUnit;
        }
    }
    wait.run();
    if (!production.Finish()) recordLost = true;

    const logging::PartCounters& totals = session.runLogs().counters();
    std::vector<ChannelSummary> summary;
    for (std::size_t i = 0; i < channels; ++i) {
        const int c = static_cast<int>(i);
        const operations::ChannelOperation& op = std::as_const(engine).channel(c).operation;
        ChannelSummary line;
        line.channel = c + 1;
        line.port = engine.link().channels[i].portName;
        line.unit = op.unit;
        if (const SkippedPort* problem = run.portSource().problemOf(line.port)) {
            line.verdict = "NO UNIT";
            line.message = problem->reason;
        } else if (op.offlineOkCount + op.offlineFailCount == 0) {
            line.verdict = "NO PARTS";
        } else {
            line.verdict = op.offlineFailCount == 0 ? "OK" : "FAILED";
            line.message = operations::OfflineCountLine(op.offlineOkCount, op.offlineFailCount);
        }
        if (!line.message.empty() || line.verdict == "NO UNIT")
            io.out << "Channel " << line.channel << " (" << line.port
                   << "): " << (line.verdict == "NO UNIT" ? "NO UNIT — " : "") << line.message
                   << "\n";
        summary.push_back(std::move(line));
    }
    run.summary().setChannels(std::move(summary));
    run.markSummarised();
    io.out << logging::TotalsLine(totals.okTotal, totals.ngTotal) << std::endl;
    if (run.signalStatus() != 0) return run.signalStatus();

    if (wait.finished() == 0) {
        io.err << "korvel-qmt-cli: offline: no part finished before " << quietMs
               << " ms passed without a report" << std::endl;
        return kExitUnitFailed;
    }
    if (parts != 0 && !wait.reachedLimit()) {
        io.err << "korvel-qmt-cli: offline: " << wait.finished() << " of " << parts
               << " parts finished before " << quietMs << " ms passed without a report"
               << std::endl;
        return kExitUnitFailed;
    }
    return wait.failed() == 0 && !recordLost ? kExitOk : kExitUnitFailed;
}

} // namespace korvel::app::cli
