// korvel-qmt-cli's operation commands against simulated units.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "end_to_end/simulator.h"

using korvel::testing::CliRun;
using korvel::testing::Matching;
using korvel::testing::RunCli;
using korvel::testing::Simulator;
using korvel::testing::Summary;

namespace {

// The expected read-flash size below, 32 KiB, belongs to this chip, so changing the name means
// changing that number as well.
const QString kChip = "LKS32MC088C6Qx";

// Writes a two-record Intel HEX file and returns its path, or an empty string if the file cannot
// be opened, which callers must check. The first record puts four bytes, 01 02 03 04, at address
// 0x0010. Its checksum E2 brings the record's byte sum to zero modulo 256: 04+10+01+02+03+04 is
// 0x1E, and 0x1E + 0xE2 = 0x100. Changing a data byte means recomputing it. The file is closed,
// and so flushed, when the function returns.
QString WriteSmallHex(const QTemporaryDir& dir) {
    const QString path = dir.filePath("small.hex");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(":0400100001020304E2\n:00000001FF\n");
    return path;
}

TEST(CliOperations, BlankCheckOnTwoUnitsEndsWellOnBoth) {
    Simulator sim;
    ASSERT_TRUE(sim.start(2)) << sim.error().toStdString();
    // A single --port argument covers both units; the summary then has one line per channel, in
    // channel order.
    const CliRun run = RunCli({"blank-check", "--chip", kChip, "--port", sim.allUnits()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(Summary(run), (QStringList{"Channel 1: OK", "Channel 2: OK"}))
        << run.out.toStdString();
    EXPECT_EQ(Matching(run.outLines(), "Channel \\d: 芯片为空！$").size(), 2);
}

TEST(CliOperations, AutoProgramsAndVerifiesALoadedFile) {
    Simulator sim;
    ASSERT_TRUE(sim.start(1)) << sim.error().toStdString();
    QTemporaryDir dir;
    const QString hex = WriteSmallHex(dir);
    ASSERT_FALSE(hex.isEmpty());
    const CliRun run = RunCli({"auto", "--chip", kChip, "--load", hex, "--port", sim.allUnits()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(Summary(run), QStringList{"Channel 1: OK"}) << run.out.toStdString();
    EXPECT_EQ(Matching(run.outLines(), "Channel 1: Main Flash数据校验成功！$").size(), 1);

    // What was programmed reads back; the address's low four bits are cleared.
    const CliRun read = RunCli({"read-address", "--chip", kChip, "--address", "0x13", "--length",
                                "16", "--port", sim.allUnits()});
    EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
    // The request for 0x13 starts at 0x10, where the file's four bytes lie. The fifth byte, at
    // 0x14, is not in the file and reads as the erased value ff. The pattern has no end anchor, so
    // the rest of the row is not checked.
    EXPECT_EQ(Matching(read.outLines(), "^0x00000010 : 01 02 03 04 ff").size(), 1)
        << read.out.toStdString();
}

TEST(CliOperations, OneFailingUnitFailsTheRun) {
    Simulator sim;
    // The fault applies to unit 1 alone. Unit 2 must still end OK, and one failed channel is
    // enough to turn the exit code to 1.
    ASSERT_TRUE(sim.start(2, {"--fault", "1:not-blank"})) << sim.error().toStdString();
    const CliRun run = RunCli(
        {"blank-check", "--chip", kChip, "--set", "ChkBoxBlkEr=1", "--port", sim.allUnits()});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_EQ(Summary(run), (QStringList{"Channel 1: FAILED: 芯片不为空！", "Channel 2: OK"}))
        << run.out.toStdString();
}

// Nobody is there to answer the difference box: it is answered "Abort" and
// its text printed.
TEST(CliOperations, VerificationDifferenceIsAbortedAndFails) {
    Simulator sim;
    // Address 0x12 holds the third byte of the small file, 0x03. The simulated chip gives back its
    // complement there, 0xfc, and these are the two values in the expected box text. A different
    // address or file content changes both.
    ASSERT_TRUE(sim.start(1, {"--fault", "1:bad-byte:0x12"})) << sim.error().toStdString();
    QTemporaryDir dir;
    const QString hex = WriteSmallHex(dir);
    ASSERT_FALSE(hex.isEmpty());
    const CliRun run = RunCli({"auto", "--chip", kChip, "--load", hex, "--port", sim.allUnits()});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_EQ(Summary(run), QStringList{"Channel 1: FAILED: 数据校验错误！"})
        << run.out.toStdString();
    EXPECT_TRUE(
        (run.out + run.err)
            .contains("Buffer Address 0x00000012 = 0x03, Chip = 0xfc (1 of the block's 4096 "
                      "bytes differ); the chip fails verification. [Abort]"))
        << run.out.toStdString() << run.err.toStdString();
}

// The unit goes silent at request 0x93, the one a blank check sends. The wait of 200 ms runs out
// before the program's own timeout line for the chip appears, so the verdict is TIMED OUT, not
// FAILED with a message. The exit code is 1, the same as for a failed chip.
TEST(CliOperations, UnitStillBusyAfterTheWaitIsTimedOut) {
    Simulator sim;
    ASSERT_TRUE(sim.start(1, {"--fault", "1:silent-from:0x93"})) << sim.error().toStdString();
    const CliRun run =
        RunCli({"blank-check", "--chip", kChip, "--wait", "200", "--port", sim.allUnits()});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_EQ(Summary(run), QStringList{"Channel 1: TIMED OUT"}) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains("blank-check: still busy after 200 ms: channel 1"))
        << run.err.toStdString();
}

TEST(CliOperations, NoUnitExitsThree) {
    QTemporaryDir empty;
    // The directory is empty, so the pattern matches no port. That gives exit code 3 and no
    // summary line, distinct from 1 for a failed unit and 2 for a refused command line.
    const CliRun run = RunCli({"blank-check", "--chip", kChip, "--port", empty.path() + "/*"});
    EXPECT_EQ(run.exitCode, 3) << run.err.toStdString();
    EXPECT_TRUE(Summary(run).isEmpty());
}

// Refused before any port is opened: the simulated unit sees no request.
TEST(CliOperations, RefusalsExitTwoAndNameTheReason) {
    // A working unit is present, so exit code 2 can only come from the arguments and not from a
    // missing unit.
    Simulator sim;
    ASSERT_TRUE(sim.start(1)) << sim.error().toStdString();
    QTemporaryDir dir;
    struct Case {
        QStringList args;
        QString err;
    };
    // Each err is looked for as a substring of stderr, so a case needs only the part that names
    // the reason. For the missing file and the bad serial number that is just the offending value.
    // 100 is refused because it lies below the range's lower end of 300.
    const QList<Case> cases{
        {{"--set", "NoSuch=1"}, "blank-check: --set: no settings control named \"NoSuch\""},
        {{"--set", "SpinEditIn=100"}, "SpinEditIn takes an integer from 300 to 1500, not \"100\""},
        {{"--set", "ChkBoxBlkEr"}, "--set 'ChkBoxBlkEr' is not CONTROL=VALUE"},
        {{"--load", dir.filePath("missing.hex")}, "missing.hex"},
        {{"--set", "SNEdit1=xyz", "--set", "CheckBoxSN=1"}, "xyz"},
    };
    for (const Case& c : cases) {
        const CliRun run =
            RunCli(QStringList{"blank-check", "--chip", kChip, "--port", sim.allUnits()} + c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
        EXPECT_TRUE(Summary(run).isEmpty());
    }
}

TEST(CliOperations, UnmetPreconditionExitsTwoWithItsMessage) {
    Simulator sim;
    ASSERT_TRUE(sim.start(1)) << sim.error().toStdString();
    // No --load is given, so there is nothing to program. The command line itself is well formed,
    // and the refusal carries the panel's own message.
    const CliRun run = RunCli({"program", "--chip", kChip, "--port", sim.allUnits()});
    EXPECT_EQ(run.exitCode, 2) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains("请加载目标文件！")) << run.err.toStdString();
    EXPECT_TRUE(Summary(run).isEmpty());
}

TEST(CliOperations, ReadFlashSavesTheImage) {
    Simulator sim;
    ASSERT_TRUE(sim.start(1)) << sim.error().toStdString();
    QTemporaryDir dir;
    const QString saved = dir.filePath("read.bin");
    const CliRun run = RunCli({"read-flash", "--chip", kChip, "--save", saved, "--format", "bin",
                               "--port", sim.allUnits()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(Summary(run), QStringList{"Channel 1: OK"}) << run.out.toStdString();
    // QFile::size() gives 0 for a file that does not exist, so this also fails if nothing was
    // saved. The bin format holds just the flash bytes, which makes the file length equal the
    // flash size.
    EXPECT_EQ(QFile(saved).size(), 32 * 1024);
}

TEST(CliOperations, SettingsListsEveryControlWithItsDefault) {
    // Needs neither a chip nor a port. The lines are tab-separated: name, allowed values, default,
    // then a further column that the patterns leave open. The dots and the bar are escaped because
    // they are regular expression operators; an unescaped bar would split the pattern into two
    // alternatives and match unrelated lines.
    const CliRun run = RunCli({"settings"});
    EXPECT_EQ(run.exitCode, 0);
    const QStringList lines = run.outLines();
    EXPECT_EQ(Matching(lines, "^SpinEditVddTim\t100\\.\\.2000\t100\t").size(), 1)
        << run.out.toStdString();
    EXPECT_EQ(Matching(lines, "^ChkBoxVDD\t0\\|1\t1\t").size(), 1);
    EXPECT_EQ(Matching(lines, "^SNEdit1\ttext\t0x00000000\t").size(), 1);
    EXPECT_EQ(Matching(lines, "^RadioGrpRST\t0\\.\\.2\t0\t").size(), 1);
}

} // namespace
