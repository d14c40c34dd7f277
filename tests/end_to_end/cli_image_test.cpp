// korvel-qmt-cli image and chips: what a production line scripts before a batch.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <filesystem>

#include "end_to_end/simulator.h"

using korvel::testing::CliRun;
using korvel::testing::RunCli;

namespace {

// Gives each test a temporary folder of its own, removed with the fixture, and a way to put input
// files there. The tests hand the paths to the command and then look at its exit code, its output
// and what it left in the folder.
class CliImage : public ::testing::Test {
protected:
    // Returns the full path for the command line. The file is flushed and closed when f goes out
    // of scope, so the command started afterwards reads all of it.
    QString Write(const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return f.fileName();
    }
    QTemporaryDir dir;
};

// Eight data bytes at address 0, then the end record. The checksum makes each record sum to zero:
// 08 + 01 + ... + 08 is 0x2C, and 0x100 - 0x2C is 0xD4.
const QByteArray kGoodHex = ":080000000102030405060708D4\r\n:00000001FF\r\n";

} // namespace

TEST_F(CliImage, LoadsPrintsChecksumsAndSaves) {
    const QString hex = Write("app.hex", kGoodHex);
    const QString bin = dir.filePath("app.bin");
    const CliRun run = RunCli(
        {"image", "--chip", "LKS32MC089R8Qx", "--load", hex, "--save", bin, "--format", "bin"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("主 Flash CRC CheckSum = 0x")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("主 Flash ACC CheckSum = 0x"));
    QFile saved(bin);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    ASSERT_EQ(bytes.size(), 64 * 1024) << "the whole flash of a 64 KiB chip";
    EXPECT_EQ(bytes.left(8), QByteArray::fromHex("0102030405060708"));
    // The first byte after the eight loaded ones: flash that the file does not cover is saved as
    // 0xFF.
    EXPECT_EQ(static_cast<unsigned char>(bytes[8]), 0xFF);

    // The saved binary loaded back gives the same checksum lines.
    const CliRun again = RunCli({"image", "--chip", "LKS32MC089R8Qx", "--load", bin});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    // Cuts the line at "主", so that whatever stands before it, such as a time, cannot make two
    // equal checksums differ.
    auto crcLine = [](const QString& out) {
        for (const QString& l : out.split('\n'))
            if (l.contains("CRC CheckSum")) return l.mid(l.indexOf("主"));
        return QString();
    };
    EXPECT_EQ(crcLine(again.out), crcLine(run.out));
}

TEST_F(CliImage, RefusalsAndUsageErrors) {
    struct Case {
        QStringList args;
        int exitCode;
        const char* errText;
    };
    // The good record with its checksum one too high, D5 for D4.
    const QString bad = Write("bad.hex", ":080000000102030405060708D5\r\n");
    const QString good = Write("good.hex", kGoodHex);
    // Four bytes at 0x10000: past the 32 KiB of an LKS32MC088C6Qx.
    const QString far =
        Write("far.hex", ":020000040001F9\r\n:0400000001020304F2\r\n:00000001FF\r\n");
    const QString fifo = dir.filePath("pipe");
    // Nothing reads from this pipe, so a plain open for writing would hang the command.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0644), 0);
    // Exit code 1 stands for a file or an operation refused, 2 for a command line that is wrong in
    // itself. In the --load-more case the first file is good, and the second one still fails the
    // run.
    const Case cases[] = {
        {{"image", "--chip", "LKS32MC089R8Qx", "--load", bad}, 1, "line 1: checksum error"},
        {{"image", "--chip", "LKS32MC088C6Qx", "--load", far},
         1,
         "was not loaded: no data inside the chip's flash."},
        {{"image", "--chip", "LKS32MC088C6Qx", "--load", good, "--load-more", far},
         1,
         "was not loaded: no data inside the chip's flash."},
        // Saving over a FIFO must neither block on it nor replace it.
        {{"image", "--chip", "LKS32MC088C6Qx", "--load", good, "--save", fifo, "--format", "hex"},
         1,
         "was not saved: it is a FIFO (named pipe), not a regular file."},
        {{"image", "--chip", "NoSuchChip", "--load", good}, 2, "NoSuchChip"},
        {{"image", "--load", good}, 2, "--chip"},
        {{"image", "--chip", "LKS32MC089R8Qx", "--load", good, "--save", "x.bin"}, 2, "--format"},
        {{"image", "--chip", "LKS32MC089R8Qx", "--save", dir.filePath("x"), "--format", "hex"},
         1,
         "nothing loaded"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.errText)) << run.err.toStdString();
    }
    // Looked at after all the cases have run; symlink_status reports on the path itself, so a link
    // put in the pipe's place would show as well.
    EXPECT_EQ(std::filesystem::symlink_status(fifo.toStdString()).type(),
              std::filesystem::file_type::fifo);
}

TEST(CliChips, ListsTheWholeCatalogue) {
    const CliRun run = RunCli({"chips"});
    ASSERT_EQ(run.exitCode, 0);
    const QStringList lines = run.outLines();
    EXPECT_EQ(lines.size(), 1 + 67);
    // Compares a whole line, so the tabs and the space after the chip's name count too.
    EXPECT_TRUE(lines.contains("LKS\tLKS32MC089R8Qx \t0x00\t21\t64\t1024"))
        << run.out.toStdString();
}
