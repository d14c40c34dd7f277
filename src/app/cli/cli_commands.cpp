/*
 * Holds the command table and what is built on it: the help texts, the usage errors and the run of
 * one command. RunCli has the words parsed against kCommands, answers errors, --version and help
 * itself, and otherwise builds a CliSession and calls the command's function pointer. The status
 * then passes through two corrections, one for a signal and one for a summary that could not be
 * written. Parser and help read the same option arrays, so an option added to an array is accepted
 * and documented at once, while the synopsis strings have to be kept in step by hand.
 */
#include "app/cli/cli_commands.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/cli/chip_image_options.h"
#include "app/cli/chips_command.h"
#include "app/cli/cli_arguments.h"
#include "app/cli/cli_session.h"
#include "app/cli/discover_command.h"
#include "app/cli/firmware_option.h"
#include "app/cli/image_command.h"
#include "app/cli/offline_command.h"
#include "app/cli/operation_command.h"
#include "app/cli/port_options.h"
#include "app/cli/ports_command.h"
#include "app/cli/project_command.h"
#include "app/cli/record_store.h"
#include "app/cli/records_command.h"
#include "app/cli/records_flush_command.h"
#include "app/cli/report_command.h"
#include "app/cli/run_summary.h"
#include "app/cli/serial_command.h"
#include "app/cli/serial_options.h"
#include "app/cli/settings_option.h"
#include "app/cli/store_options.h"
#include "app/cli/time_option.h"
#include "app/cli/upgrade_command.h"
#include "app/program_version.h"
#include "images/sha256.h"
#include "operations/commands/job.h"

namespace korvel::app::cli {

// The last initialiser sets `repeatable`, so each --port adds a pattern to the list instead of
// being refused as given twice. `flag` keeps its default, so a value is required.
const CliOption kPortOption{
    "--port", "P",
    "A serial port path or a glob pattern (quote it: --port '/tmp/units/*'); may be "
    "repeated; USB serial devices are always looked at",
    true};

namespace {

constexpr std::string_view kProgram = "korvel-qmt-cli";

// The option arrays hold addresses, not copies: Takes and the list in UsageText compare pointers,
// so one option has to be the same object in every array that offers it. The order in an array is
// the order in that command's help. The count must match the entries: too small does not compile,
// too large leaves a null pointer that the parser would dereference.
const std::array<const CliOption*, 1> kPortsOptions{&kPortOption};
const std::array<const CliOption*, 3> kDiscoverOptions{&kPortOption, &kWaitOption,
                                                       &kSummaryJsonOption};
const std::array<const CliOption*, 9> kImageOptions{
    &kChipOption,    &kLoadOption, &kBinOffsetOption, &kLoadMoreOption, &kLoadNvmOption,
    &kProjectOption, &kSaveOption, &kFormatOption,    &kSaveNvmOption};

// Shared by the seven commands from auto to write-options, so an option added here is accepted by
// all of them. kOperationSynopsis has to follow by hand.
const std::array<const CliOption*, 15> kOperationOptions{
    &kChipOption,    &kLoadOption,         &kBinOffsetOption,   &kLoadMoreOption,
    &kLoadNvmOption, &kProjectOption,      &kSetOption,         &kPortOption,
    &kWaitOption,    &kRecordsOption,      &kExpectUnitsOption, &kSummaryJsonOption,
    &kDbOption,      &kSerialSeriesOption, &kStationOption};
const std::array<const CliOption*, 11> kRecordsListOptions{
    &kSinceOption,  &kUntilOption, &kStationFilterOption, &kUnitOption, &kResultOption,
    &kFailedOption, &kJobOption,   &kRunOption,           &kCsvOption,  &kJsonOption,
    &kDbOption};
const std::array<const CliOption*, 6> kRecordsFindOptions{
    &kUidOption, &kSerialOption, &kRecordSeriesOption, &kCsvOption, &kJsonOption, &kDbOption};
const std::array<const CliOption*, 5> kRecordsYieldOptions{&kByOption, &kSinceOption, &kCsvOption,
                                                           &kJsonOption, &kDbOption};
const std::array<const CliOption*, 1> kRecordsFlushOptions{&kDbOption};
const std::array<const CliOption*, 2> kSerialOptions{&kSeriesOption, &kDbOption};
const std::array<const CliOption*, 5> kReportOptions{&kHtmlOption, &kSinceOption, &kUntilOption,
                                                     &kStationFilterOption, &kDbOption};
// Shared by read-nvm and read-id. No options for loading object files are here, so "read-id --load
// FILE" ends as an unknown option before a session exists.
const std::array<const CliOption*, 8> kReadOptions{
    &kChipOption, &kProjectOption, &kSetOption,         &kPortOption,
    &kWaitOption, &kRecordsOption, &kExpectUnitsOption, &kSummaryJsonOption};
// Takes --save and --format but not --set, which the parser therefore refuses for read-flash.
const std::array<const CliOption*, 9> kReadFlashOptions{
    &kChipOption, &kProjectOption, &kSaveOption,        &kFormatOption,     &kPortOption,
    &kWaitOption, &kRecordsOption, &kExpectUnitsOption, &kSummaryJsonOption};
const std::array<const CliOption*, 9> kReadAddressOptions{
    &kChipOption, &kProjectOption, &kAddressOption,     &kLengthOption,     &kPortOption,
    &kWaitOption, &kRecordsOption, &kExpectUnitsOption, &kSummaryJsonOption};
// Without --port in the array, "project save --port P" is refused with "unknown option '--port'
// for 'project save'".
const std::array<const CliOption*, 8> kProjectSaveOptions{
    &kOutOption,      &kChipOption,    &kLoadOption,    &kBinOffsetOption,
    &kLoadMoreOption, &kLoadNvmOption, &kProjectOption, &kSetOption};
// The same option is also the command's `positional` in kCommands, so "project show FILE" and
// "project show --project FILE" store the value under one name.
const std::array<const CliOption*, 1> kProjectShowOptions{&kProjectOption};
const std::array<const CliOption*, 4> kUpgradeOptions{&kFirmwareOption, &kPortOption,
                                                      &kExpectUnitsOption, &kSummaryJsonOption};
const std::array<const CliOption*, 14> kOfflineOptions{
    &kPartsOption,       &kWaitOption,        &kRecordsOption,  &kPortOption,    &kChipOption,
    &kLoadOption,        &kBinOffsetOption,   &kLoadMoreOption, &kLoadNvmOption, &kProjectOption,
    &kExpectUnitsOption, &kSummaryJsonOption, &kDbOption,       &kStationOption};

// Text for the help alone; the parser does not look at it. WrapSynopsis reads its square brackets
// to choose line breaks, so they must balance: an unclosed one would keep everything after it on a
// single line.
constexpr std::string_view kOperationSynopsis =
    "(--chip NAME [--load FILE [--bin-offset ADDR]] [--load-more FILE]... [--load-nvm FILE] | "
    "--project FILE) [--set CONTROL=VALUE]... [--port P]... [--wait MS] [--records FILE] "
    "[--expect-units N] [--summary-json FILE] [--db URL] [--serial-series NAME] "
    "[--station NAME]";

// `what` has to be a string literal, because adjacent literals are joined at compile time. The
// result lives as long as the program, which the string_view in CliCommand needs; a std::string
// built here would leave it dangling.
#define KORVEL_OPERATION_HELP(what)                                                                \
    what " on every unit found, after selecting the chip and loading the files (a refused "        \
         "file exits 2, nothing sent). Prints the information lines as they come, then one "       \
         "line per port: \"Channel N (PORT, unit \\\"ID\\\"): OK\", \"FAILED: why\", \"TIMED "     \
         "OUT\", or \"NO UNIT — why\". Exits 0 when every started unit ended well, 1 when any "  \
         "failed or was still busy after --wait (it is then ended and recorded), 2 on a usage "    \
         "error, a refused file or an unmet precondition (nothing sent), 3 when no unit or "       \
         "fewer than --expect-units were found, 130/143 after SIGINT/SIGTERM."

// Order matters only for display: names are looked up in full, and the usage lists the commands,
// and the options as they first occur, in this order. A two-word name forms a group with the
// others that share its first word, with nothing else to register. A name must occur once, since
// the lookup stops at the first match. The count must match the entries; a larger one would end
// the table with an empty name and a null `run`.
const std::array<CliCommand, 27> kCommands{{
    {"ports", "[--port P]...",
     "List the usable serial ports, one per line, in text order. The ports left out are "
     "named on stderr with the reason, and so are those discover would leave out past "
     "the eighth. Exits 1 with \"无可用的串口\" on stderr when there is none.",
     kPortsOptions, RunPortsCommand},
    {"discover", "[--port P]... [--wait MS] [--summary-json FILE]",
     "Find the units as the window does at start-up: open the usable ports (at most "
     "eight, the first in text order; the others and the ports skipped are told on "
     "stderr), send the identify request and print the information-panel lines. When the "
     "firmware file KorvelQMT.FWR is in the current folder (or, installed, in "
     "/usr/share/korvel-qmt/), a unit reporting an older "
     "version is upgraded at once and a line per upgraded channel follows (\"Channel N: "
     "OK\" or \"FAILED: why\"). Exits 0 when at least one unit was accepted and every "
     "upgrade succeeded, 1 otherwise. Every port taken gets a line: \"Channel N (PORT, unit "
     "\\\"ID\\\"): FOUND\" or \"NO UNIT — why\".",
     kDiscoverOptions, RunDiscoverCommand},
    {"image",
     "(--chip NAME [--load FILE [--bin-offset ADDR]] [--load-more FILE]... [--load-nvm FILE] "
     "| --project FILE) [--save FILE --format bin|hex|srec] [--save-nvm FILE]",
     "Select a chip, load object files and print the information lines of the window "
     "(loaded range, CRC and ACC checksums), then save. Exits 1 when a file is refused or "
     "a save fails; the reason is printed. An unknown chip or an unreadable --bin-offset "
     "is a usage error, found before anything is loaded.",
     kImageOptions, RunImageCommand},
    {"chips",
     "",
     "List the chip catalogue, one model per line, tab-separated.",
     {},
     RunChipsCommand},
    {"settings",
     "",
     "List the settings controls --set takes, one per line, tab-separated: the window name, "
     "the values taken, the design default (the chip choice changes RadioGpVolt and "
     "CheckBoxOpt) and what it does.",
     {},
     RunSettingsCommand},
    {"auto", kOperationSynopsis,
     KORVEL_OPERATION_HELP("Run the automatic sequence (blank check, erase, program, verify)"),
     kOperationOptions, RunAutoCommand},
    {"download", kOperationSynopsis,
     KORVEL_OPERATION_HELP("Download the project into the unit's storage"), kOperationOptions,
     RunDownloadCommand},
    {"blank-check", kOperationSynopsis, KORVEL_OPERATION_HELP("Blank-check the chip"),
     kOperationOptions, RunBlankCheckCommand},
    {"erase", kOperationSynopsis, KORVEL_OPERATION_HELP("Erase the chip"), kOperationOptions,
     RunEraseCommand},
    {"program", kOperationSynopsis, KORVEL_OPERATION_HELP("Program the loaded data"),
     kOperationOptions, RunProgramCommand},
    {"verify", kOperationSynopsis, KORVEL_OPERATION_HELP("Verify the chip against the loaded data"),
     kOperationOptions, RunVerifyCommand},
    {"write-options", kOperationSynopsis, KORVEL_OPERATION_HELP("Write the option and NVM data"),
     kOperationOptions, RunWriteOptionsCommand},
    {"read-nvm",
     "(--chip NAME | --project FILE) [--set CONTROL=VALUE]... [--port P]... [--wait MS] "
     "[--records FILE] [--expect-units N] [--summary-json FILE]",
     "Read the NVM data of the chip on the first channel. Exits as the operation commands do.",
     kReadOptions, RunReadNvmCommand},
    {"read-id",
     "(--chip NAME | --project FILE) [--set CONTROL=VALUE]... [--port P]... [--wait MS] "
     "[--records FILE] [--expect-units N] [--summary-json FILE]",
     "Read the chip ID of the chip on the first channel. Exits as the operation commands do.",
     kReadOptions, RunReadIdCommand},
    {"read-flash",
     "(--chip NAME | --project FILE) --save FILE --format bin|hex|srec [--port P]... [--wait MS] "
     "[--records FILE] [--expect-units N] [--summary-json FILE]",
     "Read the main flash of the chip on the first channel and save it to FILE. Exits as the "
     "operation commands do; a failed save exits 1.",
     kReadFlashOptions, RunReadFlashCommand},
    {"read-address",
     "(--chip NAME | --project FILE) --address A [--length L] [--port P]... [--wait MS] "
     "[--records FILE] [--expect-units N] [--summary-json FILE]",
     "Read L bytes from address A of the chip on the first channel and print them. Exits as "
     "the operation commands do.",
     kReadAddressOptions, RunReadAddressCommand},
    {"upgrade", "[--firmware FILE] [--port P]... [--expect-units N] [--summary-json FILE]",
     "Upgrade the firmware of every unit found with the firmware file, as \"Do Firmware "
     "Upgrade\" does, printing the lines as they come. A unit is upgraded only when it "
     "acknowledged the end request and, restarted, reports the file's version; otherwise "
     "\"FAILED: still reports V… after the upgrade\" or \"FAILED: did not come back after "
     "the upgrade\". Then one line per port as the operation commands print it. Exits 0 when "
     "every unit was upgraded, 1 when any failed or timed out, 2 when the file is missing or "
     "invalid (the reason on stderr), 3 when no unit (or fewer than --expect-units) was found.",
     kUpgradeOptions, RunUpgradeCommand},
    {"offline",
     "[--parts N] [--wait MS] [--records FILE] [--port P]... [--chip NAME --load FILE "
     "[--bin-offset ADDR] [--load-more FILE]... [--load-nvm FILE] | --project FILE] "
     "[--expect-units N] [--summary-json FILE] [--db URL] [--station NAME]",
     "Start off-line programming as \"Start Off-line Progrm\" does (the ports are reopened "
     "and the unit on the first channel restarts; the others were restarted by their "
     "download), then print the units' reports as they come until N parts have finished on "
     "all channels together, or until --wait milliseconds pass without a report. Ends with "
     "\"Channel N: OK=a, NG=b.\" per channel that finished parts and the totals line. Exits 0 "
     "when parts finished and none failed, 1 when any failed, none finished or fewer than N "
     "did, 3 when there is no port. --chip/--load or --project name the job that was "
     "downloaded, so that the records carry its chip, image and checksums (left out "
     "otherwise).",
     kOfflineOptions, RunOfflineCommand},
    {"project save",
     "--out FILE (--chip NAME --load FILE [--load-nvm FILE] | --project FILE) "
     "[--set CONTROL=VALUE]...",
     "Write a project file: the chip, the settings (the window's after the chip choice, "
     "then each --set) and the images, as \"Save to Project File\" does. An existing file "
     "is replaced whole or not at all. Exits 0 when written, 1 when a file was refused or "
     "the project could not be saved (the reason on stderr), 2 on a usage error.",
     kProjectSaveOptions, RunProjectSaveCommand},
    {"project show", "FILE",
     "Print what a project file holds: chip, programmer model, flash and NVM geometry, "
     "loaded range, checksums, product text, and the settings as the --set options that "
     "would recreate them after choosing its chip. Exits 1 with the reader's message for a "
     "damaged, foreign or unreadable file.",
     kProjectShowOptions, RunProjectShowCommand, &kProjectOption},
    {"serial show", "[--series NAME] [--db URL]",
     "Print the serial-number series of the ledger: start, increment, next number, numbers "
     "issued and their states. Exits 1 when the database cannot be opened or the series is "
     "unknown.",
     kSerialOptions, RunSerialShowCommand},
    {"serial list", "[--series NAME] [--db URL]",
     "Print every number the series issued, one per line, tab-separated: number, state, "
     "station, channel, port, unit, job hash. Exits 1 when the database cannot be opened or "
     "the series is unknown.",
     kSerialOptions, RunSerialListCommand},
    {"records list",
     "[--since T] [--until T] [--station S] [--unit U] [--result good|failed] [--failed] "
     "[--job HASH] [--run N] [--csv|--json] [--db URL]",
     "Print the chip records of the production database, oldest first, as they are read (any "
     "number of them in little memory): a table, or CSV or JSON with every field. T is ISO "
     "8601 (2026-12-15, 2026-12-15T06:00, 2026-12-15T06:00:00Z, 2026-12-15T06:00+01:00; "
     "without an offset, local time). Exits 1 when the database cannot be read, 2 on a usage "
     "error.",
     kRecordsListOptions, RunRecordsListCommand},
    {"records find", "(--uid HEX | --serial N [--series S]) [--csv|--json] [--db URL]",
     "Print every record of one chip, found by its unique ID or its serial number, with the "
     "job, image, station, unit and port that programmed it and the series of its number. A "
     "serial number is looked up in every series unless --series names one; a number the "
     "ledger gave that no record holds is printed as the ledger's row (result \"no record\", "
     "its run, port and state). Exits 1 when there is none or the database cannot be read, 2 "
     "on a usage error.",
     kRecordsFindOptions, RunRecordsFindCommand},
    {"records yield", "--by unit|station|hour|job [--since T] [--csv|--json] [--db URL]",
     "Print good, failed and total chips per unit, station, hour (UTC) or job, since T (ISO "
     "8601, as records list). Exits 1 when the database cannot be opened, 2 on a usage error.",
     kRecordsYieldOptions, RunRecordsYieldCommand},
    {"records flush", "[--db URL]",
     "Send the chip records that wait in a spool for the production database (kept while it "
     "could not be reached, under any form of its URL) to it now, in order, and print how many "
     "were sent. Exits 0 when every waiting record is stored (also when none waited), 4 when the "
     "database cannot be reached (the records stay in the spool), 1 when records could not be "
     "stored (they still wait, or the database refused some: put aside in the .refused file "
     "beside the spool), 2 on a usage error.",
     kRecordsFlushOptions, RunRecordsFlushCommand},
    {"report", "--html FILE [--since T] [--until T] [--station S] [--db URL]",
     "Write the shift report of the chip records in the production database: one HTML file "
     "with its charts inside (chips per hour, yield per unit, failures by result code), the "
     "newest 200 failed chips (records list --result failed lists them all) and the jobs used; it "
     "opens in any browser and prints on A4. T is a date and time "
     "(ISO 8601; local time unless Z or an offset is given). Exits 0 when written, 1 when the "
     "database cannot be read or the file cannot be written, 2 on a usage error.",
     kReportOptions, RunReportCommand},
}};

#undef KORVEL_OPERATION_HELP

// Words the parser handles before it looks in kCommands; they stand here so that the usage lists
// them too. They have no function to run, and a command of the same name in kCommands would never
// be reached.
constexpr auto kGeneralWords = std::to_array<CliGeneralWord>({
    {"help", "[COMMAND]",
     "Show the usage of every command, or the help of COMMAND (also COMMAND -h, COMMAND "
     "--help)."},
    {"--version", "", "Print the program's name and version and exit."},
});

// Wrap counts the indent into this width, so help text at indent 6 has 74 bytes for its words.
constexpr std::size_t kWidth = 80;

// Breaks `text` into lines of at most `width` characters (counted in bytes,
// which errs on the short side for Chinese), each indented by `indent`.
std::string Wrap(std::string_view text, std::size_t indent, std::size_t width) {
    // Words are collected in `line`, which is written out when the next word no longer fits. An
    // empty text gives an empty string, without a blank line.
    std::string out;
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(start, end - start);
        // The 1 is the space before the word. An empty line takes a word of any length, so a word
        // wider than `width` stands alone on its line, unbroken, and no blank line comes before
        // it.
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            out += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
        start = end + 1;
    }
    if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
    return out;
}

// `lead` and the synopsis, continued under the synopsis's start when too
// long. Lines break only before an option or a bracket outside brackets, so
// that "--load FILE [--bin-offset ADDR]" stays together.
std::string WrapSynopsis(std::string_view lead, std::string_view synopsis) {
    // First the synopsis is cut into groups that must stay on one line, then the groups are laid
    // out. "(--chip NAME [--load FILE [--bin-offset ADDR]]" gives two: "(--chip NAME" and "[--load
    // FILE [--bin-offset ADDR]]".
    std::vector<std::string> groups;
    int depth = 0;
    std::size_t start = 0;
    // Runs one step past the last character, so that the last token, with no space after it, is
    // taken too; the text is not indexed there.
    for (std::size_t i = 0; i <= synopsis.size(); ++i) {
        if (i < synopsis.size()) {
            // Depth counts square brackets only, not round ones. A space inside them does not end
            // a token, so an optional part stays whole with the brackets nested in it.
            if (synopsis[i] == '[') ++depth;
            if (synopsis[i] == ']') --depth;
            if (synopsis[i] != ' ' || depth > 0) continue;
        }
        const std::string_view token = synopsis.substr(start, i - start);
        start = i + 1;
        if (token.empty()) continue;
        // A value or a "|" joins the group before it, which makes "--project FILE)" one group and
        // "[--load-nvm FILE] |" another. The very first token starts a group whatever it is
        // ("FILE" for project show), since there is no group to join yet.
        if (groups.empty() || token.starts_with('[') || token.starts_with('-'))
            groups.emplace_back(token);
        else
            groups.back() += " " + std::string(token);
    }
    std::string out(lead);
    std::size_t column = lead.size();
    for (const std::string& group : groups) {
        // At the start of a line the test is skipped, so a group too long for any line is still
        // placed and no empty line appears. In the general usage the lead of auto takes 6 columns
        // and its first three groups bring the column to 19, 53 and 75; "[--load-nvm FILE] |"
        // would reach 95, so it goes to the next line, under 6 spaces of padding.
        if (column > lead.size() && column + 1 + group.size() > kWidth) {
            out += "\n" + std::string(lead.size(), ' ');
            column = lead.size();
        }
        out += " " + group;
        column += 1 + group.size();
    }
    return out + "\n";
}

std::string OptionText(const CliOption& option) {
    std::string text = "  " + std::string(option.name);
    // An option without a value name gets no trailing space.
    if (!option.valueName.empty()) text += " " + std::string(option.valueName);
    return text + "\n" + Wrap(option.help, 6, kWidth);
}

// Compares addresses: another CliOption with the same name does not count.
bool Takes(const CliCommand& command, const CliOption& option) {
    return std::find(command.options.begin(), command.options.end(), &option) !=
           command.options.end();
}

// The variables that stand in for an option when it is not given.
struct EnvironmentVariable {
    std::string_view name;
    const CliOption* option;
    std::string_view help;
};
// This table only feeds the help; no variable is read through it. Each entry is tied to an
// option's address, so a command's help names a variable just when the command takes that option:
// auto shows both, records flush only KORVEL_DB, chips neither.
const std::array<EnvironmentVariable, 2> kEnvironment{{
    {"KORVEL_PORTS", &kPortOption,
     "More serial port paths or glob patterns, separated by commas; used like --port."},
    {"KORVEL_DB", &kDbOption,
     "The production database when --db names none: sqlite:PATH or a postgresql:// URI; "
     "without it, production.sqlite in the application-data folder."},
}};

// The variables of the command's options (every variable without a
// command); empty when none of them applies.
std::string EnvironmentText(const CliCommand* command) {
    std::string text;
    for (const EnvironmentVariable& variable : kEnvironment) {
        if (command != nullptr && !Takes(*command, *variable.option)) continue;
        text += "  " + std::string(variable.name) + "\n" + Wrap(variable.help, 6, kWidth);
    }
    return text.empty() ? text : "\nEnvironment:\n" + text;
}

std::string Program() {
    return std::string(kProgram);
}

// The usage of every command of a group ("project save", "project show").
std::string GroupUsageText(std::string_view group) {
    std::string text;
    for (const CliCommand& command : kCommands) {
        // The added space limits the match to whole first words, so "record" would not bring up
        // "records list".
        if (!command.name.starts_with(std::string(group) + " ")) continue;
        if (!text.empty()) text += "\n";
        text += CommandUsageText(command);
    }
    return text;
}

// Shows the narrowest usage known: the command's, else the group's, else the whole one. All of it
// goes to the error stream, so a script that reads stdout does not take a usage text for results.
void PrintUsageError(CliIo& io, std::string_view message, const CliCommand* command,
                     std::string_view group = {}) {
    io.err << kProgram << ": " << message << "\n\n"
           << (command != nullptr ? CommandUsageText(*command)
               : !group.empty()   ? GroupUsageText(group)
                                  : UsageText());
    io.err.flush();
}

} // namespace

// The span points into an array that lives as long as the program, so a caller may keep it.
std::span<const CliCommand> Commands() {
    return kCommands;
}

std::span<const CliGeneralWord> GeneralWords() {
    return kGeneralWords;
}

std::string VersionLine() {
    return Program() + " " + std::string(ProgramVersion()) + "\n";
}

std::string UsageText() {
    std::string text = "Usage: " + Program() + " COMMAND [OPTIONS]\n";
    text += "       " + Program() + " help [COMMAND] | COMMAND --help\n";
    text += "       " + Program() + " --version\n\n";
    text += "Drives Korvel200QMT programmer units on serial ports, without the window.\n\n";
    text += "Commands:\n";
    for (const CliCommand& command : kCommands) {
        text += WrapSynopsis("  " + std::string(command.name), command.synopsis);
        text += Wrap(command.help, 6, kWidth);
    }
    for (const CliGeneralWord& word : kGeneralWords) {
        text += WrapSynopsis("  " + std::string(word.name), word.synopsis);
        text += Wrap(word.help, 6, kWidth);
    }

    text += "\nOptions:\n";
    // Keeps each option to one entry, at the first command that takes it. Pointers are compared,
    // so two distinct options with one name would both appear, each with its own help.
    std::vector<const CliOption*> listed;
    for (const CliCommand& command : kCommands) {
        for (const CliOption* option : command.options) {
            if (std::find(listed.begin(), listed.end(), option) != listed.end()) continue;
            listed.push_back(option);
            text += OptionText(*option);
        }
    }
    text += EnvironmentText(nullptr);
    text += "\n" + Wrap("Exit status: 0 done (every started unit ended well); 1 nothing found, a "
                        "file refused or a save failed, or a unit failed, timed out or was not "
                        "upgraded; 2 usage error (found before any port is opened), or an "
                        "operation command's unmet precondition, refused file or a --db that "
                        "cannot be a database; 3 no unit "
                        "found, or fewer than --expect-units; 130 SIGINT, 143 SIGTERM (the "
                        "batch stopped, the summary and records written).",
                        0, kWidth);
    return text;
}

std::string CommandUsageText(const CliCommand& command) {
    std::string text =
        WrapSynopsis("Usage: " + Program() + " " + std::string(command.name), command.synopsis);
    text += "\n" + Wrap(command.help, 0, kWidth);
    // The heading is right even for a command without options, since -h and --help follow it.
    text += "\nOptions:\n";
    for (const CliOption* option : command.options)
        text += OptionText(*option);
    // Written out here because the parser takes help flags before it reads options, and no option
    // array holds them.
    text += "  -h, --help\n" + Wrap("Show this help.", 6, kWidth);
    text += EnvironmentText(&command);
    return text;
}

// For errors found in the arguments after parsing. It returns the usage status, so a caller can
// print the error and leave with the right status in one statement.
int UsageError(CliIo& io, std::string_view message) {
    // Before a command is chosen the whole usage is shown. Afterwards the message is led by the
    // command's name, as in "korvel-qmt-cli: auto: ...", and only that command's usage follows.
    if (io.command == nullptr) {
        PrintUsageError(io, message, nullptr);
    } else {
        PrintUsageError(io, std::string(io.command->name) + ": " + std::string(message),
                        io.command);
    }
    return kExitUsage;
}

int RunCli(std::span<const std::string> args, CliIo& io) {
    // The three early returns below cover every result in which `command` may be null; past them a
    // command was found, so it is used without a test. They also come before the session is built,
    // so help and usage errors do not need one.
    const ParsedCommandLine parsed = ParseCommandLine(args, kCommands);
    // Tested first, because a parse that failed may already have a command and some options filled
    // in.
    if (!parsed.error.empty()) {
        PrintUsageError(io, parsed.error, parsed.command, parsed.group);
        return kExitUsage;
    }
    if (parsed.versionWanted) {
        io.out << VersionLine();
        io.out.flush();
        return kExitOk;
    }
    // Help that was asked for is a result, hence stdout and status 0, unlike the same text after
    // an error.
    if (parsed.helpWanted) {
        io.out << (parsed.command != nullptr ? CommandUsageText(*parsed.command)
                   : !parsed.group.empty()   ? GroupUsageText(parsed.group)
                                             : UsageText());
        io.out.flush();
        return kExitOk;
    }
    // Two sets of streams: documentIo keeps the caller's and is used for the summary document,
    // while the command works with what SummaryIo makes of them for these arguments. The command
    // is set here because UsageError looks at it to choose the usage it shows.
    CliIo documentIo{io.out, io.err, parsed.command};
    CliIo commandIo = SummaryIo(parsed.arguments, documentIo);
    CliSession run(commandIo, PortPatternsFor(parsed.arguments));
    // The session has to outlive this call: its signal status, summary and job are read after the
    // command returns.
    int status = parsed.command->run(parsed.arguments, run);
    // A run stopped by a signal says so in its status, whatever it got to.
    if (run.signalStatus() != 0) status = run.signalStatus();
    // Comes after the signal correction, so the document carries the corrected status: a run
    // stopped by a signal is written with the signal's status, not the command's own. A command
    // that does not take the option never gets here, as the parser has refused it.
    if (parsed.arguments.has(kSummaryJsonOption.name) && run.summarised()) {
        const std::vector<std::string> arguments = ShownArguments(args);
        // The job the batch ran, when a command froze one.
        const auto job = run.session().sharedJob();
        // Stays empty when there is no job, so the summary can be written for such a run too.
        const std::string jobHash = job ? images::HexDigest(job->hash) : std::string();
        // The write comes first in the condition, so it is attempted whatever the status. A failed
        // write only turns 0 into 1; a status that already tells of trouble, such as 3 or 130, is
        // kept.
        if (!WriteSummaryJson(documentIo, parsed.arguments.last(kSummaryJsonOption.name),
                              run.summary().json(std::string(parsed.command->name), arguments,
                                                 jobHash, status)) &&
            status == kExitOk)
            status = 1;
    }
    return status;
}

} // namespace korvel::app::cli
