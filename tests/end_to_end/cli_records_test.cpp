// korvel-qmt-cli --records: one JSON line per chip an operation finishes,
// against simulated units.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "end_to_end/simulator.h"

using korvel::testing::CliRun;
using korvel::testing::Matching;
using korvel::testing::RunCli;
using korvel::testing::Simulator;

namespace {

// The flash size matters: Image64K fills it exactly.
const QString kChip = "LKS32MC088C8Tx"; // 64 KiB flash at 0

// The bytes follow a fixed formula, so a test can call this again to get the content of app.bin.
// The remainder by 0xFF keeps values in 0 to 254, so 0xFF never occurs. The i >> 8 term shifts
// each 256-byte page against the one before: byte 0 is 0, and byte 256 is (1792 + 1) % 255 = 8.
QByteArray Image64K() {
    QByteArray bytes(64 * 1024, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + (i >> 8)) % 0xFF);
    return bytes;
}

// Each line parsed; a line that is no JSON object fails the test.
QList<QJsonObject> ParseRecords(const QStringList& lines) {
    // EXPECT is used below because gtest's ASSERT macros only work in functions returning void. A
    // bad line still adds an empty object, so the record count stays equal to the line count.
    QList<QJsonObject> records;
    for (const QString& line : lines) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        EXPECT_TRUE(document.isObject()) << line.toStdString();
        records << document.object();
    }
    return records;
}

// A file that cannot be opened gives the same empty list as an empty file. Skipping empty parts
// drops the piece after the final newline, which would otherwise count as a line.
QStringList FileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The value the CLI printed after "主 Flash CRC CheckSum = " (or ACC).
QString PrintedChecksum(const CliRun& run, const QString& kind) {
    const QStringList lines = Matching(run.outLines(), "主 Flash " + kind + " CheckSum = ");
    // section takes everything after the first " = ", so "a = b" gives "b". When nothing was
    // printed the result is an empty string.
    return lines.isEmpty() ? QString() : lines.front().section(" = ", 1);
}

// SetUp only writes the image; each test starts sim itself, because the number of units, the
// faults and the request log differ. That start has to come before Run, which passes the
// simulator's ports to the CLI. As sim is declared after files, it is destroyed first, while the
// folder still exists.
class CliRecords : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(files.isValid());
        QFile image(files.filePath("app.bin"));
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        image.write(Image64K());
    }
    CliRun Run(const QString& command, const QStringList& more) {
        return RunCli(QStringList{command, "--chip", kChip, "--load", files.filePath("app.bin"),
                                  "--port", sim.allUnits()} +
                      more);
    }

    QTemporaryDir files;
    Simulator sim;
};

TEST_F(CliRecords, AutoWritesOneLinePerChipGoodOrFailedWithEveryField) {
    // Only unit 2 gets the fault, so one run yields a good and a failed record. The 0x2C at the
    // end comes back as that unit's result.
    ASSERT_TRUE(sim.start(2, {"--fault", "2:result:0x95/8:0x2C"})) << sim.error().toStdString();
    const QString path = files.filePath("records.jsonl");
    const CliRun run =
        Run("auto", {"--records", path, "--set", "CheckBoxSN=1", "--set", "SNEdit1=0x00000120"});
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();

    const QList<QJsonObject> records = ParseRecords(FileLines(path));
    ASSERT_EQ(records.size(), 2) << run.out.toStdString();
    // Milliseconds and a numeric offset are both required: 2024-05-01T09:30:00.125+08:00 matches,
    // the same time ending in Z does not.
    const QRegularExpression isoTime(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$");
    for (const QJsonObject& r : records) {
        SCOPED_TRACE(QJsonDocument(r).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_TRUE(isoTime.match(r["time"].toString()).hasMatch());
        EXPECT_EQ(r["operation"].toString(), "auto");
        EXPECT_TRUE(r["unit"].toString().startsWith("Korvel200QMT"));
        EXPECT_EQ(r["chip"].toString(), kChip);
        // The path as given, and what the file held.
        EXPECT_EQ(r["image"].toString(), files.filePath("app.bin"));
        EXPECT_EQ(r["imageSha256"].toString(),
                  QString::fromLatin1(
                      QCryptographicHash::hash(Image64K(), QCryptographicHash::Sha256).toHex()));
        // The port is looked up by the record's own channel, so the check holds in whichever order
        // the units finish.
        EXPECT_EQ(r["port"].toString(), sim.unit(r["channel"].toInt()));
        EXPECT_EQ(r["flashCrc"].toString(), PrintedChecksum(run, "CRC"));
        EXPECT_EQ(r["flashAcc"].toString(), PrintedChecksum(run, "ACC"));
        // Without "允许联机序列号" the chips get no number on line.
        EXPECT_FALSE(r.contains("serialNumber"));
        EXPECT_TRUE(r["durationMs"].isDouble());
        EXPECT_GE(r["durationMs"].toDouble(), 0);
    }
    // Unit 2's programming stopped at the third block.
    QMap<int, QJsonObject> byChannel;
    for (const QJsonObject& r : records)
        byChannel[r["channel"].toInt()] = r;
    // QMap sorts its keys, so the order of the records does not matter. Two records for one
    // channel would collapse into one key and fail here.
    ASSERT_EQ(byChannel.keys(), (QList<int>{1, 2}));
    EXPECT_EQ(byChannel[1]["result"].toString(), "0x06");
    EXPECT_EQ(byChannel[1]["message"].toString(), "操作成功！");
    EXPECT_EQ(byChannel[2]["result"].toString(), "0x2c");
    EXPECT_EQ(byChannel[2]["message"].toString(), "Flash Memory错误！");

    // A second run appends.
    const CliRun again = Run("verify", {"--records", path});
    EXPECT_EQ(again.exitCode, 1) << again.err.toStdString(); // unit 2's chip is half programmed
    const QList<QJsonObject> all = ParseRecords(FileLines(path));
    // Two records from auto plus two from verify; index 2 is the first that the second run wrote.
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[2]["operation"].toString(), "verify");
    EXPECT_FALSE(all[2].contains("serialNumber"));
}

TEST_F(CliRecords, DashPrintsTheRecordsOnStandardOutput) {
    ASSERT_TRUE(sim.start(1)) << sim.error().toStdString();
    const CliRun run = Run("program", {"--records", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Records share standard output with the ordinary messages, so only lines opening with a brace
    // are parsed.
    const QList<QJsonObject> records = ParseRecords(Matching(run.outLines(), "^\\{"));
    ASSERT_EQ(records.size(), 1) << run.out.toStdString();
    EXPECT_EQ(records[0]["channel"].toInt(), 1);
    EXPECT_EQ(records[0]["operation"].toString(), "program");
    EXPECT_EQ(records[0]["result"].toString(), "0x06");
}

TEST_F(CliRecords, ARecordsFileThatCannotBeOpenedStopsTheRunBeforeAnythingIsSent) {
    const QString requests = files.filePath("requests.jsonl");
    ASSERT_TRUE(sim.start(1, {"--log", requests})) << sim.error().toStdString();
    const QString folder = files.filePath("a-folder");
    // A folder stands at the records path because it cannot be opened as a file for writing,
    // whatever rights the user has.
    ASSERT_TRUE(QDir().mkpath(folder));
    const CliRun run = Run("auto", {"--records", folder});
    EXPECT_EQ(run.exitCode, 2);
    // The text after the last colon is left open, as only the fixed part and the path are
    // compared.
    EXPECT_TRUE(
        run.err.startsWith("korvel-qmt-cli: auto: Cannot write the records file " + folder + ": "))
        << run.err.toStdString();
    EXPECT_TRUE(FileLines(requests).isEmpty()); // not even the identify request
}

} // namespace
