/*
 * Checks the command line at two levels. ParseCommandLine is called directly with argument lists
 * and the table from Commands(), and its result is read for the command, the option values, the
 * error text and the help flag. RunCli goes through RunWith, which captures both streams, so the
 * exit status and the split between normal output and errors are checked together. The argument
 * lists begin at the command, without a program name.
 */
#include "app/cli/cli_arguments.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/cli/cli_commands.h"

using namespace korvel::app::cli;

namespace {

TEST(CliArguments, ReadsCommandsAndTheirOptions) {
    const struct {
        std::vector<std::string> args;
        std::string command;
        std::vector<std::string> ports;
        std::string wait;
    } cases[] = {
        {{"ports"}, "ports", {}, ""},
        {{"ports", "--port", "/tmp/u/*", "--port=/dev/ttyS1"},
         "ports",
         {"/tmp/u/*", "/dev/ttyS1"},
         ""},
        {{"discover", "--wait", "300", "--port", "a"}, "discover", {"a"}, "300"},
        {{"discover", "--wait=10", "--wait=20"}, "discover", {}, "20"},
        {{"discover", "--port="}, "discover", {""}, ""},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseCommandLine(c.args, Commands());
        ASSERT_TRUE(parsed.error.empty()) << c.args.front() << ": " << parsed.error;
        // Fatal, because the next check reads through the pointer.
        ASSERT_NE(parsed.command, nullptr);
        EXPECT_EQ(parsed.command->name, c.command);
        // Both spellings, "--port X" and "--port=X", feed one list in the order given. "--port="
        // counts as one empty value, not as an absent option.
        EXPECT_EQ(parsed.arguments.all("--port"), c.ports);
        // The last occurrence wins, so --wait=10 --wait=20 gives "20"; an absent option gives an
        // empty string.
        EXPECT_EQ(parsed.arguments.last("--wait"), c.wait);
    }
}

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
    };
    for (const auto& c : cases) {
        const auto parsed = ParseCommandLine(c.args, Commands());
        // The whole text is compared, so a changed wording fails here. An option is judged by its
        // command: --wait is accepted for discover but unknown for ports.
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_FALSE(parsed.helpWanted);
    }
}

TEST(CliArguments, HelpWinsOverEverythingElse) {
    // "flash" alone is an unknown command, yet with -h behind it the parser must still ask for
    // help.
    const std::vector<std::vector<std::string>> cases = {
        {"help"}, {"--help"}, {"-h"}, {"discover", "--help"}, {"flash", "-h"}};
    for (const auto& args : cases)
        EXPECT_TRUE(ParseCommandLine(args, Commands()).helpWanted);
}

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

CliRun RunWith(std::vector<std::string> args) {
    std::ostringstream out, err;
    CliIo io{out, err};
    const int status = RunCli(args, io);
    return {status, out.str(), err.str()};
}

TEST(Cli, HelpExplainsEveryCommandAndOption) {
    const CliRun run = RunWith({"help"});
    EXPECT_EQ(run.status, kExitOk);
    EXPECT_TRUE(run.err.empty());
    for (const CliCommand& command : Commands()) {
        // The spaces around the name keep a mention inside a longer word from counting as the
        // command's own entry.
        EXPECT_NE(run.out.find("  " + std::string(command.name) + " "), std::string::npos)
            << command.name;
        for (const CliOption* option : command.options)
            EXPECT_NE(
                run.out.find(std::string(option->name) + " " + std::string(option->valueName)),
                std::string::npos)
                << option->name;
    }
    EXPECT_NE(run.out.find("KORVEL_PORTS"), std::string::npos);
}

TEST(Cli, UsageErrorsGoToStderrWithTheUsageAndExitTwo) {
    // The first three rows fail on the words themselves. The last four give --wait a value that is
    // present but unusable: a word, a negative number, 600001, and digits with a letter behind
    // them.
    const std::vector<std::vector<std::string>> cases = {{},
                                                         {"flash"},
                                                         {"ports", "--bogus"},
                                                         {"discover", "--wait", "soon"},
                                                         {"discover", "--wait", "-1"},
                                                         {"discover", "--wait", "600001"},
                                                         {"discover", "--wait", "5x"}};
    for (const auto& args : cases) {
        const CliRun run = RunWith(args);
        EXPECT_EQ(run.status, kExitUsage);
        EXPECT_TRUE(run.out.empty());
        EXPECT_TRUE(run.err.starts_with("korvel-qmt-cli: ")) << run.err;
        EXPECT_NE(run.err.find("Usage: korvel-qmt-cli"), std::string::npos);
    }
}

} // namespace
