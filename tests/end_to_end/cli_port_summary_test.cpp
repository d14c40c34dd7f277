// What a line controller is told about every port: a summary line per port
// named or matched, units or not, --expect-units, and the JSON summary.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "end_to_end/simulator.h"

using korvel::testing::CliRun;
using korvel::testing::LoggedRequests;
using korvel::testing::Matching;
using korvel::testing::NoUnitLines;
using korvel::testing::RunCli;
using korvel::testing::Simulator;
using korvel::testing::Summary;

namespace {

// Joins both streams for failure messages, because the channel lines move from stdout to stderr
// when the JSON summary goes to stdout.
std::string Shown(const CliRun& run) {
    return (run.out + run.err).toStdString();
}

// Holds a port as another program would: open, with its lock taken.
class HeldPort {
public:
    // O_NONBLOCK keeps the open from waiting for a carrier on a serial line, and O_NOCTTY keeps
    // the port from becoming the test's controlling terminal. A failed open leaves fd_ at -1,
    // which held() reports as false.
    explicit HeldPort(const QString& path)
        : fd_(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    // Closing the descriptor also drops the lock, so the port stays taken for as long as the
    // object lives.
    ~HeldPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Takes the lock and does not merely report it: until this is called the port is open but
    // unlocked. LOCK_NB makes it return false at once if another process has the lock. Calling it
    // again on the same descriptor succeeds.
    bool held() const { return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

private:
    int fd_;
};

class CliPortSummary : public ::testing::Test {
protected:
    // The image is 4096 bytes, one flash block, with no 0xFF in it. It is closed here so that the
    // bytes are on disk before the command line program opens it. A fatal failure in SetUp keeps
    // the test body from running.
    void SetUp() override {
        ASSERT_TRUE(files.isValid());
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x5A'));
        file.close();
    }
    // Must stay declared before image and log: members are initialised in declaration order, and
    // both paths are built from this directory.
    QTemporaryDir files;
    const QString image = files.filePath("app.bin");
    const QString log = files.filePath("requests.jsonl");
};

} // namespace

// A silent unit, a foreign device, a port in use and a port that is not
// there each get their line, in their own channel: the unit after them keeps
// its number. Without --expect-units the units found are programmed.
TEST_F(CliPortSummary, EveryPortNamedGetsItsLineAndKeepsItsChannel) {
    Simulator sim;
    ASSERT_TRUE(sim.start(4, {"--silent", "1", "--foreign", "2", "--log", log}))
        << sim.error().toStdString();
    // Unit 3 itself is healthy; only the lock makes it unavailable. The lock is taken by held() on
    // the next line, which therefore has to come before the run.
    HeldPort held(sim.unit(3));
    ASSERT_TRUE(held.held());
    // This path takes channel 1 although its --port comes last, so unit N lands on channel N + 1:
    // unit 4, for example, is channel 5.
    const QString missing = sim.dir() + "/unit0";
    const QStringList ports{"--port", sim.allUnits(), "--port", missing};

    const CliRun run = RunCli(QStringList{"blank-check", "--chip", "LKS32MC088C8Tx"} + ports);
    EXPECT_EQ(run.exitCode, 0) << Shown(run);
    // The foreign device's identity differs from a real unit's by one letter, Korval against
    // Korvel in the check further down. The two spellings must stay different.
    EXPECT_EQ(NoUnitLines(run),
              (QStringList{"Channel 1 (" + missing + "): NO UNIT — no such file",
                           "Channel 2 (" + sim.unit(1) + "): NO UNIT — silent",
                           "Channel 3 (" + sim.unit(2) +
                               "): NO UNIT — foreign identity \"Korval200QMT Gang Programmer "
                               "V1.06, SN 00002\"",
                           "Channel 4 (" + sim.unit(3) + "): NO UNIT — in use by another program"}))
        << Shown(run);
    // Summary() leaves out the NO UNIT lines, so only the unit that was found remains, under its
    // own channel number.
    EXPECT_EQ(Summary(run), QStringList{"Channel 5: OK"}) << Shown(run);
    EXPECT_EQ(Matching(run.outLines(), "^Channel 5 \\(" + sim.unit(4) +
                                           ", unit \"Korvel200QMT Gang Programmer V1.06, SN "
                                           "00004\"\\): OK$")
                  .size(),
              1);
    EXPECT_TRUE(LoggedRequests(log, 3).isEmpty()) << "a port in use is not ours to talk to";

    // Fewer units than expected: nothing beyond the identify request, exit 3.
    QFile::remove(log);
    // Only unit 4 can be used, so the count is 1 of 2. The same ports gave exit code 0 above; the
    // expected count is what turns the missing units into an error.
    const CliRun short_ = RunCli(
        QStringList{"auto", "--chip", "LKS32MC088C8Tx", "--load", image, "--expect-units", "2"} +
        ports);
    EXPECT_EQ(short_.exitCode, 3) << Shown(short_);
    EXPECT_TRUE(short_.err.contains("1 of 2 expected units found; nothing was sent"))
        << Shown(short_);
    EXPECT_TRUE(short_.err.contains("channel 5 (" + sim.unit(4) + "): unit found"));
    EXPECT_TRUE(short_.err.contains("channel 2 (" + sim.unit(1) + "): missing: silent"));
    // Unit 4 was identified and must still show an empty list, because LoggedRequests() does not
    // return the identify request. The log was removed before this run; otherwise the blank
    // check's requests to unit 4 would still be counted.
    for (int unit = 1; unit <= 4; ++unit)
        EXPECT_TRUE(LoggedRequests(log, unit).isEmpty()) << unit;
}

// --summary-json - : one document a script can parse, every field in place;
// records carry the port, the image as given and its SHA-256.
TEST_F(CliPortSummary, SummaryJsonAndRecordsNameEverything) {
    // The three units give one channel of each verdict: unit 1 is good, unit 2 answers the
    // programming request 0x95 with result 0x2C and fails, and unit 3 never answers. The failed
    // chip makes the exit code 1.
    Simulator sim;
    ASSERT_TRUE(sim.start(3, {"--silent", "3", "--fault", "2:result:0x95:0x2C"}))
        << sim.error().toStdString();
    const QString records = files.filePath("records.jsonl");
    const CliRun run = RunCli({"auto", "--chip", "LKS32MC088C8Tx", "--load", image, "--set",
                               "CheckBoxSN=1", "--set", "ChkBoxPCSN=1", "--set", "SNEdit1=0x100",
                               "--db", "sqlite:" + files.filePath("ledger.sqlite"), "--records",
                               records, "--summary-json", "-", "--port", sim.allUnits()});
    EXPECT_EQ(run.exitCode, 1) << Shown(run);
    // Standard output is the document alone; the panel's lines went to stderr.
    const QStringList documents = run.outLines();
    ASSERT_EQ(documents.size(), 1) << Shown(run);
    EXPECT_TRUE(documents[0].startsWith("{\"command\":")) << Shown(run);
    EXPECT_TRUE(run.err.contains("Channel 1 (" + sim.unit(1))) << Shown(run);
    const QJsonObject doc = QJsonDocument::fromJson(documents[0].toUtf8()).object();
    EXPECT_EQ(doc["command"].toString(), "auto");
    EXPECT_TRUE(doc["arguments"].toArray().contains(QJsonValue("--summary-json")));
    EXPECT_EQ(doc["chip"].toString(), "LKS32MC088C8Tx");
    EXPECT_EQ(doc["jobHash"].toString().size(), 64) << documents[0].toStdString();
    EXPECT_EQ(doc["image"].toString(), image);
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The hash is computed here from the file's own bytes, so the comparison does not depend on
    // the program. toHex() gives lower-case digits and the comparison is case-sensitive.
    const QString sha = QString::fromLatin1(
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(doc["imageSha256"].toString(), sha);
    EXPECT_EQ(doc["exitStatus"].toInt(), 1);
    const QJsonArray channels = doc["channels"].toArray();
    // The port without a unit has an entry too. The size is asserted first because the entries are
    // then taken by index, channel N at N - 1.
    ASSERT_EQ(channels.size(), 3);
    const QJsonObject good = channels[0].toObject();
    EXPECT_EQ(good["channel"].toInt(), 1);
    EXPECT_EQ(good["port"].toString(), sim.unit(1));
    EXPECT_EQ(good["unit"].toString(), "Korvel200QMT Gang Programmer V1.06, SN 00001");
    EXPECT_EQ(good["verdict"].toString(), "OK");
    EXPECT_FALSE(good.contains("message"));
    // Only the type is checked. Two chips draw from the series that starts at 0x100, and the test
    // does not say which gets which number.
    EXPECT_TRUE(good["serialNumber"].isString());
    // The default of -1 makes a missing or non-numeric duration fail, where toInt() alone would
    // give 0 and pass.
    EXPECT_GE(good["durationMs"].toInt(-1), 0);
    const QJsonObject failed = channels[1].toObject();
    EXPECT_EQ(failed["verdict"].toString(), "FAILED");
    EXPECT_EQ(failed["message"].toString(), "Flash Memory错误！");
    const QJsonObject none = channels[2].toObject();
    EXPECT_EQ(none["verdict"].toString(), "NO UNIT");
    EXPECT_EQ(none["message"].toString(), "silent");
    // Without a unit these keys are absent, not empty or zero, and message holds the reason.
    EXPECT_FALSE(none.contains("unit"));
    EXPECT_FALSE(none.contains("durationMs"));

    QFile recorded(records);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(recorded.readAll()).split('\n', Qt::SkipEmptyParts);
    // Records are written for chips, good or failed, so the silent port adds none: two lines
    // against three channels in the summary.
    ASSERT_EQ(lines.size(), 2);
    for (const QString& line : lines) {
        const QJsonObject r = QJsonDocument::fromJson(line.toUtf8()).object();
        // The port is looked up by the record's own channel, so the lines may come in either
        // order. This works because here unit N is channel N.
        EXPECT_EQ(r["port"].toString(), sim.unit(r["channel"].toInt()));
        EXPECT_EQ(r["image"].toString(), image);
        EXPECT_EQ(r["imageSha256"].toString(), sha);
        EXPECT_TRUE(r["unit"].toString().startsWith("Korvel200QMT Gang Programmer V1.06"));
    }
}
