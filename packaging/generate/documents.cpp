/*
 * Turns the programs' command and option tables into roff paragraphs for three manual pages and
 * into bash case arms for one completion, and sets such pieces into template text. The builders in
 * the unnamed namespace walk the tables and return strings, the four Fillings functions gather
 * these under placeholder names, and Fill puts them into a template. CompletionFillings and Fill
 * report trouble through an error string that they set but never clear, so the caller passes an
 * empty one and looks at it before using the result.
 */
#include "documents.h"

#include <algorithm>
#include <set>
#include <vector>

#include "app/cli/chip_image_options.h"
#include "app/cli/cli_commands.h"
#include "app/cli/image_command.h"
#include "app/cli/settings_option.h"
#include "app/gui/gui_options.h"
#include "roff.h"
#include "unit_options.h"

namespace korvel::docs {

namespace {

using app::cli::CliCommand;
using app::cli::CliGeneralWord;
using app::cli::CliOption;

// The tables' help texts are phrases for --help; a manual page wants them as
// sentences.
std::string Sentence(std::string_view text) {
    std::string out(text);
    // Only an ASCII lower-case first letter is raised, so a text that starts with a digit, a dash
    // or a backtick stays as it is. "erase the chip" becomes "Erase the chip.", while a text
    // ending in a colon gets no full stop, as a list may follow it.
    if (!out.empty() && out.front() >= 'a' && out.front() <= 'z') out.front() -= 'a' - 'A';
    if (!out.empty() && out.back() != '.' && out.back() != ':') out += '.';
    return out;
}

std::string WithValue(std::string_view name, std::string_view value) {
    return value.empty() ? std::string(name) : std::string(name) + " " + std::string(value);
}

// The options of the command table, each once, in the order they first come.
std::vector<const CliOption*> DistinctOptions() {
    std::vector<const CliOption*> options;
    // Options are told apart by address, not by name: one object shared by several commands is
    // listed once, but two objects with the same name both stay. CompletionValueKinds relies on
    // this to find names that clash.
    for (const CliCommand& command : app::cli::Commands())
        for (const CliOption* option : command.options)
            if (std::find(options.begin(), options.end(), option) == options.end())
                options.push_back(option);
    return options;
}

// General words that begin with a dash are left out here and picked up by CliOptions, so between
// them the two lists cover the table without overlap. The same test splits the words in
// CompletionCommands and CompletionTopOptions.
std::string CliCommands() {
    std::string roff;
    for (const CliCommand& command : app::cli::Commands())
        roff += Tagged(Syntax(WithValue(command.name, command.synopsis)), command.help);
    for (const CliGeneralWord& word : app::cli::GeneralWords())
        if (!word.name.starts_with('-'))
            roff += Tagged(Syntax(WithValue(word.name, word.synopsis)), word.help);
    return roff;
}

std::string CliOptions() {
    std::string roff;
    for (const CliOption* option : DistinctOptions()) {
        std::string takenBy;
        // The table holds options per command, so the reverse question, which commands take this
        // option, needs a second walk. It finds at least one, because DistinctOptions took the
        // option from a command in the first place.
        for (const CliCommand& command : app::cli::Commands()) {
            if (std::find(command.options.begin(), command.options.end(), option) ==
                command.options.end())
                continue;
            takenBy += (takenBy.empty() ? "" : ", ") + Syntax(command.name);
        }
        // The .br starts a new output line inside the same tagged paragraph, which keeps the
        // "Taken by" line under its option.
        roff += Tagged(Syntax(WithValue(option->name, option->valueName)), Sentence(option->help)) +
                ".br\n" + Line("Taken by " + takenBy + ".") + "\n";
    }
    for (const CliGeneralWord& word : app::cli::GeneralWords())
        if (word.name.starts_with('-'))
            roff += Tagged(Syntax(WithValue(word.name, word.synopsis)), word.help);
    return roff;
}

std::string WindowOptions() {
    std::string roff;
    for (const app::GuiOptionHelp& option : app::GuiOptionTable())
        roff += Tagged(Syntax(WithValue(option.name, option.value)), Sentence(option.help));
    return roff;
}

std::string SimulatorOptions() {
    std::string roff;
    for (const sim::SimOptionHelp& option : sim::OptionTable()) {
        roff += Tagged(Syntax(WithValue(option.name, option.value)), Sentence(option.help));
        if (option.kinds.empty()) continue;
        // The fault kinds are tagged paragraphs of their own, set one level deeper between .RS and
        // .RE. The two must stay paired, or the options that follow would be indented as well. The
        // note comes after .RE and uses .IP to return to the indent of the option's body.
        roff += ".RS\n";
        for (const sim::FaultKindHelp& kind : option.kinds)
            roff += Tagged(Syntax(kind.syntax), Sentence(kind.help));
        roff += ".RE\n";
        if (!option.note.empty()) roff += ".IP\n" + Line(Text(option.note)) + "\n";
    }
    return roff;
}

// A case pattern of the completion: commands of two words are quoted.
std::string Pattern(std::string_view name) {
    return name.find(' ') == std::string_view::npos ? std::string(name)
                                                    : "\"" + std::string(name) + "\"";
}

// Without a space find gives npos, and substr then returns the whole name, so commands of one word
// need no case of their own.
std::string FirstWord(std::string_view name) {
    return std::string(name.substr(0, name.find(' ')));
}

// What the completion offers for an option's value: a kind its template
// knows (chip, control, port, project, file, words, none).
std::string ValueKind(const CliOption& option, std::string& words) {
    // These four are recognised by the address of the option object and are tested before the
    // value name, so they keep their own kind even if their value is shown as FILE or as a list
    // with bars.
    if (&option == &app::cli::kChipOption) return "chip";
    if (&option == &app::cli::kSetOption) return "control";
    if (&option == &app::cli::kPortOption) return "port";
    if (&option == &app::cli::kProjectOption) return "project";
    if (option.valueName == "FILE") return "file";
    // A value name with bars is a fixed choice: "on|off" is handed back as the words "on off". In
    // the other cases words is left untouched, and the caller takes an empty string to mean that
    // there is no list.
    if (option.valueName.find('|') != std::string_view::npos) {
        words = option.valueName;
        std::replace(words.begin(), words.end(), '|', ' ');
        return "words";
    }
    return "none";
}

std::string CompletionCommands() {
    std::vector<std::string> words;
    // Commands of two words that share their first word add it once; the second words come from
    // CompletionGroups.
    for (const CliCommand& command : app::cli::Commands())
        if (std::find(words.begin(), words.end(), FirstWord(command.name)) == words.end())
            words.push_back(FirstWord(command.name));
    for (const CliGeneralWord& word : app::cli::GeneralWords())
        if (!word.name.starts_with('-')) words.emplace_back(word.name);
    std::string list;
    for (const std::string& word : words)
        list += (list.empty() ? "" : " ") + word;
    return list;
}

std::string CompletionTopOptions() {
    std::string list = "--help";
    for (const CliGeneralWord& word : app::cli::GeneralWords())
        if (word.name.starts_with('-')) list += " " + std::string(word.name);
    return list;
}

// Builds one case arm per first word of the two-word commands. The commands "unit list" and "unit
// test" would give the arm: unit) parts="list test" ;;. A vector rather than a map keeps groups
// and parts in table order.
std::string CompletionGroups() {
    std::vector<std::pair<std::string, std::string>> groups; // first word, its parts
    for (const CliCommand& command : app::cli::Commands()) {
        const std::size_t space = command.name.find(' ');
        if (space == std::string_view::npos) continue;
        const std::string group(command.name.substr(0, space));
        const std::string part(command.name.substr(space + 1));
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const auto& g) { return g.first == group; });
        if (it == groups.end())
            groups.emplace_back(group, part);
        else
            it->second += " " + part;
    }
    std::string arms;
    for (const auto& [group, parts] : groups)
        arms += "        " + group + ") parts=\"" + parts + "\" ;;\n";
    return arms;
}

std::string CompletionCommandOptions() {
    // Commands with the same options share one arm.
    std::vector<std::pair<std::string, std::string>> arms; // options, patterns
    // Arms are matched by the joined option names, so two commands share an arm only if they list
    // the same names in the same order. A different order costs one more arm but gives the same
    // choice of options.
    for (const CliCommand& command : app::cli::Commands()) {
        std::string options;
        for (const CliOption* option : command.options)
            options += (options.empty() ? "" : " ") + std::string(option->name);
        // A command without options gets no arm here, so the template has to cope with a command
        // that none of the arms match.
        if (options.empty()) continue;
        auto it = std::find_if(arms.begin(), arms.end(),
                               [&](const auto& arm) { return arm.first == options; });
        if (it == arms.end())
            arms.emplace_back(options, Pattern(command.name));
        else
            it->second += " | " + Pattern(command.name);
    }
    std::string text;
    for (const auto& [options, patterns] : arms)
        text += "        " + patterns + ") echo \"" + options + "\" ;;\n";
    return text;
}

// Builds the arms that map an option name to the kind of its value. A case arm sees just the name,
// not the command it was typed after, so options that share a name must also share their kind and
// words. A clash is reported in error but does not stop the walk; with several clashes the last
// one is named.
std::string CompletionValueKinds(std::string& error) {
    std::vector<std::pair<std::string, std::string>> arms; // kind and words, names
    std::set<std::string, std::less<>> named;
    std::map<std::string, std::string, std::less<>> kindOf;
    for (const CliOption* option : DistinctOptions()) {
        if (option->flag) continue;
        std::string words;
        const std::string kind = ValueKind(*option, words);
        // The whole assignment is the key for merging, so two options with fixed choices share an
        // arm only when their words are equal too.
        const std::string assignment =
            "kind=" + kind + (words.empty() ? "" : " values=\"" + words + "\"");
        const std::string name(option->name);
        if (const auto seen = kindOf.find(name); seen != kindOf.end()) {
            if (seen->second != assignment)
                error = "options named " + name + " take different values";
            // The name already stands in an arm, and adding it again would only repeat the
            // pattern.
            continue;
        }
        kindOf[name] = assignment;
        auto it = std::find_if(arms.begin(), arms.end(),
                               [&](const auto& arm) { return arm.first == assignment; });
        if (it == arms.end())
            arms.emplace_back(assignment, name);
        else
            it->second += " | " + name;
    }
    std::string text;
    for (const auto& [assignment, names] : arms)
        text += "        " + names + ") " + assignment + " ;;\n";
    return text;
}

std::string CompletionPositionals() {
    std::string arms;
    for (const CliCommand& command : app::cli::Commands())
        if (command.positional != nullptr)
            arms += "        " + Pattern(command.name) +
                    ") positional=" + std::string(command.positional->name) + " ;;\n";
    return arms;
}

// A block filling stands for its whole line; its last newline is the line's.
std::string Block(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

} // namespace

// The keys here and below must be spelled as in the template, without the @ signs: Fill refuses a
// placeholder without a key as well as a key without a placeholder.
Fillings CliPageFillings() {
    return {{"COMMANDS", Block(CliCommands())}, {"OPTIONS", Block(CliOptions())}};
}

Fillings WindowPageFillings() {
    return {{"OPTIONS", Block(WindowOptions())}};
}

Fillings SimulatorPageFillings() {
    return {{"OPTIONS", Block(SimulatorOptions())}};
}

Fillings CompletionFillings(std::string& error) {
    // The first two are lists on a single line with no newline at the end; the others are built
    // from whole lines and go through Block, so that no blank line is left behind them.
    return {{"COMMANDS", CompletionCommands()},
            {"TOP_OPTIONS", CompletionTopOptions()},
            {"GROUPS", Block(CompletionGroups())},
            {"COMMAND_OPTIONS", Block(CompletionCommandOptions())},
            {"VALUE_KINDS", Block(CompletionValueKinds(error))},
            {"POSITIONALS", Block(CompletionPositionals())}};
}

// Reads the template once from front to back, cutting off what is done. Fillings go straight to
// the output and are not searched, so an @ inside one does no harm.
std::string Fill(std::string_view text, const Fillings& fillings, std::string& error) {
    std::string out;
    std::set<std::string, std::less<>> used;
    while (!text.empty()) {
        const std::size_t open = text.find('@');
        const std::size_t close = open == std::string_view::npos ? open : text.find('@', open + 1);
        // Reached when no @ is left or just a single one: the rest is plain text and is copied
        // whole.
        if (close == std::string_view::npos) {
            out += text;
            break;
        }
        const std::string_view name = text.substr(open + 1, close - open - 1);
        const bool placeholder = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || c == '_';
        });
        if (!placeholder) { // an @ of the text itself
            // Only the text up to the first @ is passed on, because the second may open a real
            // placeholder. In "$@ @DATE@" the first pair encloses a space, so the search goes on
            // behind the first @ and then finds DATE.
            out += text.substr(0, open + 1);
            text.remove_prefix(open + 1);
            continue;
        }
        const auto filling = fillings.find(name);
        if (filling == fillings.end()) {
            error = "no filling for @" + std::string(name) + "@";
            return {};
        }
        out += text.substr(0, open);
        out += filling->second;
        used.insert(filling->first);
        text.remove_prefix(close + 1);
    }
    // A filling that was never used means that table content would be missing from the document,
    // so it counts as an error too. The map is sorted, so the first unused name in that order is
    // reported.
    for (const auto& [name, filling] : fillings)
        if (!used.contains(name)) {
            error = "the template does not use @" + name + "@";
            return {};
        }
    return out;
}

} // namespace korvel::docs
