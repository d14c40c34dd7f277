#include "app/cli/cli_arguments.h"

#include <algorithm>

namespace korvel::app::cli {

const std::vector<std::string>& CliArguments::all(std::string_view option) const {
    static const std::vector<std::string> none;
    const auto it = values.find(option);
    return it == values.end() ? none : it->second;
}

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
        if (!words.empty()) {
            parsed.command = FindCommand(commands, words.front());
            if (parsed.command == nullptr) {
                parsed.error = UnknownCommandError(words.front());
                return parsed;
            }
            if (words.size() > 1) {
                parsed.error = "unexpected argument '" + std::string(words[1]) + "'";
                return parsed;
            }
        }
        parsed.helpWanted = true;
        return parsed;
    }
    // "COMMAND ... --help" and "--help COMMAND"; anything else gets the general text.
    if (!words.empty()) parsed.command = FindCommand(commands, words.front());
    parsed.helpWanted = true;
    return parsed;
}

} // namespace

ParsedCommandLine ParseCommandLine(std::span<const std::string> args,
                                   std::span<const CliCommand> commands) {
    if (!args.empty() &&
        (args.front() == "help" ||
         std::any_of(args.begin(), args.end(), [](const std::string& a) { return IsHelp(a); })))
        return ParseHelp(args, commands);
    ParsedCommandLine parsed;
    if (args.empty()) {
        parsed.error = "no command given";
        return parsed;
    }
    const std::string& name = args.front();
    parsed.command = FindCommand(commands, name);
    if (parsed.command == nullptr) {
        parsed.error = UnknownCommandError(name);
        return parsed;
    }

    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!arg.starts_with("--")) {
            parsed.error = "unexpected argument '" + arg + "'";
            return parsed;
        }
        const std::size_t equals = arg.find('=');
        const std::string optionName = arg.substr(0, equals);
        const CliOption* option = FindOption(*parsed.command, optionName);
        if (option == nullptr) {
            parsed.error = "unknown option '" + optionName + "' for '" + std::string(name) + "'";
            return parsed;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            parsed.error =
                "option '" + optionName + "' needs a value " + std::string(option->valueName);
            return parsed;
        }
        parsed.arguments.values[optionName].push_back(std::move(value));
    }
    return parsed;
}

} // namespace korvel::app::cli
