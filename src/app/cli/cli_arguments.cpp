/*
 * Turns the words after the program name into a ParsedCommandLine: a command with its options, a
 * wish for help or the version, or an error text. ParseCommandLine hands a line with a help word
 * to ParseHelp, then deals with --version, then finds the command with MatchCommand and reads the
 * remaining words as options or a bare argument. It stops at the first error and leaves what it
 * had read so far in the result, so the caller has to look at `error` first. Values are stored as
 * text, unchecked.
 */
#include "app/cli/cli_arguments.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "store/database_url.h"

namespace korvel::app::cli {

// Returns a reference, so an option that was not given needs an object that outlives the call: the
// shared empty vector.
const std::vector<std::string>& CliArguments::all(std::string_view option) const {
    static const std::vector<std::string> none;
    const auto it = values.find(option);
    return it == values.end() ? none : it->second;
}

// Empty both for an option not given and for one given an empty value ("--load="); has() tells the
// two apart.
std::string CliArguments::last(std::string_view option) const {
    const auto& given = all(option);
    return given.empty() ? std::string() : given.back();
}

namespace {

bool IsHelp(std::string_view arg) {
    return arg == "-h" || arg == "--help";
}

const CliOption* FindOption(const CliCommand& command, std::string_view name) {
    for (const CliOption* option : command.options)
        if (option->name == name) return option;
    return nullptr;
}

const CliCommand* FindCommand(std::span<const CliCommand> commands, std::string_view name) {
    for (const CliCommand& command : commands)
        if (command.name == name) return &command;
    return nullptr;
}

// The command the words name, one word or two ("project save"); `used` is
// how many words its name took.
const CliCommand* MatchCommand(std::span<const CliCommand> commands,
                               std::span<const std::string_view> words, std::size_t& used) {
    // Two words are tried before one, so the second word of "project save" is not left over as an
    // argument. `used` tells the caller where the options begin: 2 for "project save", 1 for
    // "ports".
    if (words.size() > 1) {
        const std::string two = std::string(words[0]) + " " + std::string(words[1]);
        if (const CliCommand* command = FindCommand(commands, two)) {
            used = 2;
            return command;
        }
    }
    used = 1;
    return words.empty() ? nullptr : FindCommand(commands, words[0]);
}

// Whether `name` is the first word of commands with parts ("project").
bool IsGroup(std::span<const CliCommand> commands, std::string_view name) {
    return std::any_of(commands.begin(), commands.end(), [&](const CliCommand& command) {
        // The length test comes first because it keeps the index in range; the space test keeps
        // "record" from passing for the group of "records list".
        return command.name.size() > name.size() && command.name.starts_with(name) &&
               command.name[name.size()] == ' ';
    });
}

std::string UnknownCommandError(std::string_view name) {
    return (name.starts_with('-') ? "unknown option '" : "unknown command '") + std::string(name) +
           "'";
}

// "help", "help COMMAND", or a help flag somewhere.
ParsedCommandLine ParseHelp(std::span<const std::string> args,
                            std::span<const CliCommand> commands) {
    ParsedCommandLine parsed;
    std::vector<std::string_view> words;
    for (const std::string& arg : args.subspan(args.front() == "help" ? 1 : 0))
        if (!IsHelp(arg)) words.emplace_back(arg);
    if (args.front() == "help") {
        if (!words.empty() && words.front() == "help") words.erase(words.begin());
        // The group is asked about before MatchCommand, which knows whole names only and would
        // find nothing for "project".
        if (words.size() == 1 && IsGroup(commands, words.front())) {
            parsed.group = std::string(words.front());
            parsed.helpWanted = true;
            return parsed;
        }
        if (!words.empty()) {
            std::size_t used = 0;
            parsed.command = MatchCommand(commands, words, used);
            if (parsed.command == nullptr) {
                parsed.error = UnknownCommandError(words.front());
                return parsed;
            }
            if (words.size() > used) {
                parsed.error = "unexpected argument '" + std::string(words[used]) + "'";
                return parsed;
            }
        }
        parsed.helpWanted = true;
        return parsed;
    }
    // "COMMAND ... --help" and "--help COMMAND"; anything else gets the general text.
    std::size_t used = 0;
    // Words after the command name are ignored here, so "auto --chip --help" shows the help of
    // auto instead of an error about --chip.
    parsed.command = MatchCommand(commands, words, used);
    if (parsed.command == nullptr && !words.empty() && IsGroup(commands, words.front()))
        parsed.group = std::string(words.front());
    parsed.helpWanted = true;
    return parsed;
}

} // namespace

ParsedCommandLine ParseCommandLine(std::span<const std::string> args,
                                   std::span<const CliCommand> commands) {
    // A help flag wins wherever it stands, even in the place of an option's value, so no later
    // step has to handle it. An empty line is kept from ParseHelp, which reads args.front().
    if (!args.empty() &&
        (args.front() == "help" ||
         std::any_of(args.begin(), args.end(), [](const std::string& a) { return IsHelp(a); })))
        return ParseHelp(args, commands);
    ParsedCommandLine parsed;
    if (args.empty()) {
        parsed.error = "no command given";
        return parsed;
    }
    if (args.front() == "--version") {
        if (args.size() > 1)
            parsed.error = "unexpected argument '" + args[1] + "' after --version";
        else
            parsed.versionWanted = true;
        return parsed;
    }
    const std::vector<std::string_view> words(args.begin(),
                                              args.begin() + std::min<std::size_t>(2, args.size()));
    std::size_t used = 0;
    parsed.command = MatchCommand(commands, words, used);
    if (parsed.command == nullptr) {
        if (IsGroup(commands, args.front())) {
            parsed.group = args.front();
            parsed.error = args.size() > 1
                               ? "unknown command '" + args.front() + " " + args[1] + "'"
                               : "'" + args.front() + "' needs a command after it";
            return parsed;
        }
        parsed.error = UnknownCommandError(args.front());
        return parsed;
    }
    const std::string name(parsed.command->name);

    for (std::size_t i = used; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!arg.starts_with("--")) {
            const CliOption* positional = parsed.command->positional;
            // A bare word is stored under the option it stands for, so both forms end up in one
            // place; it is refused once that option has a value, however it was given. A word with
            // a single dash counts as bare too.
            if (positional == nullptr || parsed.arguments.has(positional->name)) {
                parsed.error = "unexpected argument '" + store::RedactUrl(arg) + "'";
                return parsed;
            }
            parsed.arguments.values[std::string(positional->name)].push_back(arg);
            continue;
        }
        // Only the first "=" splits, so "--set=A=B" gives --set the value "A=B". Without one, npos
        // makes substr return the whole word.
        const std::size_t equals = arg.find('=');
        const std::string optionName = arg.substr(0, equals);
        const CliOption* option = FindOption(*parsed.command, optionName);
        if (option == nullptr) {
            parsed.error = "unknown option '" + optionName + "' for '" + std::string(name) + "'";
            return parsed;
        }
        std::string value;
        if (option->flag) {
            if (equals != std::string::npos) {
                parsed.error = "option '" + optionName + "' takes no value";
                return parsed;
            }
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next word is taken as it is, even when it starts with dashes: "--load --port"
            // gives --load the value "--port". The increment keeps the loop from reading it again.
            value = args[++i];
        } else {
            parsed.error =
                "option '" + optionName + "' needs a value " + std::string(option->valueName);
            return parsed;
        }
        if (!option->repeatable && parsed.arguments.has(optionName)) {
            // A database URL's password is not echoed back.
            parsed.error = "option '" + optionName + "' given twice ('" +
                           store::RedactUrl(parsed.arguments.last(optionName)) + "' and '" +
                           store::RedactUrl(value) + "'); it takes one value";
            return parsed;
        }
        // A flag is stored with an empty string, so has() is true while last() stays empty; its
        // presence has to be asked for with has().
        parsed.arguments.values[optionName].push_back(std::move(value));
    }
    return parsed;
}

} // namespace korvel::app::cli
