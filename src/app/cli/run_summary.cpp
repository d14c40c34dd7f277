/*
 * Gathers what became of each channel in a run and renders it as text lines and as a JSON
 * document. Records and UID repeats are noted by channel as they come in; collect() then joins
 * them with the seats and the wait's verdicts into channels_, which print() and json() only read.
 * So collect() or setChannels() has to come before either of them. The free functions around the
 * class check the options and the output target before the run and write the document at its end.
 */
#include "app/cli/run_summary.h"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_session.h"
#include "app/cli/operation_command.h"
#include "app/cli/operation_wait.h"
#include "images/file_io.h"
#include "production/record_time.h"

namespace korvel::app::cli {

const CliOption kSummaryJsonOption{
    "--summary-json", "FILE",
    "At the end, write one JSON document to FILE ('-' for standard output): the command, the "
    "chip and image, per channel the port, unit, verdict, message, serial number, "
    "duration and a UID seen before, and the exit status. The target is checked before anything is "
    "sent"};
const CliOption kExpectUnitsOption{
    "--expect-units", "N",
    "At least N units (1 to 8) must answer discovery; otherwise nothing more is sent, the "
    "found and missing ports are named on stderr and the command exits 3"};

// Channels count from 1 and slots from 0, so channel 3 lands in slot 2. A record outside the range
// is dropped, and a later record for the same channel replaces the earlier one.
void RunSummary::noteRecord(const logging::ChipRecord& record) {
    if (record.channel >= 1 && record.channel <= static_cast<int>(link::kMaxChannels))
        records_[static_cast<std::size_t>(record.channel - 1)] = record;
}

// The repeat is kept for a later collect() and also put on a line already collected, so it reaches
// the summary whichever comes first.
void RunSummary::noteUidRepeat(const production::UidRepeat& repeat) {
    if (repeat.channel < 1 || repeat.channel > static_cast<int>(link::kMaxChannels)) return;
    uidRepeats_[static_cast<std::size_t>(repeat.channel - 1)] = repeat;
    for (ChannelSummary& line : channels_)
        if (line.channel == repeat.channel) line.uidSeenBefore = repeat;
}

// Rebuilds the lines from nothing, so it can be called again. The seat's index also picks its
// engine channel and its slot in records_ and uidRepeats_, so there must be no more seats than
// kMaxChannels.
void RunSummary::collect(CliSession& run, const OperationWait* wait,
                         const std::string& idleVerdict) {
    channels_.clear();
    cutOffMs_ = wait != nullptr ? wait->cutOffMs() : 0;
    const auto& engine = run.engine();
    for (std::size_t i = 0; i < run.seats().size(); ++i) {
        const PortSeat& seat = run.seats()[i];
        const int c = static_cast<int>(i);
        ChannelSummary line;
        line.channel = c + 1;
        line.port = seat.port;
        line.unit = std::as_const(engine).channel(c).operation.unit;
        line.exchangesRepeated = std::as_const(engine).channel(c).operation.repeatedSinceStart;
        // Without a wait, each channel counts as NotStarted. The cases below that call wait->why()
        // are therefore reached only when there is a wait.
        const ChannelEnd end = wait != nullptr ? wait->end(c) : ChannelEnd::NotStarted;
        switch (end) {
        case ChannelEnd::NotStarted:
            // An idle channel with a unit gets the caller's verdict; a seat of another kind
            // becomes NO UNIT, with the reason as its message.
            if (seat.kind == PortSeat::Kind::Unit) {
                line.verdict = idleVerdict;
            } else {
                line.verdict = "NO UNIT";
                line.message = NoUnitText(seat);
            }
            break;
        case ChannelEnd::Ok:
            line.verdict = "OK";
            break;
        case ChannelEnd::Failed:
        case ChannelEnd::Busy: // a wait that ended on a signal before this channel did
            line.verdict = "FAILED";
            line.message = wait->why(c);
            break;
        case ChannelEnd::TimedOut:
            line.verdict = "TIMED OUT";
            line.message = wait->why(c);
            break;
        }
        if (wait != nullptr) line.durationMs = wait->durationMs(c);
        if (const auto& record = records_[i]) {
            line.serialNumber = record->serialNumber;
            line.serialSeries = record->serialSeries;
            line.chipUid = record->chipUid;
        }
        line.uidSeenBefore = uidRepeats_[i];
        channels_.push_back(std::move(line));
    }
}

// Only FAILED and TIMED OUT turn the status to 1; NO UNIT and an idle verdict leave it at kExitOk.
// Verdicts are compared as text, so their spelling here must match what collect() and callers of
// setChannels() put in.
int RunSummary::print(CliIo& io) const {
    int status = kExitOk;
    std::string stillBusy;
    for (const ChannelSummary& line : channels_) {
        io.out << "Channel " << line.channel << " (" << line.port;
        if (!line.unit.empty()) io.out << ", unit \"" << line.unit << "\"";
        io.out << "): " << line.verdict;
        // The message is printed for FAILED and NO UNIT only. The one a timed-out channel carries
        // appears in the JSON document alone.
        if (line.verdict == "FAILED" && !line.message.empty()) io.out << ": " << line.message;
        if (line.verdict == "NO UNIT") io.out << " — " << line.message;
        if (line.exchangesRepeated > 0)
            io.out << " (" << line.exchangesRepeated << " exchange"
                   << (line.exchangesRepeated == 1 ? "" : "s") << " repeated)";
        if (line.uidSeenBefore) io.out << " — " << production::UidRepeatText(*line.uidSeenBefore);
        io.out << "\n";
        if (line.verdict == "FAILED" || line.verdict == "TIMED OUT") status = 1;
        // Channels 2 and 5 timing out give "2, 5" for the single line on stderr below.
        if (line.verdict == "TIMED OUT")
            stillBusy += (stillBusy.empty() ? "" : ", ") + std::to_string(line.channel);
    }
    // Flushed first so that the channel lines come out ahead of the stderr line when both streams
    // go to the same place.
    io.out.flush();
    if (!stillBusy.empty())
        io.err << "korvel-qmt-cli: " << (io.command != nullptr ? io.command->name : "")
               << ": still busy after " << cutOffMs_ << " ms: channel " << stillBusy
               << " (ended there, and recorded)" << std::endl;
    return status;
}

// The ordered type keeps the keys in the order they are set here. A value that is empty or was not
// read leaves its key out instead of writing null, so a reader must test for the key;
// exchangesRepeated is likewise absent when it is 0.
std::string RunSummary::json(const std::string& command, const std::vector<std::string>& arguments,
                             const std::string& jobHash, int exitStatus) const {
    nlohmann::ordered_json doc;
    doc["command"] = command;
    doc["arguments"] = arguments;
    if (!jobHash.empty()) doc["jobHash"] = jobHash;
    if (!job_.chip.empty()) doc["chip"] = job_.chip;
    if (!job_.image.empty()) doc["image"] = job_.image;
    if (!job_.imageSha256.empty()) doc["imageSha256"] = job_.imageSha256;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ChannelSummary& line : channels_) {
        nlohmann::ordered_json c;
        c["channel"] = line.channel;
        c["port"] = line.port;
        if (!line.unit.empty()) c["unit"] = line.unit;
        c["verdict"] = line.verdict;
        if (!line.message.empty()) c["message"] = line.message;
        // collect() does not fill these counts; they come in through setChannels().
        if (line.offlineCounts) {
            c["ok"] = line.offlineCounts->ok;
            c["ng"] = line.offlineCounts->ng;
        }
        if (line.serialNumber) c["serialNumber"] = *line.serialNumber;
        if (line.serialSeries) c["serialSeries"] = *line.serialSeries;
        if (line.chipUid) c["chipUid"] = *line.chipUid;
        if (line.durationMs) c["durationMs"] = *line.durationMs;
        if (line.exchangesRepeated > 0) c["exchangesRepeated"] = line.exchangesRepeated;
        if (const auto& seen = line.uidSeenBefore) {
            nlohmann::ordered_json earlier;
            earlier["time"] =
                production::RecordTimeText(seen->earlierTimeMs, seen->earlierUtcOffsetMinutes);
            earlier["station"] = seen->earlierStation;
            earlier["channel"] = seen->earlierChannel;
            earlier["thisRun"] = seen->earlierThisRun;
            c["uidSeenBefore"] = std::move(earlier);
        }
        list.push_back(std::move(c));
    }
    doc["channels"] = std::move(list);
    doc["exitStatus"] = exitStatus;
    // An indent of -1 puts the document on one line. The replace handler swaps invalid UTF-8,
    // which a path or a unit's name may hold, for the replacement character; the default handler
    // would throw and the document would be lost.
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// The lines are collected before they are printed, and the run is marked as summarised in between.
// The status returned is the one print() works out.
int SummariseRun(CliSession& run, const OperationWait* wait, const std::string& idleVerdict) {
    run.summary().collect(run, wait, idleVerdict);
    run.markSummarised();
    return run.summary().print(run.io());
}

// Where "-" does not mean standard output, it is checked as an ordinary file name.
std::string WriteTargetProblem(const std::string& path, bool dashIsOutput) {
    if (dashIsOutput && path == "-") return {};
    return images::WriteTargetProblem(path);
}

bool WriteSummaryJson(CliIo& io, const std::string& path, const std::string& document) {
    if (path == "-") {
        // The flush comes before good() is asked, so that a write error held back by buffering
        // still counts as a failure.
        io.out << document << std::flush;
        return io.out.good();
    }
    const auto bytes =
        std::span(reinterpret_cast<const std::uint8_t*>(document.data()), document.size());
    const images::FileWriteResult written = images::WriteFileAtomically(path, bytes);
    if (written.ok) return true;
    io.err << "korvel-qmt-cli: the summary " << path << " was not written: " << written.error
           << std::endl;
    return false;
}

// The returned CliIo refers to the caller's streams, which must outlive it. When the document goes
// to standard output, both its out and its err are the caller's err.
CliIo SummaryIo(const CliArguments& arguments, CliIo& io) {
    const bool toOutput =
        arguments.has(kSummaryJsonOption.name) && arguments.last(kSummaryJsonOption.name) == "-";
    return {toOutput ? io.err : io.out, io.err, io.command};
}

// `expected` is cleared first, so it is 0 both when the option is absent and when its value is
// refused.
std::optional<int> ReadExpectedUnits(const CliArguments& arguments, CliIo& io, int& expected) {
    expected = 0;
    if (!arguments.has(kExpectUnitsOption.name)) return std::nullopt;
    const std::string text = arguments.last(kExpectUnitsOption.name);
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be the number: "4x" parses as 4 but stops before the end, "+4" and " 4"
    // do not parse, and "0" fails the range. A number too large for an int is reported through
    // `error`.
    if (text.empty() || error != std::errc() || stop != end || value < 1 ||
        value > static_cast<int>(link::kMaxChannels)) {
        return UsageError(io,
                          "--expect-units: '" + text + "' is not a number of units from 1 to 8");
    }
    expected = value;
    return std::nullopt;
}

// Returns the first problem found, or nullopt when the run may go on; `expected` is set on the
// way.
std::optional<int> CheckRunOptions(const CliArguments& arguments, CliIo& io, int& expected) {
    if (const auto usage = ReadExpectedUnits(arguments, io, expected)) return usage;
    if (arguments.has(kSummaryJsonOption.name)) {
        const std::string path = arguments.last(kSummaryJsonOption.name);
        const std::string problem = WriteTargetProblem(path, true);
        if (!problem.empty()) return UsageError(io, "--summary-json " + path + ": " + problem);
        // Each "-" is acceptable alone, but together the records and the JSON document would mix
        // in one stream.
        if (path == "-" && arguments.has(kRecordsOption.name) &&
            arguments.last(kRecordsOption.name) == "-")
            return UsageError(io, "--summary-json - and --records - cannot both be standard "
                                  "output");
    }
    return std::nullopt;
}

} // namespace korvel::app::cli
