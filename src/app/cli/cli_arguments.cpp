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

} // namespace

ParsedCommandLine ParseCommandLine(std::span<const std::string> args,
                                   std::span<const CliCommand> commands) {
    ParsedCommandLine parsed;
    if (std::any_of(args.begin(), args.end(), [](const std::string& a) { return IsHelp(a); }) ||
        (!args.empty() && args.front() == "help")) {
        parsed.helpWanted = true;
        return parsed;
    }
    if (args.empty()) {
        parsed.error = "no command given";
        return parsed;
    }
    const std::string& name = args.front();
    for (const CliCommand& command : commands)
        if (command.name == name) parsed.command = &command;
    if (parsed.command == nullptr) {
        parsed.error = name.starts_with('-') ? "unknown option '" + name + "'"
                                             : "unknown command '" + name + "'";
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
