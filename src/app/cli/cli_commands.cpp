#include "app/cli/cli_commands.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/cli/chips_command.h"
#include "app/cli/cli_arguments.h"
#include "app/cli/discover_command.h"
#include "app/cli/image_command.h"
#include "app/cli/ports_command.h"

namespace korvel::app::cli {

const CliOption kPortOption{
    "--port", "P",
    "A serial port path or a glob pattern (quote it: --port '/tmp/units/*'); may be "
    "repeated; USB serial devices are always looked at"};

namespace {

constexpr std::string_view kProgram = "korvel-qmt-cli";

const std::array<const CliOption*, 1> kPortsOptions{&kPortOption};
const std::array<const CliOption*, 2> kDiscoverOptions{&kPortOption, &kWaitOption};
const std::array<const CliOption*, 8> kImageOptions{
    &kChipOption,    &kLoadOption, &kBinOffsetOption, &kLoadMoreOption,
    &kLoadNvmOption, &kSaveOption, &kFormatOption,    &kSaveNvmOption};

const std::array<CliCommand, 4> kCommands{{
    {"ports", "[--port P]...",
     "List the usable serial ports, one per line, in text order. Exits 1 with "
     "\"无可用的串口\" on stderr when there is none.",
     kPortsOptions, RunPortsCommand},
    {"discover", "[--port P]... [--wait MS]",
     "Find the units as the window does at start-up: open the usable ports (at most "
     "eight), send the identify request and print the information-panel lines. Exits 0 "
     "when at least one unit was accepted, 1 when none.",
     kDiscoverOptions, RunDiscoverCommand},
    {"image",
     "--chip NAME [--load FILE [--bin-offset ADDR]] [--load-more FILE]... [--load-nvm FILE] "
     "[--save FILE --format bin|hex|srec] [--save-nvm FILE]",
     "Select a chip, load object files and print the information lines of the window "
     "(loaded range, CRC and ACC checksums), then save. Exits 1 when a file is refused or "
     "a save fails; the reason is printed.",
     kImageOptions, RunImageCommand},
    {"chips",
     "",
     "List the chip catalogue, one model per line, tab-separated.",
     {},
     RunChipsCommand},
}};

// Breaks `text` into lines of at most `width` characters (counted in bytes,
// which errs on the short side for Chinese), each indented by `indent`.
std::string Wrap(std::string_view text, std::size_t indent, std::size_t width) {
    std::string out;
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(start, end - start);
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

} // namespace

std::span<const CliCommand> Commands() {
    return kCommands;
}

std::string UsageText() {
    constexpr std::size_t kWidth = 80;
    std::string text = "Usage: " + std::string(kProgram) + " COMMAND [OPTIONS]\n";
    text += "       " + std::string(kProgram) + " help | --help\n\n";
    text += "Drives Korvel200QMT programmer units on serial ports, without the window.\n\n";
    text += "Commands:\n";
    for (const CliCommand& command : kCommands) {
        text += "  " + std::string(command.name) + " " + std::string(command.synopsis) + "\n";
        text += Wrap(command.help, 6, kWidth);
    }
    text += "  help\n" + Wrap("Show this text (also -h, --help).", 6, kWidth);

    text += "\nOptions:\n";
    std::vector<const CliOption*> listed;
    for (const CliCommand& command : kCommands) {
        for (const CliOption* option : command.options) {
            if (std::find(listed.begin(), listed.end(), option) != listed.end()) continue;
            listed.push_back(option);
            text += "  " + std::string(option->name) + " " + std::string(option->valueName) + "\n";
            text += Wrap(option->help, 6, kWidth);
        }
    }
    text += "\nEnvironment:\n  KORVEL_PORTS\n";
    text += Wrap("More serial port paths or glob patterns, separated by commas; used like "
                 "--port.",
                 6, kWidth);
    text += "\nExit status: 0 done, 1 nothing found or a file refused, 2 usage error.\n";
    return text;
}

int UsageError(CliIo& io, std::string_view message) {
    io.err << kProgram << ": " << message << "\n\n" << UsageText();
    io.err.flush();
    return kExitUsage;
}

int RunCli(std::span<const std::string> args, CliIo& io) {
    const ParsedCommandLine parsed = ParseCommandLine(args, kCommands);
    if (parsed.helpWanted) {
        io.out << UsageText();
        io.out.flush();
        return kExitOk;
    }
    if (!parsed.error.empty()) return UsageError(io, parsed.error);
    return parsed.command->run(parsed.arguments, io);
}

} // namespace korvel::app::cli
