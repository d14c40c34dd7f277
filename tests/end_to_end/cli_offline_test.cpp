// korvel-qmt-cli offline against simulated units: after a download, the
// unit on the first channel restarts and programs chips on its own; the
// command shows its reports, counts the parts and records each one.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "end_to_end/simulator.h"

using korvel::testing::CliRun;
using korvel::testing::Matching;
using korvel::testing::RunCli;
using korvel::testing::Simulator;

namespace {

std::string Shown(const CliRun& run) {
    return (run.out + run.err).toStdString();
}

QStringList FileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(CliOffline, ReportsCountsAndRecordsOfTheUnitsOwnProgramming) {
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    QFile image(files.filePath("app.bin"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write(QByteArray(8192, '\x5A'));
    image.close();

    // The first unit programs five chips after each restart, its third fails.
    Simulator sim;
    ASSERT_TRUE(sim.start(2, {"--offline-parts", "1=5", "--offline-fail", "1:3:0x2C"}))
        << sim.error().toStdString();
    const CliRun download = RunCli({"download", "--chip", "LKS32MC088C8Tx", "--load",
                                    image.fileName(), "--port", sim.allUnits()});
    ASSERT_EQ(download.exitCode, 0) << Shown(download);

    const QString records = files.filePath("parts.jsonl");
    const QString db = "sqlite:" + files.filePath("production.sqlite");
    const CliRun run = RunCli({"offline", "--parts", "5", "--wait", "5000", "--records", records,
                               "--port", sim.allUnits(), "--db", db, "--station", "bench-2"});
    EXPECT_EQ(run.exitCode, 1) << Shown(run);
    const QStringList lines = run.outLines();
    EXPECT_EQ(Matching(lines, "Start Off-Line Programming......$").size(), 1);
    EXPECT_EQ(Matching(lines, "Channel 1: Initial Programming Interface ....$").size(), 5);
    EXPECT_EQ(Matching(lines, "Channel 1: Progrmming Completed : Failed : Error=0x2c!$").size(), 1);
    EXPECT_EQ(Matching(lines, "Channel 1: Progrmming Completed : Successed !$").size(), 4);
    EXPECT_TRUE(Matching(lines, "未找到设备").isEmpty()) << "the restart's acknowledgement";
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.mid(lines.size() - 2),
              (QStringList{"Channel 1 (" + sim.unit(1) + "): OK=4, NG=1.",
                           ">---------- Total OK Number is : 4, NG is 1 ----------"}));

    const QStringList recorded = FileLines(records);
    ASSERT_EQ(recorded.size(), 5);
    QStringList results;
    for (const QString& line : recorded) {
        const QJsonObject r = QJsonDocument::fromJson(line.toUtf8()).object();
        EXPECT_EQ(r["channel"].toInt(), 1);
        EXPECT_EQ(r["operation"].toString(), "offline");
        results << r["result"].toString();
    }
    EXPECT_EQ(results, (QStringList{"0x06", "0x06", "0x2c", "0x06", "0x06"}));

    // The same parts in the production store, each with its verdict.
    const CliRun stored = RunCli({"records", "list", "--db", db, "--csv"});
    ASSERT_EQ(stored.exitCode, 0) << Shown(stored);
    QStringList verdicts;
    for (const QString& line : stored.outLines().mid(1)) {
        EXPECT_TRUE(line.contains(",bench-2,")) << line.toStdString();
        EXPECT_TRUE(line.contains(",offline,1,")) << line.toStdString();
        verdicts << (line.contains(",good,0x06,")     ? "good"
                     : line.contains(",failed,0x2C,") ? "failed"
                                                      : line);
    }
    EXPECT_EQ(verdicts, (QStringList{"good", "good", "failed", "good", "good"}));
}
