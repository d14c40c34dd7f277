/*
 * Checks the command line, asks WriteShiftReportFile to build the HTML report from the production
 * store, and prints a tally of the chips in it. The options are all checked before the store is
 * opened, so a usage error ends the command before any report is written. The period and station
 * pass from the filter into the request.
 */
#include "app/cli/report_command.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_session.h"
#include "app/cli/records_command.h"
#include "app/cli/serial_options.h"
#include "app/cli/store_options.h"
#include "app/cli/time_option.h"
#include "production/shift_report_file.h"

namespace korvel::app::cli {

const CliOption kHtmlOption{"--html", "FILE",
                            "The HTML file the report is written to (replaced whole, or left "
                            "as it was when the write fails)"};

namespace {

constexpr int kExitFailed = 1;

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Makes the path absolute for the closing message: from /work, "out/../r.html" is shown as
// /work/r.html. Symbolic links are not resolved, and a path that cannot be made absolute is shown
// as given.
std::string Shown(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

} // namespace

int RunReportCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    const std::string path = arguments.last(kHtmlOption.name);
    if (path.empty()) return UsageError(io, "--html FILE is needed: where to write the report");
    store::RecordFilter filter;
    const TimeOptionResult since = ReadTimeOption(arguments, kSinceOption, io);
    if (since.exitCode) return *since.exitCode;
    const TimeOptionResult until = ReadTimeOption(arguments, kUntilOption, io);
    if (until.exitCode) return *until.exitCode;
    // Equal times are refused too. With only one bound given there is nothing to compare, and the
    // other stays unset in the request.
    if (since.utcMs && until.utcMs && *since.utcMs >= *until.utcMs)
        return UsageError(io, "--since must be before --until");
    filter.sinceMs = since.utcMs;
    filter.untilMs = until.utcMs;
    if (arguments.has(kStationFilterOption.name)) {
        filter.station = arguments.last(kStationFilterOption.name);
        if (filter.station->empty()) return UsageError(io, "--station needs a name");
    }

    const auto db = OpenStoreOrSay(arguments, io);
    if (!db) return kExitFailed;
    production::ShiftReportRequest request;
    request.sinceMs = filter.sinceMs;
    request.untilMs = filter.untilMs;
    request.station = filter.station;
    request.generatedMs = NowMs();
    // One offset, taken at the moment of generating, goes with the whole request, even when the
    // period crosses a clock change.
    request.displayOffsetMinutes = SystemOffsetMinutesAtUtc(request.generatedMs);
    const production::ShiftReportFileResult report =
        production::WriteShiftReportFile(*db, request, path);
    if (!report.ok) {
        io.err << "korvel-qmt-cli: " << report.error << std::endl;
        return kExitFailed;
    }
    const std::int64_t good = report.good;
    const std::int64_t total = report.chips;
    // Chips that are not good count as failed: 120 chips with 117 good print 3 failed.
    io.out << "Shift report: " << total << " chips (" << good << " good, " << total - good
           << " failed) from " << db->url() << " written to " << Shown(path) << std::endl;
    return kExitOk;
}

} // namespace korvel::app::cli
