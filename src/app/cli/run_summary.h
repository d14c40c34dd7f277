#pragma once
// The end of a run on the units: one line per port that discovery took, in
// channel order, naming the port and the unit, and the same as one JSON
// document for a line controller (--summary-json).
//
//   Channel 1 (/dev/ttyUSB0, unit "Korvel200QMT Gang Programmer V1.06, SN 00001"): OK
//   Channel 2 (/dev/ttyUSB1, unit "…"): FAILED: 芯片已被读保护！
//   Channel 3 (/dev/ttyUSB2, unit "…"): TIMED OUT
//   Channel 4 (/dev/ttyUSB3): NO UNIT — silent

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_command.h"
#include "link/protocol.h"
#include "logging/chip_record.h"
#include "production/uid_repeats.h"

namespace korvel::app::cli {

extern const CliOption kSummaryJsonOption;
extern const CliOption kExpectUnitsOption;

class CliSession;
class OperationWait;

struct ChannelSummary {
    int channel = 1; // from 1
    std::string port;
    std::string unit;    // empty: no unit answered
    std::string verdict; // OK, FAILED, TIMED OUT, NO UNIT, NOT STARTED
    std::string message; // why it failed, or why there is no unit
    std::optional<std::string> serialNumber;
    std::optional<std::string> serialSeries;
    std::optional<std::string> chipUid; // when "Record chip UID" read it
    std::optional<std::uint64_t> durationMs;
    std::uint32_t exchangesRepeated = 0; // sent again because the line damaged them
    // The chip's UID is on an earlier good record of its model.
    std::optional<production::UidRepeat> uidSeenBefore;
    // offline: the parts the unit reported good ("ok") and failed ("ng").
    struct OfflineCounts {
        std::int32_t ok = 0;
        std::int32_t ng = 0;
    };
    std::optional<OfflineCounts> offlineCounts;
};

// What the run loaded, for the JSON document; empty fields are left out.
struct JobSummary {
    std::string chip;
    std::string image; // as given
    std::string imageSha256;
};

class RunSummary {
public:
    // The serial number and UID a chip record carries, kept for its channel.
    void noteRecord(const logging::ChipRecord& record);
    void setJob(JobSummary job) { job_ = std::move(job); }
    // A chip whose UID was seen before, for its channel's line.
    void noteUidRepeat(const production::UidRepeat& repeat);

    // One summary per seat of the session; the started channels' verdicts
    // from `wait` (none: a run that started nothing). A unit that was not
    // started gets `idleVerdict`.
    void collect(CliSession& run, const OperationWait* wait,
                 const std::string& idleVerdict = "NOT STARTED");
    // Prints the lines; returns 1 when a started channel did not end well, else 0.
    int print(CliIo& io) const;
    const std::vector<ChannelSummary>& channels() const { return channels_; }
    // A command that tallies its channels itself (offline).
    void setChannels(std::vector<ChannelSummary> channels) { channels_ = std::move(channels); }

    // The document: command, arguments, job (`jobHash` empty: no job was
    // frozen, left out), channels, exit status.
    std::string json(const std::string& command, const std::vector<std::string>& arguments,
                     const std::string& jobHash, int exitStatus) const;

private:
    JobSummary job_;
    int cutOffMs_ = 0;
    std::array<std::optional<logging::ChipRecord>, link::kMaxChannels> records_{};
    std::array<std::optional<production::UidRepeat>, link::kMaxChannels> uidRepeats_{};
    std::vector<ChannelSummary> channels_;
};

// Collects the run's summary from the seats and `wait`, prints its lines
// and keeps it for --summary-json. Returns 1 when a started channel did not
// end well, else 0.
int SummariseRun(CliSession& run, const OperationWait* wait,
                 const std::string& idleVerdict = "NOT STARTED");

// A file the command will write (--summary-json, read-flash's --save) is
// checked before anything is sent: "-" (when `dashIsOutput`), or a path that
// is a regular file that can be written or is absent in a folder that can be.
// The problem, empty when none.
std::string WriteTargetProblem(const std::string& path, bool dashIsOutput);

// Writes the document to standard output ("-") or the file (replaced whole).
// False (the reason on stderr) when it could not be written. With "-", the
// command's own lines went to stderr: standard output holds the document
// alone (SummaryIo).
bool WriteSummaryJson(CliIo& io, const std::string& path, const std::string& document);

// Where a command prints: with --summary-json -, its lines go to stderr,
// so that standard output is the JSON document alone.
CliIo SummaryIo(const CliArguments& arguments, CliIo& io);

// --expect-units into `expected` (0 when not given): a number of units from
// 1 to 8. The usage error's exit status when it is not one.
std::optional<int> ReadExpectedUnits(const CliArguments& arguments, CliIo& io, int& expected);

// The options every command that runs on the units shares, checked before
// a port is opened: --expect-units and --summary-json (which shares standard
// output with no --records -).
std::optional<int> CheckRunOptions(const CliArguments& arguments, CliIo& io, int& expected);

} // namespace korvel::app::cli
