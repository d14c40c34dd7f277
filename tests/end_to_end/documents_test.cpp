// What is installed beside the programs, made at build time: the manual page
// and the completion of korvel-qmt-cli hold every command and option of its
// command table, and each program tells the build's version.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/cli/cli_commands.h"

namespace {

using korvel::app::cli::CliCommand;
using korvel::app::cli::CliGeneralWord;
using korvel::app::cli::CliOption;
using korvel::app::cli::Commands;
using korvel::app::cli::GeneralWords;
using Words = std::set<std::string>;

// A file that cannot be opened gives the same empty string as an empty file, so callers have to
// check for emptiness before they look for content.
std::string ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// A roff line as it reads: fonts, font macros (.B, .BR, ...) and escapes
// taken out.
std::string Plain(std::string line) {
    if (line.starts_with('.')) {
        // Drops the macro name and the space after it: for ".B --wait" the space is at index 2, so
        // three characters go and "--wait" is left. Without a space, find gives npos, the minimum
        // becomes the last index, and the whole line is erased.
        line.erase(0, std::min(line.find(' '), line.size() - 1) + 1);
        // Quotes only group the arguments of a macro, so they are removed from macro lines alone;
        // in a text line they are part of what the reader sees.
        line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
    }
    for (const auto& [escape, plain] : std::map<std::string, std::string>{
             {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}, {"\\fP", ""}, {"\\&", ""}, {"\\-", "-"}}) {
        // The search goes on behind the inserted text, so a replacement is never scanned again.
        // "\fB\-\-wait\fR MS" becomes "--wait MS": the font escapes vanish and each "\-" turns
        // into "-".
        for (std::size_t at = line.find(escape); at != std::string::npos;
             at = line.find(escape, at + plain.size()))
            line.replace(at, escape.size(), plain);
    }
    return line;
}

// The tags of the tagged paragraphs (.TP) of each section of a page.
std::map<std::string, std::vector<std::string>> TagsBySection(const std::string& page) {
    std::map<std::string, std::vector<std::string>> tags;
    std::string section;
    bool tagNext = false;
    std::size_t start = 0;
    while (start < page.size()) {
        // The last line may lack its newline: find then gives npos, which is cut to the page size,
        // and start moves past the end so that the loop stops.
        const std::size_t end = std::min(page.find('\n', start), page.size());
        const std::string line = page.substr(start, end - start);
        start = end + 1;
        if (line.starts_with(".SH ")) {
            // Headings of two words may be quoted in the source; without the quotes they can be
            // looked up as plain keys such as "EXIT STATUS".
            section = line.substr(4);
            section.erase(std::remove(section.begin(), section.end(), '"'), section.end());
        } else if (tagNext) {
            tags[section].push_back(Plain(line));
        }
        // The flag is set anew on every line, so it holds only for the line directly after the
        // macro. The comparison is exact: a ".TP" with an indent argument would not be recognised
        // and its tag would be missed.
        tagNext = line == ".TP";
    }
    return tags;
}

// Whether a tag starts with `name` as a whole word ("--wait MS", "-h, --help").
bool HasEntry(const std::vector<std::string>& tags, const std::string& name) {
    // The space or comma after the name keeps a longer word from passing for a shorter one:
    // "--save-as" is no entry for "--save". Only the start of a tag counts, so "--help" is not
    // found in "-h, --help".
    return std::any_of(tags.begin(), tags.end(), [&](const std::string& tag) {
        return tag == name || tag.starts_with(name + " ") || tag.starts_with(name + ",");
    });
}

std::string FirstWord(std::string_view name) {
    // Without a space, find gives npos and substr returns the whole name: "project save" gives
    // "project", "discover" stays as it is.
    return std::string(name.substr(0, name.find(' ')));
}

// "bin|hex|srec" as its words.
Words Alternatives(std::string_view text) {
    Words words;
    // Each pass takes the word before the first bar and cuts both off; what remains after the last
    // bar is added below the loop. Text without a bar therefore comes back as a single word.
    for (std::size_t bar = text.find('|'); bar != std::string_view::npos; bar = text.find('|')) {
        words.insert(std::string(text.substr(0, bar)));
        text.remove_prefix(bar + 1);
    }
    words.insert(std::string(text));
    return words;
}

// What bash offers for each line typed so far, with the generated completion
// loaded as bash-completion would load it (without the framework).
std::map<std::string, Words> Complete(const std::vector<std::string>& lines) {
    // The first "$1" is the completion file passed to bash; inside complete_line it is the typed
    // line. read drops a trailing space, so an empty word is added for it: "korvel-qmt-cli project
    // " becomes three words with COMP_CWORD 2, the empty one current and "project" previous. Each
    // answer is echoed as the line, a bar and the offered words.
    std::string script = R"(source "$1"
complete_line() {
    COMP_LINE=$1 COMP_POINT=${#1} COMPREPLY=()
    read -ra COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _korvel_qmt_cli korvel-qmt-cli "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
    echo "$1|${COMPREPLY[*]}"
}
)";
    for (const std::string& line : lines)
        script += "complete_line '" + line + "'\n";
    QProcess bash;
    bash.start("bash", {"-c", QString::fromStdString(script), "bash",
                        KORVEL_DOCUMENTS_DIR "/bash-completion/korvel-qmt-cli"});
    std::map<std::string, Words> offered;
    // If bash does not start or finish in time the map stays empty, and the caller fails at its
    // first lookup.
    if (!bash.waitForFinished(30000)) return offered;
    for (const QString& output : QString::fromUtf8(bash.readAllStandardOutput()).split('\n')) {
        // The last bar separates the typed line from the words. Output without a bar, such as the
        // empty piece after the final newline, is skipped.
        const qsizetype bar = output.lastIndexOf('|');
        if (bar < 0) continue;
        Words words;
        for (const QString& word : output.mid(bar + 1).split(' ', Qt::SkipEmptyParts))
            words.insert(word.toStdString());
        offered[output.left(bar).toStdString()] = words;
    }
    return offered;
}

TEST(Documents, TheCommandLinesPageAndCompletionHoldItsWholeCommandTable) {
    const std::string page = ReadFile(KORVEL_DOCUMENTS_DIR "/man/korvel-qmt-cli.1");
    ASSERT_FALSE(page.empty()) << "no manual page was made";
    // Not const, because operator[] is used for the lookups: a section the page lacks becomes an
    // empty list, so its entries are reported as missing.
    auto tags = TagsBySection(page);

    // Typed lines and what the completion must offer for each, exactly.
    std::map<std::string, Words> expected;
    // This reference is kept while more lines are added to the map; that is valid because
    // inserting into a std::map does not move its existing elements. A container that relocates
    // them would break it.
    Words& firstWords = expected["korvel-qmt-cli "];
    firstWords = {"--help"};
    for (const CliCommand& command : Commands()) {
        const std::string name(command.name);
        EXPECT_TRUE(HasEntry(tags["COMMANDS"], name)) << "no entry for the command " << name;
        firstWords.insert(FirstWord(name));
        // The commands of a group gather under one line: "project save" and "project show" put
        // "save" and "show" into the answer for "korvel-qmt-cli project ".
        if (name.find(' ') != std::string::npos)
            expected["korvel-qmt-cli " + FirstWord(name) + " "].insert(
                name.substr(name.find(' ') + 1));
        Words& options = expected["korvel-qmt-cli " + name + " --"];
        options.insert("--help");
        for (const CliOption* option : command.options) {
            EXPECT_TRUE(HasEntry(tags["OPTIONS"], std::string(option->name)))
                << "no entry for " << option->name << " of " << name;
            options.insert(std::string(option->name));
            // Values from a list are offered from that list.
            if (option->valueName.find('|') != std::string_view::npos)
                expected["korvel-qmt-cli " + name + " " + std::string(option->name) + " "] =
                    Alternatives(option->valueName);
        }
    }
    for (const CliGeneralWord& word : GeneralWords()) {
        const std::string name(word.name);
        EXPECT_TRUE(HasEntry(tags[name.starts_with('-') ? "OPTIONS" : "COMMANDS"], name)) << name;
        firstWords.insert(name);
    }
    EXPECT_TRUE(HasEntry(tags["OPTIONS"], "-h"));
    // The whole list is compared, so a missing, additional or reordered status on the page fails.
    EXPECT_EQ(tags["EXIT STATUS"],
              (std::vector<std::string>{"0", "1", "2", "3", "4", "130", "143"}));
    for (const char* variable : {"KORVEL_PORTS", "KORVEL_DB"})
        EXPECT_TRUE(HasEntry(tags["ENVIRONMENT"], variable)) << variable;

    std::vector<std::string> lines;
    for (const auto& [line, words] : expected)
        lines.push_back(line);
    // All lines go through a single bash process, and the answers are matched by the typed line,
    // not by their position.
    const std::map<std::string, Words> offered = Complete(lines);
    for (const auto& [line, words] : expected) {
        const auto it = offered.find(line);
        ASSERT_NE(it, offered.end()) << "bash did not complete '" << line << "'";
        // The sets must be equal, so a word offered beyond the command table fails just as a
        // missing one does.
        EXPECT_EQ(it->second, words) << "completing '" << line << "'";
    }
}

TEST(Documents, EveryProgramTellsTheBuildsVersionWithoutADisplay) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: a platform set for the test run, such as offscreen, would
    // otherwise hide a program that needs a display to answer these options.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    for (const char* name : {"korvel-qmt", "korvel-qmt-cli", "korvel-unit-sim"}) {
        const QString program = QString::fromUtf8(name);
        for (const QString& option : {QStringLiteral("--version"), QStringLiteral("--help")}) {
            QProcess process;
            process.setProcessEnvironment(env);
            process.start(QStringLiteral(KORVEL_BIN_DIR "/") + program, {option});
            ASSERT_TRUE(process.waitForFinished(30000)) << program.toStdString();
            const QString out = QString::fromUtf8(process.readAllStandardOutput());
            EXPECT_EQ(process.exitCode(), 0)
                << program.toStdString() << " " << option.toStdString();
            EXPECT_TRUE(process.readAllStandardError().isEmpty()) << program.toStdString();
            // The version output is compared whole, name, space, version and one newline; the help
            // only has to mention the option.
            if (option == "--version")
                EXPECT_EQ(out, program + " " KORVEL_PROJECT_VERSION "\n");
            else
                EXPECT_TRUE(out.contains("--version")) << program.toStdString() << " --help";
        }
    }
}

} // namespace
