// korvel-qmt-cli offline against simulated units: after a download, the
// unit on the first channel restarts and programs chips on its own; the
// command shows its reports, counts the parts and records each one.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>

#include "end_to_end/serial_numbers.h"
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

// A download with serial numbers and a part limit in one process, the
// results collected by a second: each part is recorded with the unit and
// the job of the download (naming it), the unit's yield counts them, and
// a number of the unit's block names the download and the parts since.
// The records file's form of a serial number.
QString NumberText(quint32 n) {
    return "0x" + QString::number(n, 16).rightJustified(8, '0');
}

TEST(CliOffline, ASecondProcessRecordsThePartsWithTheDownloadsUnitAndJob) {
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    QFile image(files.filePath("app.bin"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write(QByteArray(8192, '\x3C'));
    image.close();
    Simulator sim;
    // The second part fails: the unit numbers its good parts only.
    ASSERT_TRUE(sim.start(1, {"--offline-parts", "1=3", "--offline-fail", "1:2:0x2C"}))
        << sim.error().toStdString();
    const QString db = "sqlite:" + files.filePath("production.sqlite");
    const QStringList place{"--port", sim.allUnits(), "--db", db, "--station", "bench-1"};

    const CliRun download = RunCli(QStringList{"download", "--chip", "LKS32MC088C8Tx", "--load",
                                               image.fileName(), "--set", "CheckBoxSN=1", "--set",
                                               "SNEdit1=0x2000", "--set", "CheckBoxCtrl=1", "--set",
                                               "SpinEditNum=3", "--serial-series", "line-1"} +
                                   place);
    ASSERT_EQ(download.exitCode, 0) << Shown(download);
    // The block the unit got, as the download says it.
    const QRegularExpressionMatch block =
        QRegularExpression("3 reserved for this unit's parts from (0x[0-9a-fA-F]{8})")
            .match(download.out);
    ASSERT_TRUE(block.hasMatch()) << Shown(download);
    const quint32 first = block.captured(1).toUInt(nullptr, 16);
    const auto hex = [](quint32 n) {
        return "0x" + QString::number(n, 16).toUpper().rightJustified(8, '0');
    };

    const QString records = files.filePath("parts.jsonl");
    const QString summaryFile = files.filePath("summary.json");
    const CliRun offline = RunCli(QStringList{"offline", "--parts", "3", "--wait", "5000",
                                              "--records", records, "--summary-json", summaryFile} +
                                  place);
    ASSERT_EQ(offline.exitCode, 1) << Shown(offline); // a part failed
    EXPECT_EQ(Matching(offline.outLines(), "Channel 1: Parts recorded with the download into unit "
                                           "\".*SN 00001\" \\(job [0-9a-f]{12}\\)$")
                  .size(),
              1)
        << Shown(offline);

    const QStringList lines = FileLines(records);
    ASSERT_EQ(lines.size(), 3);
    QString job;
    QString key;
    QStringList numbers;
    for (const QString& line : lines) {
        const QJsonObject r = QJsonDocument::fromJson(line.toUtf8()).object();
        EXPECT_EQ(r["operation"].toString(), "offline");
        EXPECT_TRUE(r["unit"].toString().endsWith("SN 00001")) << line.toStdString();
        EXPECT_EQ(r["chip"].toString(), "LKS32MC088C8Tx");
        EXPECT_EQ(r["image"].toString(), image.fileName());
        EXPECT_EQ(r["jobHash"].toString().size(), 64) << line.toStdString();
        EXPECT_EQ(r["download"].toString().size(), 32) << line.toStdString();
        if (job.isEmpty()) job = r["jobHash"].toString(), key = r["download"].toString();
        EXPECT_EQ(r["jobHash"].toString(), job);
        EXPECT_EQ(r["download"].toString(), key);
        numbers << r["serialNumber"].toString();
    }
    // Each good part carries the number the unit wrote into it, from the
    // block's first on; the failed one took none.
    EXPECT_EQ(numbers, (QStringList{NumberText(first), "", NumberText(first + 1)}));
    const auto ledger = korvel::testing::LedgerStates(db, "line-1");
    EXPECT_EQ(ledger, (std::map<quint32, QString>{
                          {first, "good"}, {first + 1, "good"}, {first + 2, "reserved"}}));

    // The summary counts as numbers.
    QFile summary(summaryFile);
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    const QJsonObject channel =
        QJsonDocument::fromJson(summary.readAll()).object()["channels"].toArray()[0].toObject();
    EXPECT_EQ(channel["ok"], QJsonValue(2));
    EXPECT_EQ(channel["ng"], QJsonValue(1));
    EXPECT_EQ(channel["message"].toString(), "OK=2, NG=1.");

    // One unit, not a "channel 1 (port)" beside it.
    const CliRun yield = RunCli({"records", "yield", "--by", "unit", "--db", db, "--csv"});
    ASSERT_EQ(yield.exitCode, 0) << Shown(yield);
    EXPECT_EQ(yield.outLines(), (QStringList{"unit,good,failed,total", "00001,2,1,3"}));

    const CliRun found =
        RunCli({"records", "find", "--serial", hex(first + 2), "--db", db, "--json"});
    ASSERT_EQ(found.exitCode, 0) << Shown(found);
    const QJsonArray rows = QJsonDocument::fromJson(found.out.toUtf8()).array();
    ASSERT_EQ(rows.size(), 1) << Shown(found);
    const QJsonObject row = rows[0].toObject();
    EXPECT_EQ(row["operation"].toString(), "download");
    EXPECT_EQ(row["result"].toString(), "downloaded");
    EXPECT_EQ(row["station"].toString(), "bench-1");
    EXPECT_EQ(row["port"].toString(), sim.unit(1));
    EXPECT_EQ(row["unit_serial"].toString(), "00001");
    EXPECT_EQ(row["job_hash"].toString(), job);
    EXPECT_EQ(row["serial_number"].toString(), hex(first + 2));
    EXPECT_EQ(row["series"].toString(), "line-1");
    EXPECT_EQ(row["ledger_state"].toString(), "reserved");
    EXPECT_TRUE(row["message"].toString().endsWith("the unit reported 3 parts since (2 good, "
                                                   "1 failed)"))
        << Shown(found);
    // Past the block: the download does not name it.
    const CliRun past = RunCli({"records", "find", "--serial", hex(first + 3), "--db", db});
    EXPECT_FALSE(past.out.contains("downloaded")) << Shown(past);
}
