// What korvel-qmt-cli's operations send, request by request, as the simulated
// units log it, and what they print, line by line.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "end_to_end/simulator.h"

using korvel::testing::CliRun;
using korvel::testing::LoggedRequests;
using korvel::testing::Matching;
using korvel::testing::RunCli;
using korvel::testing::Simulator;
using korvel::testing::Summary;

namespace {

const QString k64KChip = "LKS32MC088C8Tx"; // 64 KiB flash at 0, 1 KiB NVM

// A 64 KiB image without a single 0xFF-only block.
QByteArray Image64K() {
    QByteArray bytes(64 * 1024, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + (i >> 8)) % 0xFF);
    return bytes;
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
}

QStringList Blocks(const QString& command, int count) {
    QStringList out;
    for (int b = 0; b < count; ++b)
        out << QString("%1/0x%2")
                   .arg(command)
                   .arg(b * 4, 4, 16, QChar('0'))
                   .toUpper()
                   .replace("0X", "0x");
    return out;
}

class CliSequences : public ::testing::Test {
protected:
    bool StartUnits(int units, QStringList extra = {}) {
        extra << "--log" << LogPath();
        return sim.start(units, extra);
    }
    QString LogPath() const { return files.filePath("requests.jsonl"); }
    QString ImageFile() { return WriteFile(files, "app.bin", Image64K()); }
    CliRun Run(const QString& command, QStringList more = {}) {
        return RunCli(QStringList{command, "--chip", k64KChip, "--port", sim.allUnits()} + more);
    }

    QTemporaryDir files;
    Simulator sim;
};

TEST_F(CliSequences, AutomaticProgrammingOfABlankChipThenReadsOfWhatItHolds) {
    ASSERT_TRUE(StartUnits(1)) << sim.error().toStdString();
    const CliRun run = Run("auto", {"--load", ImageFile()});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();

    const QStringList expected =
        QStringList{"0x93/0x0005"} + Blocks("0x95", 16) + Blocks("0x9B", 16);
    EXPECT_EQ(LoggedRequests(LogPath(), 1), expected);
    EXPECT_EQ(Matching(run.outLines(), "Channel 1: Main Flash数据校验成功！$").size(), 1);
    EXPECT_EQ(Matching(run.outLines(), "^联机计数器：").join('|'), "联机计数器：1");
    EXPECT_EQ(Summary(run), QStringList{"Channel 1: OK"});

    // The chip holds the image: the listing shows its bytes.
    const CliRun range = Run("read-address", {"--address", "0x1230", "--length", "32"});
    EXPECT_EQ(range.exitCode, 0) << range.err.toStdString();
    const QByteArray image = Image64K();
    QStringList rows;
    for (int row = 0; row < 2; ++row) {
        QString text = QString("0x%1 : ").arg(0x1230 + row * 16, 8, 16, QChar('0'));
        for (int i = 0; i < 16; ++i)
            text += QString("%1 ").arg(static_cast<std::uint8_t>(image[0x1230 + row * 16 + i]), 2,
                                       16, QChar('0'));
        rows << text;
    }
    EXPECT_EQ(Matching(range.outLines(), "^0x0000123"), QStringList{rows[0]});
    EXPECT_EQ(Matching(range.outLines(), "^0x0000124"), QStringList{rows[1]});

    const CliRun id = Run("read-id");
    EXPECT_EQ(id.exitCode, 0) << id.err.toStdString();
    EXPECT_EQ(Matching(id.outLines(), "Channel 1: UID=([0-9a-f]{2} ){12}$").size(), 1)
        << id.out.toStdString();

    const CliRun nvm = Run("read-nvm");
    EXPECT_EQ(nvm.exitCode, 0) << nvm.err.toStdString();
    EXPECT_EQ(
        Matching(nvm.outLines(), "Channel 1: Read Option/NVM Data: (0x[0-9a-f]{4}, )+$").size(), 1)
        << nvm.out.toStdString();
}

// A chip that is not blank is erased first; a protected one is erased with
// the protected text. Both end good.
TEST_F(CliSequences, NotBlankAndProtectedChipsAreErasedFirst) {
    ASSERT_TRUE(StartUnits(2, {"--fault", "1:not-blank", "--fault", "2:protected"}))
        << sim.error().toStdString();
    const CliRun run = Run("auto", {"--load", ImageFile()});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QStringList expected =
        QStringList{"0x93/0x0005", "0x93/0x0003"} + Blocks("0x95", 16) + Blocks("0x9B", 16);
    EXPECT_EQ(LoggedRequests(LogPath(), 1), expected);
    EXPECT_EQ(LoggedRequests(LogPath(), 2), expected);
    const QStringList lines = run.outLines();
    EXPECT_EQ(Matching(lines, "Channel 1: (芯片不为空！|芯片擦除...)$").size(), 2);
    EXPECT_EQ(Matching(lines, "Channel 2: 芯片已保护，擦除芯片...$").size(), 1);
    EXPECT_EQ(Summary(run), (QStringList{"Channel 1: OK", "Channel 2: OK"}));
}

TEST_F(CliSequences, AVerifyDifferenceShowsTheBoxTextAndFails) {
    ASSERT_TRUE(StartUnits(1, {"--fault", "1:bad-byte:0x1234"})) << sim.error().toStdString();
    const CliRun run = Run("auto", {"--load", ImageFile()});
    EXPECT_EQ(run.exitCode, 1);
    const auto image = static_cast<std::uint8_t>(Image64K()[0x1234]);
    const QString box = QString("Chip 1: Buffer Address 0x00001234 = 0x%1, Chip = 0x%2 "
                                "(1 of the block's 4096 bytes differ); the chip fails "
                                "verification. [Abort]")
                            .arg(image, 2, 16, QChar('0'))
                            .arg(static_cast<std::uint8_t>(~image), 2, 16, QChar('0'));
    EXPECT_EQ(run.outLines().filter(box).size(), 1) << run.out.toStdString();
    EXPECT_EQ(Matching(run.outLines(), "Channel 1: 数据校验错误！$").size(), 1);
    EXPECT_EQ(Summary(run), QStringList{"Channel 1: FAILED: 数据校验错误！"});
    // Verification stopped at the block holding the difference.
    EXPECT_EQ(LoggedRequests(LogPath(), 1).filter("0x9B/").size(), 2);
}

TEST_F(CliSequences, ADownloadWithNvmEndsWithOneSuccessLineAndOneRestart) {
    ASSERT_TRUE(StartUnits(1)) << sim.error().toStdString();
    const QString nvm = WriteFile(files, "nvm.bin", QByteArray(1024, '\x5A'));
    const CliRun run =
        Run("download", {"--load", ImageFile(), "--load-nvm", nvm, "--set", "ChkBoxNVM=1"});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(Matching(run.outLines(), "数据下载成功！$").size(), 1);
    const QStringList requests = LoggedRequests(LogPath(), 1);
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.front(), "0x53/0x0000");
    EXPECT_EQ(requests.filter("0x5A/").size(), 1) << "the NVM block";
    // The restart is the last request, sent as the command line ends.
    EXPECT_EQ(requests.filter("0x8A/").size(), 1) << requests.join(' ').toStdString();
    EXPECT_TRUE(requests.back().startsWith("0x8A/"));
}

// NVM data loaded on the command line take part in the job as they do in
// the window: LKS programs and verifies them after the flash, SC writes them
// at the end of the sequence.
TEST_F(CliSequences, LoadedNvmDataAreProgrammedOnEveryFamily) {
    ASSERT_TRUE(StartUnits(1)) << sim.error().toStdString();
    const QString nvm = WriteFile(files, "nvm.bin", QByteArray(512, '\x3C'));
    struct Case {
        const char* chip;
        QStringList nvmRequests;
    };
    const Case cases[] = {
        {"LKS32MC088C8Tx", {"0x99/", "0x9D/"}},
        {"SC32F5264LF1G", {"0x99/"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.chip);
        const qsizetype before = LoggedRequests(LogPath(), 1).size();
        const CliRun run = RunCli(QStringList{"auto", "--chip", k.chip, "--port", sim.allUnits(),
                                              "--load", ImageFile(), "--load-nvm", nvm});
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        const QStringList requests = LoggedRequests(LogPath(), 1).mid(before);
        for (const QString& request : k.nvmRequests)
            EXPECT_FALSE(requests.filter(request).isEmpty())
                << request.toStdString() << " missing from " << requests.join(' ').toStdString();
    }
}

// A unit that stops answering: the chip line after the watchdog's 500 ticks,
// or the programmer line when a download never got its first reply.
TEST_F(CliSequences, SilentUnitsTimeOutWithTheLineOfTheirStep) {
    ASSERT_TRUE(StartUnits(2, {"--fault", "1:silent-from:0x93/5", "--fault", "2:silent-from:0x53"}))
        << sim.error().toStdString();
    const CliRun check = Run("blank-check");
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(Matching(check.outLines(), "^> [0-9:]+ 芯片 1 ：操作超时！$").size(), 1)
        << check.out.toStdString();
    EXPECT_EQ(Summary(check),
              (QStringList{"Channel 1: FAILED: 芯片 1 ：操作超时！", "Channel 2: OK"}));

    // Unit 1 now answers nothing at all, so only unit 2 is found.
    const CliRun download = Run("download", {"--load", ImageFile()});
    EXPECT_EQ(download.exitCode, 1);
    EXPECT_EQ(Matching(download.outLines(), "^> [0-9:]+ 编程器 2 ：操作超时！$").size(), 1)
        << download.out.toStdString();
    EXPECT_EQ(Summary(download), QStringList{"Channel 2: FAILED: 编程器 2 ：操作超时！"});
}

TEST_F(CliSequences, TheSerialNumberSeriesEndsAt0xFFFFFFFFAndNeverWraps) {
    ASSERT_TRUE(StartUnits(2)) << sim.error().toStdString();
    const QStringList serials{"--set", "CheckBoxSN=1",
                              "--set", "ChkBoxPCSN=1",
                              "--set", "GainEdit=2",
                              "--set", "SNEdit1=0xFFFFFFFF",
                              "--db",  "sqlite:" + files.filePath("p.sqlite")};
    const CliRun run = Run("auto", QStringList{"--load", ImageFile()} + serials);
    // One chip takes the last number; the other finds the series exhausted.
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(Summary(run).filter("OK").size(), 1) << run.out.toStdString();
    EXPECT_EQ(Summary(run).filter("exhausted").size(), 1) << run.out.toStdString();
    EXPECT_TRUE(Matching(run.outLines(), "^Next serial number: ").isEmpty());
    // The next run is refused before anything is sent.
    const CliRun next = Run("auto", QStringList{"--load", ImageFile()} + serials);
    EXPECT_EQ(next.exitCode, 2) << next.out.toStdString();
    EXPECT_TRUE(next.err.contains("exhausted")) << next.err.toStdString();
}

// Eight units, some of them faulty: the others finish good, each faulty one
// fails with its own message, and the run ends. A single reply with a broken
// CRC is damage the program repeats through.
TEST_F(CliSequences, FaultyUnitsFailAloneAndTheRestFinishGood) {
    ASSERT_TRUE(StartUnits(8, {"--fault", "1:not-blank", "--fault", "2:protected", "--fault",
                               "3:bad-byte:0x1234", "--fault", "4:silent-from:0x95/0x20", "--fault",
                               "5:disconnect:10", "--fault", "6:bad-crc:5"}))
        << sim.error().toStdString();
    const CliRun run = Run("auto", {"--load", ImageFile()});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_EQ(Summary(run), (QStringList{
                                "Channel 1: OK",
                                "Channel 2: OK",
                                "Channel 3: FAILED: 数据校验错误！",
                                "Channel 4: FAILED: 芯片 4 ：操作超时！",
                                "Channel 5: FAILED: The unit was disconnected: the operation was "
                                "ended.",
                                "Channel 6: OK (1 exchange repeated)",
                                "Channel 7: OK",
                                "Channel 8: OK",
                            }))
        << run.out.toStdString();
    EXPECT_EQ(Matching(run.outLines(), "^联机计数器：").last(), "联机计数器：5");
}

// "只编程有效数据块" on a half-empty chip: blank check reads the whole chip,
// programming and verification only the blocks holding data, and the chip
// reads back equal to the image.
TEST_F(CliSequences, OnlyTheBlocksHoldingDataAreProgrammedAndTheChipReadsBackEqual) {
    ASSERT_TRUE(StartUnits(1)) << sim.error().toStdString();
    QByteArray image(64 * 1024, '\xFF');
    for (const int block : {0, 1, 9})
        for (int i = 0; i < 4096; i += 3)
            image[block * 4096 + i] = static_cast<char>(i * 7 + block);
    const QString app = WriteFile(files, "half.bin", image);
    const CliRun run = Run("auto", {"--load", app, "--set", "ChkBoxDataOnly=1"});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QStringList sent{"0x95/0x0000", "0x95/0x0004", "0x95/0x0024"};
    QStringList verified = sent;
    verified.replaceInStrings("0x95", "0x9B");
    EXPECT_EQ(LoggedRequests(LogPath(), 1), QStringList{"0x93/0x0005"} + sent + verified);

    const QString saved = files.filePath("read.bin");
    const CliRun read = Run("read-flash", {"--save", saved, "--format", "bin"});
    ASSERT_EQ(read.exitCode, 0) << read.out.toStdString() << read.err.toStdString();
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), image);
}

} // namespace
