// Bit errors on the line: eight simulated units flip bits both ways
// (--ber); a chip the command line calls good holds exactly the image.

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "end_to_end/simulator.h"

using korvel::testing::CliRun;
using korvel::testing::RunCli;
using korvel::testing::Simulator;
using korvel::testing::Summary;

namespace {

const QString kChip = "LKS32MC088C6Qx"; // 32 KiB flash at 0
constexpr int kUnits = 8;
constexpr int kRounds = 2;

QByteArray Image32K() {
    QByteArray bytes(32 * 1024, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131 + (i >> 7)) & 0xFF); // escapes included
    return bytes;
}

} // namespace

TEST(CliNoisyLine, NoChipReportedGoodDiffersFromTheImageOnReadBack) {
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QByteArray image = Image32K();
    {
        QFile file(files.filePath("app.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(image);
    }
    Simulator sim;
    ASSERT_TRUE(sim.start(kUnits, {"--ber", "1e-5", "--seed", "21"})) << sim.error().toStdString();

    static const QRegularExpression okLine(
        R"(^Channel (\d): OK( \((\d+) exchanges? repeated\))?$)");
    int good = 0;
    int checked = 0;
    int repeated = 0;
    for (int round = 1; round <= kRounds; ++round) {
        const CliRun run = RunCli({"auto", "--chip", kChip, "--load", files.filePath("app.bin"),
                                   "--port", sim.allUnits()});
        const QStringList summary = Summary(run);
        ASSERT_EQ(summary.size(), kUnits) << run.out.toStdString() << run.err.toStdString();
        for (const QString& line : summary) {
            const auto m = okLine.match(line);
            if (!m.hasMatch()) continue; // a failed chip is no false good
            ++good;
            repeated += m.captured(3).toInt();
            // Read back over the same noisy line: a read that fails proves nothing
            // either way; one that succeeds is the chip's content.
            const QString unit = m.captured(1);
            const QString saved = files.filePath("read" + unit + ".bin");
            QFile::remove(saved);
            const CliRun read =
                RunCli({"read-flash", "--chip", kChip, "--port", sim.unit(unit.toInt()), "--save",
                        saved, "--format", "bin"});
            if (read.exitCode != 0) continue;
            QFile file(saved);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), image)
                << "round " << round << ", unit " << unit.toStdString();
            ++checked;
        }
    }
    // The noise did strike and was repeated through, and chips came out good.
    EXPECT_GT(repeated, 0);
    EXPECT_GT(checked, 0);
    EXPECT_GT(good, 0);
}
