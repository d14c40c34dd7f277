#include "app/cli/offline_command.h"

#include <QEventLoop>
#include <QTimer>
#include <charconv>
#include <memory>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_session.h"
#include "app/cli/discover_command.h"
#include "app/cli/operation_command.h"
#include "app/cli/port_report.h"
#include "app/cli/unit_discovery.h"
#include "app/record_clock.h"
#include "logging/chip_record.h"
#include "logging/finished_part.h"
#include "operations/progress_reports.h"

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
    PartWait wait(parts, quietMs);
    SystemRecordClock recordClock;
    bool recordLost = false;
    session.offlineParts().setReportListener([&wait](int) { wait.reportSeen(); });
    session.offlineParts().setRecords(&recordClock, [&](const logging::ChipRecord& record) {
        wait.partFinished(record.resultCode == link::kReportResultGood);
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

    engine.ReopenPortsForOffline();
    ReportPortProblems(io.err, run.portSource().skipped(), engine.link().portList,
                       PortUse::Discovery);
    if (engine.link().portList.empty()) {
        io.err << engine.link().portListText << std::endl;
        return kExitNoUnit;
    }
    wait.run();

    const logging::PartCounters& totals = session.runLogs().counters();
    for (int c = 0; c < static_cast<int>(link::kMaxChannels); ++c) {
        const operations::ChannelOperation& op = std::as_const(engine).channel(c).operation;
        if (op.offlineOkCount + op.offlineFailCount == 0) continue;
        io.out << "Channel " << c + 1 << ": "
               << operations::OfflineCountLine(op.offlineOkCount, op.offlineFailCount) << "\n";
    }
    io.out << logging::TotalsLine(totals.okTotal, totals.ngTotal) << std::endl;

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
