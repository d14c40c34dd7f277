/*
 * Tests the command line at two levels. The CliArguments tests hand argument vectors to
 * ParseCommandLine together with the Commands() table and look at the parsed result; the Cli tests
 * run RunCli on string streams through RunWith and look at exit status, stdout and stderr. The
 * help tests walk Commands() itself, so a command added to that table is checked without a new
 * case here. Message texts are spelled out in the case tables, so rewording one in the program
 * means changing it here too.
 */
#include "app/cli/cli_arguments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/cli/cli_commands.h"
#include "app/cli/store_options.h"

using namespace korvel::app::cli;

namespace {

TEST(CliArguments, ReadsCommandsAndTheirOptions) {
    const struct {
        std::vector<std::string> args;
        std::string command;
        std::vector<std::string> ports;
        // Empty means --wait was not typed, as last() has to return an empty string for an absent
        // option.
        std::string wait;
    } cases[] = {
        {{"ports"}, "ports", {}, ""},
        {{"ports", "--port", "/tmp/u/*", "--port=/dev/ttyS1"},
         "ports",
         {"/tmp/u/*", "/dev/ttyS1"},
         ""},
        {{"discover", "--wait", "300", "--port", "a"}, "discover", {"a"}, "300"},
        {{"discover", "--wait=10"}, "discover", {}, "10"},
        {{"discover", "--port="}, "discover", {""}, ""},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseCommandLine(c.args, Commands());
        // The label calls args.front(), so a case with an empty argument vector must not be added
        // to this table.
        ASSERT_TRUE(parsed.error.empty()) << c.args.front() << ": " << parsed.error;
        ASSERT_NE(parsed.command, nullptr);
        EXPECT_EQ(parsed.command->name, c.command);
        EXPECT_EQ(parsed.arguments.all("--port"), c.ports);
        EXPECT_EQ(parsed.arguments.last("--wait"), c.wait);
    }
}

// Pins the wording of each parse error. Without a command in front, "--port x" is reported as a
// plain unknown option; once the command is known, the message adds "for 'ports'". "project" on
// its own is asked for a second word, while "project list" is looked up as one two-word name.
TEST(CliArguments, UsageErrorsNameTheFault) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{}, "no command given"},
        {{"flash"}, "unknown command 'flash'"},
        {{"--port", "x"}, "unknown option '--port'"},
        {{"ports", "--wait", "5"}, "unknown option '--wait' for 'ports'"},
        {{"discover", "--bogus"}, "unknown option '--bogus' for 'discover'"},
        {{"discover", "--wait"}, "option '--wait' needs a value MS"},
        {{"ports", "extra"}, "unexpected argument 'extra'"},
        // One value each: the second is a fault, not a new choice.
        {{"discover", "--wait=10", "--wait=20"},
         "option '--wait' given twice ('10' and '20'); it takes one value"},
        {{"auto", "--chip", "A", "--chip", "B"},
         "option '--chip' given twice ('A' and 'B'); it takes one value"},
        {{"auto", "--load", "a.hex", "--load", "b.bin"},
         "option '--load' given twice ('a.hex' and 'b.bin'); it takes one value"},
        {{"auto", "--records", "a", "--records=b"},
         "option '--records' given twice ('a' and 'b'); it takes one value"},
        // A password typed in a value is not echoed back.
        {{"auto", "--records", "postgresql://u:S3cr3t@db/k", "--records", "b"},
         "option '--records' given twice ('postgresql://u@db/k' and 'b'); it takes one value"},
        {{"ports", "host=db password=S3cr3t"}, "unexpected argument 'host=db password=***'"},
        {{"project"}, "'project' needs a command after it"},
        {{"project", "list"}, "unknown command 'project list'"},
        {{"--version", "auto"}, "unexpected argument 'auto' after --version"},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseCommandLine(c.args, Commands());
        EXPECT_EQ(parsed.error, c.error);
        // An error and a wish for help exclude each other; with both set, a caller could not tell
        // which one to act on.
        EXPECT_FALSE(parsed.helpWanted);
    }
    // The repeatable ones keep every value.
    const auto parsed = ParseCommandLine(
        std::vector<std::string>{"auto", "--set", "A=1", "--set", "B=2", "--port", "x", "--port",
                                 "y", "--load-more", "m", "--load-more", "n"},
        Commands());
    EXPECT_TRUE(parsed.error.empty()) << parsed.error;
    // Values come back in the order typed. The repeated --port in the same line only has to parse
    // here; its values are compared in the first test.
    EXPECT_EQ(parsed.arguments.all("--set"), (std::vector<std::string>{"A=1", "B=2"}));
    EXPECT_EQ(parsed.arguments.all("--load-more"), (std::vector<std::string>{"m", "n"}));
}

// A help switch is honoured even where the rest would be a usage error: "image --bogus -h" holds
// an unknown option, and in "discover --port x --wait -h" the -h stands where the value of --wait
// belongs, yet is read as help. The topic may come before or after the switch. "flash -h" names no
// command and falls back to the general usage.
TEST(CliArguments, HelpWinsOverEverythingElse) {
    // The command whose help is wanted; empty for the general usage.
    const struct {
        std::vector<std::string> args;
        std::string topic;
    } cases[] = {
        {{"help"}, ""},
        {{"--help"}, ""},
        {{"-h"}, ""},
        {{"flash", "-h"}, ""},
        {{"--port", "x", "--help"}, ""},
        {{"help", "--help"}, ""},
        {{"help", "help"}, ""},
        {{"discover", "--help"}, "discover"},
        {{"discover", "--port", "x", "--wait", "-h"}, "discover"},
        {{"image", "--chip", "--help"}, "image"},
        {{"image", "--bogus", "-h"}, "image"},
        {{"chips", "-h"}, "chips"},
        {{"help", "image"}, "image"},
        {{"help", "ports", "--help"}, "ports"},
        {{"--help", "ports"}, "ports"},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseCommandLine(c.args, Commands());
        const std::string where = c.args.front() + " ... " + c.args.back();
        EXPECT_TRUE(parsed.helpWanted) << where;
        EXPECT_TRUE(parsed.error.empty()) << where << ": " << parsed.error;
        // A null command stands for the general usage, so it is compared as an empty topic and not
        // dereferenced.
        EXPECT_EQ(parsed.command != nullptr ? std::string(parsed.command->name) : "", c.topic)
            << where;
    }
}

// The word after "help" has to be a command: "help flash" is an error, although "flash -h" in the
// test above gives the general help. In "help ports extra" the command is already known when the
// fault is met, so it stays set beside the error and its usage can be shown.
TEST(CliArguments, HelpForWhatIsNoCommandIsAUsageError) {
    const struct {
        std::vector<std::string> args;
        std::string error;
        std::string command; // whose usage goes with the error
    } cases[] = {
        {{"help", "flash"}, "unknown command 'flash'", ""},
        {{"help", "--port"}, "unknown option '--port'", ""},
        {{"help", "ports", "extra"}, "unexpected argument 'extra'", "ports"},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseCommandLine(c.args, Commands());
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_FALSE(parsed.helpWanted);
        EXPECT_EQ(parsed.command != nullptr ? std::string(parsed.command->name) : "", c.command);
    }
}

// What one RunCli call leaves behind. The texts are copies, so they outlive the streams they were
// written to.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// Runs a whole command line inside the test process. The arguments start with the command, without
// a program name. Fresh streams for each call keep the outputs of two runs apart, so they can be
// compared with each other.
CliRun RunWith(std::vector<std::string> args) {
    std::ostringstream out, err;
    CliIo io{out, err};
    const int status = RunCli(args, io);
    return {status, out.str(), err.str()};
}

// The text with every run of spaces and line breaks made one space.
std::string Collapsed(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\n';
        // A space is added only after a character that is not one, so leading blanks vanish and a
        // run shrinks to one: "  a \n  b " becomes "a b ", and the line after the loop takes off
        // the last space. Tabs are left as they are.
        if (!space)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// "NAME SYNOPSIS", as a command is shown in the usage texts.
std::string NameAndSynopsis(const CliCommand& command) {
    std::string line(command.name);
    // Without a synopsis the result is the bare name with no trailing space, which keeps it
    // comparable with Collapsed text.
    if (!command.synopsis.empty()) line += " " + std::string(command.synopsis);
    return line;
}

// "--db URL", or a flag on a line of its own ("  --csv").
bool Mentions(const std::string& text, const CliOption& option) {
    // The character after the name guards against longer names: a space must follow "--load", so
    // "--load-more" does not count as a mention of it. A flag has to end its line. This needs the
    // raw text, since Collapsed would remove the line break.
    const std::string shown = option.flag
                                  ? std::string(option.name) + "\n"
                                  : std::string(option.name) + " " + std::string(option.valueName);
    return text.find(shown) != std::string::npos;
}

TEST(Cli, HelpExplainsEveryCommandAndOption) {
    const CliRun run = RunWith({"help"});
    EXPECT_EQ(run.status, kExitOk);
    EXPECT_TRUE(run.err.empty());
    for (const CliCommand& command : Commands()) {
        // The spaces on both sides make the entry match as whole words. Collapsed strips the ends
        // of the text, so an entry standing at the very start or end would not be found.
        EXPECT_NE(Collapsed(run.out).find(" " + NameAndSynopsis(command) + " "), std::string::npos)
            << command.name;
        for (const CliOption* option : command.options)
            EXPECT_TRUE(Mentions(run.out, *option)) << option->name;
    }
    EXPECT_NE(run.out.find("KORVEL_PORTS"), std::string::npos);
    // Every exit status a script can meet, signals included.
    const std::string text = Collapsed(run.out);
    const auto exit = text.find("Exit status: 0 done");
    // With npos as the start position the searches below would each fail, so the test stops here
    // with the one real cause.
    ASSERT_NE(exit, std::string::npos);
    // Each search starts at the "Exit status" heading, so a mention earlier in the help does not
    // count. The order of the entries among themselves is not checked.
    for (const char* status : {"; 1 ", "; 2 usage error", "; 3 no unit found", "--expect-units",
                               "130 SIGINT", "143 SIGTERM"})
        EXPECT_NE(text.find(status, exit), std::string::npos) << status;
}

// The three ways to ask for a command's help must print the same text. That text has to describe
// the command's own options and no option that belongs only to others.
TEST(Cli, EachCommandHasHelpOfItsOwn) {
    for (const CliCommand& command : Commands()) {
        const std::string name(command.name);
        const CliRun run = RunWith({name, "--help"});
        EXPECT_EQ(run.status, kExitOk) << name;
        EXPECT_TRUE(run.err.empty()) << name;
        EXPECT_EQ(RunWith({name, "-h"}).out, run.out) << name;
        EXPECT_EQ(RunWith({"help", name}).out, run.out) << name;

        // The synopsis first, however it is wrapped, then what the command does.
        const std::string head = run.out.substr(0, run.out.find("\n\n"));
        // The head runs up to the first blank line. Collapsed undoes the wrapping, so a long
        // synopsis may break anywhere between words.
        EXPECT_EQ(Collapsed(head), "Usage: korvel-qmt-cli " + NameAndSynopsis(command)) << run.out;
        EXPECT_NE(Collapsed(run.out).find(Collapsed(std::string(command.help))), std::string::npos)
            << name;
        for (const CliCommand& other : Commands()) {
            for (const CliOption* option : other.options) {
                // Options are compared by address. Commands that share an option must therefore
                // point to the same CliOption object; an equal copy would count as foreign and
                // fail the check below when its name appears in the help.
                const bool own = std::find(command.options.begin(), command.options.end(),
                                           option) != command.options.end();
                EXPECT_EQ(Mentions(run.out, *option), own) << name << " " << option->name;
                if (!own) continue;
                EXPECT_NE(Collapsed(run.out).find(Collapsed(std::string(option->help))),
                          std::string::npos)
                    << name << " " << option->name;
            }
        }
        EXPECT_EQ(run.out.find("Commands:"), std::string::npos) << name;
    }
}

// A variable that stands in for an option is explained in the general help
// and in the help of each command that takes the option, and only there.
TEST(Cli, HelpNamesTheVariablesOfItsOptions) {
    const struct {
        std::string variable;
        // A reference, not a copy: the search below compares &v.option with the pointers in
        // command.options, and a copy would have an address that is found in no command.
        const CliOption& option;
    } variables[] = {{"KORVEL_PORTS", kPortOption}, {"KORVEL_DB", kDbOption}};
    const std::string general = RunWith({"help"}).out;
    const auto environment = general.find("\nEnvironment:\n");
    ASSERT_NE(environment, std::string::npos);
    for (const auto& v : variables) {
        // The name must stand alone on a line indented by two spaces, after the Environment
        // heading; a mention inside a sentence does not count.
        EXPECT_NE(general.find("\n  " + v.variable + "\n", environment), std::string::npos)
            << v.variable;
        for (const CliCommand& command : Commands()) {
            const bool takes = std::find(command.options.begin(), command.options.end(),
                                         &v.option) != command.options.end();
            const std::string help = RunWith({std::string(command.name), "--help"}).out;
            EXPECT_EQ(help.find("\n  " + v.variable + "\n") != std::string::npos, takes)
                << command.name << " " << v.variable;
        }
    }
}

// The expected message is a prefix, so one --wait case pins the full range text and the others
// just its beginning. 600001 is one past the upper limit, and "5x" shows that trailing characters
// are not ignored.
TEST(Cli, UsageErrorsGoToStderrWithTheUsageAndExitTwo) {
    // The first line of stderr, and the command whose usage follows it
    // (empty: the general usage).
    const struct {
        std::vector<std::string> args;
        std::string message;
        std::string usage;
    } cases[] = {
        {{}, "no command given", ""},
        {{"flash"}, "unknown command 'flash'", ""},
        {{"help", "flash"}, "unknown command 'flash'", ""},
        {{"ports", "--bogus"}, "unknown option '--bogus' for 'ports'", "ports"},
        {{"discover", "--wait", "soon"},
         "discover: --wait needs a number of milliseconds from 0 to 600000",
         "discover"},
        {{"discover", "--wait", "-1"}, "discover: --wait needs", "discover"},
        {{"discover", "--wait", "600001"}, "discover: --wait needs", "discover"},
        {{"discover", "--wait", "5x"}, "discover: --wait needs", "discover"},
        {{"image", "--load", "a.hex"}, "image: --chip or --project is required", "image"},
        {{"image", "--chip", "X", "--bin-offset", "0x100"},
         "image: --bin-offset belongs to --load or --load-more",
         "image"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunWith(c.args);
        EXPECT_EQ(run.status, kExitUsage) << c.message;
        EXPECT_TRUE(run.out.empty());
        EXPECT_TRUE(run.err.starts_with("korvel-qmt-cli: " + c.message)) << run.err;
        const std::string usage =
            c.usage.empty() ? "Usage: korvel-qmt-cli COMMAND" : "Usage: korvel-qmt-cli " + c.usage;
        // A blank line must separate the message from the usage. "Commands:" occurs only in the
        // general usage, which tells the two kinds apart in the next check.
        EXPECT_NE(run.err.find("\n\n" + usage), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Commands:") != std::string::npos, c.usage.empty()) << run.err;
    }
}

// A load address the load-address dialog could not read is refused before
// anything is loaded; one it reads goes on to the load (here of a missing
// file, which is refused with 1).
TEST(Cli, BinOffsetIsCheckedBeforeLoading) {
    // "0x100000000" is the first value that no longer fits in 32 bits. "12ab" is refused because
    // hex digits need a prefix, "0x" or "$", while "4096" passes without one.
    const struct {
        std::string offset;
        int status;
    } cases[] = {
        {"0xZZ", kExitUsage},        {"", kExitUsage},  {"0x", kExitUsage}, {"12ab", kExitUsage},
        {"0x100000000", kExitUsage}, {"0x08000000", 1}, {"$100", 1},        {"4096", 1},
    };
    // The folder does not exist, so an accepted offset shows itself by status 1 from the failed
    // load, and no image file is needed.
    const std::string missing =
        ::testing::TempDir() + "/no-such-folder-for-cli-tests/application.bin";
    for (const auto& c : cases) {
        const CliRun run = RunWith(
            {"image", "--chip", "LKS32MC089R8Qx", "--load", missing, "--bin-offset", c.offset});
        EXPECT_EQ(run.status, c.status) << "'" << c.offset << "': " << run.err;
        if (c.status == kExitUsage) {
            EXPECT_TRUE(run.err.starts_with("korvel-qmt-cli: image: --bin-offset: '" + c.offset +
                                            "' is not an address"))
                << run.err;
        } else {
            EXPECT_NE(run.err.find("application.bin"), std::string::npos) << run.err;
        }
    }
}

} // namespace
