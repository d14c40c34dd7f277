#pragma once
// The shape of one command of korvel-qmt-cli. Each command lives in a file of
// its own and is listed once in the command table (cli_commands.cpp).

#include <map>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::app::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNothingFound = 1;
inline constexpr int kExitUsage = 2;
// The production database could not be reached when the command began.
inline constexpr int kExitDatabaseUnreachable = 4;

struct CliCommand;
class CliSession;

struct CliIo {
    std::ostream& out;
    std::ostream& err;
    // The command running, whose usage a usage error shows; null before one is chosen.
    const CliCommand* command = nullptr;
};

struct CliOption {
    std::string_view name;      // with the dashes: "--port"
    std::string_view valueName; // "P"; every option but a flag takes one value
    std::string_view help;
    // Taken more than once (--port, --set, --load-more); any other option
    // given twice is a usage error, never "the last one wins".
    bool repeatable = false;
    // Takes no value (--csv); present or not.
    bool flag = false;
};

// The options given to a command, by name, in the order given.
struct CliArguments {
    std::map<std::string, std::vector<std::string>, std::less<>> values;

    const std::vector<std::string>& all(std::string_view option) const;
    // The last value given, or empty.
    std::string last(std::string_view option) const;
    bool has(std::string_view option) const { return values.find(option) != values.end(); }
};

struct CliCommand {
    std::string_view name;     // one word, or two for a command with parts ("project save")
    std::string_view synopsis; // the options as they follow the name
    std::string_view help;     // what it does and how it exits
    std::span<const CliOption* const> options;
    int (*run)(const CliArguments& arguments, CliSession& run);
    // The option a bare argument gives a value to ("project show FILE"); none
    // when the command takes no bare argument.
    const CliOption* positional = nullptr;
};

} // namespace korvel::app::cli
