// korvel-qmt-cli's help and usage errors as a script meets them: the exit
// status and which stream carries what.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "end_to_end/simulator.h"

using korvel::testing::CliRun;
using korvel::testing::RunCli;

namespace {

// Each row compares just the first line of stdout, so the rest of a help text may change freely. A
// command group of two words is asked for in both forms, "project save --help" and "help project
// show".
TEST(CliUsage, HelpGoesToStdoutAndExitsZero) {
    const struct {
        QStringList args;
        const char* first; // the first line of stdout
    } cases[] = {
        {{"image", "--help"},
         "Usage: korvel-qmt-cli image (--chip NAME [--load FILE [--bin-offset ADDR]]"},
        {{"project", "save", "--help"},
         "Usage: korvel-qmt-cli project save --out FILE (--chip NAME --load FILE"},
        {{"help", "project", "show"}, "Usage: korvel-qmt-cli project show FILE"},
        {{"help", "discover"},
         "Usage: korvel-qmt-cli discover [--port P]... [--wait MS] [--summary-json FILE]"},
        {{"--help"}, "Usage: korvel-qmt-cli COMMAND [OPTIONS]"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, 0) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        // value(0) yields an empty string when nothing was printed, so a silent run fails the
        // comparison instead of reading past the end of the list.
        EXPECT_EQ(run.outLines().value(0), c.first) << run.out.toStdString();
    }
}

// The counterpart of asking for help: with no command the message goes to stderr, stdout stays
// empty for a script that reads it, and the status is 2 instead of 0.
TEST(CliUsage, NoArgumentsIsAUsageError) {
    const CliRun run = RunCli({});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.startsWith("korvel-qmt-cli: no command given\n")) << run.err.toStdString();
}

TEST(CliUsage, BadBinOffsetIsAUsageErrorAndNothingIsSaved) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = dir.filePath("app.bin");
    QFile file(bin);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The binary file exists and has content, so the offset is the only thing wrong with the
    // command line below.
    file.write(QByteArray(16, '\x5A'));
    file.close();
    const QString saved = dir.filePath("out.hex");

    // "0xZZ" has the hexadecimal prefix but no hexadecimal digit after it. All other options are
    // complete, including --save, so a run that ignored the offset would leave out.hex behind.
    const CliRun run = RunCli({"image", "--chip", "LKS32MC089R8Qx", "--load", bin, "--bin-offset",
                               "0xZZ", "--save", saved, "--format", "hex"});
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    // The message must name the program, the command, the option and the rejected value in that
    // order, since the check is on the start of stderr; the usage text may follow anywhere after
    // it.
    EXPECT_TRUE(run.err.startsWith("korvel-qmt-cli: image: --bin-offset: '0xZZ'"))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Usage: korvel-qmt-cli image"));
    EXPECT_TRUE(run.out.isEmpty()) << "no information line: nothing was loaded";
    EXPECT_FALSE(QFile::exists(saved));
}

} // namespace

namespace {

// Every fault of the command line is found before a port is opened: exit 2,
// the reason on stderr, and not one request (not even an identify) reaches
// the units.
TEST(CliUsage, FaultsAreFoundBeforeAnyPortIsOpened) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath("requests.jsonl");
    korvel::testing::Simulator sim;
    // One simulator and one log serve all the rows, so the check of the log after the loop covers
    // every run together; a request found there does not tell which row sent it.
    ASSERT_TRUE(sim.start(1, {"--log", log})) << sim.error().toStdString();
    const QString bin = dir.filePath("app.bin");
    QFile file(bin);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\x5A'));
    file.close();
    const QString fifo = dir.filePath("flash.fifo");
    // Opening a FIFO for writing normally blocks until a reader opens the other end, and nobody
    // reads this one. A run that opened it instead of checking the file type first could hang
    // here.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString chip = "LKS32MC088C8Tx";
    // No file is ever created at this path. The rows that name it expect the fault of the option
    // as the reason, so that fault has to be reported ahead of the missing file.
    const QString hex = dir.filePath("app.hex");

    // Each reason is searched for as a part of stderr, so a row may give a fragment such as
    // "Bogus" or a whole sentence. A new row needs a fault that can be found without talking to a
    // unit.
    const struct {
        QStringList args;
        QString reason; // found on stderr
    } cases[] = {
        {{"auto", "--chip", chip, "--chip", "LKS32MC089R8Qx", "--load", bin},
         "option '--chip' given twice"},
        {{"auto", "--chip", chip, "--load", hex, "--load", bin}, "option '--load' given twice"},
        {{"auto", "--chip", chip, "--load", bin, "--records", "a", "--records", "b"},
         "option '--records' given twice"},
        {{"upgrade", "--firmware", "a.fwr", "--firmware", "b.fwr"},
         "option '--firmware' given twice"},
        {{"auto", "--chip", chip}, "auto: 请加载目标文件！"},
        {{"program", "--chip", chip, "--load", bin, "--set", "CheckBoxSN=1", "--set",
          "SNEdit1=xyz"},
         "\"xyz\" 不是数字！"},
        {{"auto", "--chip", chip, "--load", bin, "--set", "Bogus=1"}, "Bogus"},
        {{"read-flash", "--chip", chip, "--save", fifo, "--format", "bin"},
         "read-flash: --save " + fifo + ": it is not a regular file"},
        {{"read-flash", "--chip", chip, "--save", dir.path(), "--format", "bin"}, "it is a folder"},
        {{"auto", "--chip", chip, "--load", hex, "--bin-offset", "0x100"},
         "--bin-offset places binary files (.bin)"},
        {{"auto", "--chip", chip, "--load", bin, "--expect-units", "9"},
         "--expect-units: '9' is not a number of units from 1 to 8"},
        {{"auto", "--chip", chip, "--load", bin, "--summary-json", dir.filePath("no/s.json")},
         "does not exist"},
        {{"auto", "--chip", "NoSuchChip", "--load", bin}, "no chip model named \"NoSuchChip\""},
        {{"auto", "--chip", chip, "--load", dir.filePath("missing.hex")}, "missing.hex"},
        {{"auto", "--chip", chip, "--load", bin, "--wait", "soon"}, "--wait needs"},
        {{"offline", "--load", bin}, "offline: --chip or --project is required"},
    };
    for (const auto& c : cases) {
        const QString shown = c.args.join(' ');
        // The port of the running unit is added to every row, so a command that got past its
        // checks would have a real unit to reach, and its requests would show up in the log.
        const CliRun run = RunCli(c.args + QStringList{"--port", sim.allUnits()});
        EXPECT_EQ(run.exitCode, 2) << shown.toStdString() << "\n" << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.reason)) << shown.toStdString() << "\n"
                                                << run.err.toStdString();
        EXPECT_FALSE(run.out.contains("查找设备")) << shown.toStdString();
    }
    QFile requests(log);
    // A log that was never created and one that is empty both count as no request. The streamed
    // part is evaluated only when the check fails, so the file is opened and read just to show
    // what was sent.
    EXPECT_TRUE(!requests.exists() || requests.size() == 0)
        << "requests reached the unit: "
        << (requests.open(QIODevice::ReadOnly) ? requests.readAll().toStdString() : std::string());
}

TEST(CliUsage, CommandGroupsHaveTheirUsage) {
    // "project" is a group and not a command by itself, so its help shows the usage of the
    // commands under it, with "project save" first.
    const CliRun help = RunCli({"help", "project"});
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith("Usage: korvel-qmt-cli project save"))
        << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("Usage: korvel-qmt-cli project show FILE"));

    const CliRun helpHelp = RunCli({"help", "help"});
    EXPECT_EQ(helpHelp.exitCode, 0);
    EXPECT_TRUE(helpHelp.out.startsWith("Usage: korvel-qmt-cli COMMAND [OPTIONS]"));

    // The bare group is an error, not a request for help: the same two usages appear, but on
    // stderr after the reason, and the status is 2.
    const CliRun bare = RunCli({"project"});
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_TRUE(bare.err.startsWith("korvel-qmt-cli: 'project' needs a command after it"))
        << bare.err.toStdString();
    EXPECT_TRUE(bare.err.contains("Usage: korvel-qmt-cli project save"));
    EXPECT_TRUE(bare.err.contains("Usage: korvel-qmt-cli project show FILE"));
}

} // namespace
