// The chip records in the production store, end to end: auto with "Record
// chip UID" on simulated units, then records find by UID and by serial
// number (of two series, and of a number no record holds); a PostgreSQL
// server stopped in the middle of a batch.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <csignal>

#include "end_to_end/simulator.h"
#include "store/production_store.h"
#include "support/postgres_server.h"

using korvel::testing::CliRun;
using korvel::testing::Matching;
using korvel::testing::PostgresServer;
using korvel::testing::RunCli;
using korvel::testing::Simulator;

namespace {

const QString kChip = "LKS32MC088C8Tx"; // 64 KiB flash at 0

QList<QJsonObject> JsonLines(const QString& path) {
    QList<QJsonObject> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return out;
    while (!file.atEnd())
        out << QJsonDocument::fromJson(file.readLine()).object();
    return out;
}

QJsonArray JsonOutput(const CliRun& run) {
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    return QJsonDocument::fromJson(run.out.toUtf8()).array();
}

// "4B5602..." as the panel shows it: "4b 56 02 ...".
QString Spaced(const QString& uid) {
    QStringList pairs;
    for (int i = 0; i < uid.size(); i += 2)
        pairs << uid.mid(i, 2).toLower();
    return pairs.join(' ');
}

class CliProductionRecords : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(files.isValid());
        QFile image(File("app.bin"));
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        QByteArray bytes(64 * 1024, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 13 + (i >> 8)) % 0xFF);
        image.write(bytes);
    }
    QString File(const QString& name) const { return files.filePath(name); }
    QStringList Auto(const Simulator& sim, const QString& db, const QString& records) {
        return {"auto",   "--chip",       kChip,   "--load", File("app.bin"),
                "--port", sim.allUnits(), "--db",  db,       "--station",
                "line-7", "--records",    records, "--set",  "ChkBoxUID=1"};
    }

    QTemporaryDir files;
};

TEST_F(CliProductionRecords, AChipIsFoundByItsUidAndSerialNumberWithJobUnitAndStation) {
    Simulator sim;
    ASSERT_TRUE(sim.start(2)) << sim.error().toStdString();
    const QString db = "sqlite:" + File("production.sqlite");
    QStringList args = Auto(sim, db, File("r1.jsonl"));
    args << "--set"
         << "CheckBoxSN=1"
         << "--set"
         << "ChkBoxPCSN=1"
         << "--set"
         << "SNEdit1=0x500";
    const CliRun first = RunCli(args);
    ASSERT_EQ(first.exitCode, 0) << first.out.toStdString() << first.err.toStdString();
    // The same units again: new chips, new UIDs.
    const CliRun second = RunCli(Auto(sim, db, File("r2.jsonl")));
    ASSERT_EQ(second.exitCode, 0) << second.out.toStdString() << second.err.toStdString();

    const QList<QJsonObject> lines = JsonLines(File("r1.jsonl")) + JsonLines(File("r2.jsonl"));
    ASSERT_EQ(lines.size(), 4);
    QSet<QString> uids;
    for (const QJsonObject& line : lines) {
        const QString uid = line.value("chipUid").toString();
        EXPECT_EQ(uid.size(), 24) << uid.toStdString();
        uids.insert(uid);
    }
    EXPECT_EQ(uids.size(), 4) << "every simulated chip has its own UID";

    for (const QJsonObject& line : JsonLines(File("r1.jsonl"))) {
        const QString uid = line.value("chipUid").toString();
        const QJsonArray found =
            JsonOutput(RunCli({"records", "find", "--uid", uid.toLower(), "--db", db, "--json"}));
        ASSERT_EQ(found.size(), 1) << uid.toStdString();
        const QJsonObject r = found[0].toObject();
        EXPECT_EQ(r.value("chip_uid").toString(), uid);
        EXPECT_EQ(r.value("job_hash").toString(), line.value("jobHash").toString());
        EXPECT_EQ(r.value("job_hash").toString().size(), 64);
        EXPECT_EQ(r.value("station").toString(), "line-7");
        EXPECT_EQ(r.value("unit_identity").toString(), line.value("unit").toString());
        EXPECT_FALSE(r.value("unit_serial").toString().isEmpty());
        EXPECT_EQ(r.value("result").toString(), "good");
        EXPECT_EQ(r.value("image_sha256").toString(), line.value("imageSha256").toString());
        // Not known to an on-line run without NVM data: NULL, never 0.
        EXPECT_TRUE(r.value("nvm_crc").isNull());
        EXPECT_TRUE(r.value("option_crc").isNull());

        const QString serial = line.value("serialNumber").toString();
        ASSERT_FALSE(serial.isEmpty());
        const QJsonArray bySerial =
            JsonOutput(RunCli({"records", "find", "--serial", serial, "--db", db, "--json"}));
        ASSERT_EQ(bySerial.size(), 1);
        EXPECT_EQ(bySerial[0].toObject().value("chip_uid").toString(), uid);
    }
    // The table for people names the chip too.
    const QString uid = lines[0].value("chipUid").toString();
    const CliRun table = RunCli({"records", "find", "--uid", uid, "--db", db});
    EXPECT_EQ(table.exitCode, 0);
    EXPECT_EQ(Matching(table.outLines(), uid + ".*good").size(), 1) << table.out.toStdString();

    const CliRun none = RunCli({"records", "find", "--uid", "0xABCDEF", "--db", db});
    EXPECT_EQ(none.exitCode, 1);
    const CliRun yield = RunCli({"records", "yield", "--by", "station", "--db", db, "--csv"});
    EXPECT_EQ(yield.outLines(), (QStringList{"station,good,failed,total", "line-7,4,0,4"}));
}

// The series of two products (two jobs) may both give 0x700: the lookup
// names both chips, each with its series, in every form of its output;
// --series picks one. (Two series of one job may not: see the ledger.)
TEST_F(CliProductionRecords, ASerialNumberOfTwoSeriesNamesBothChipsWithTheirSeries) {
    Simulator sim;
    ASSERT_TRUE(sim.start(1)) << sim.error().toStdString();
    const QString db = "sqlite:" + File("production.sqlite");
    ASSERT_TRUE(QFile::copy(File("app.bin"), File("B.bin")));
    QFile other(File("B.bin"));
    ASSERT_TRUE(other.open(QIODevice::ReadWrite));
    other.write("B"); // the other product's image
    other.close();
    for (const QString series : {"A", "B"}) {
        QStringList args = Auto(sim, db, File("r" + series + ".jsonl"));
        if (series == "B") args.replace(args.indexOf(File("app.bin")), File("B.bin"));
        args << "--set"
             << "CheckBoxSN=1"
             << "--set"
             << "ChkBoxPCSN=1"
             << "--set"
             << "SNEdit1=0x700"
             << "--serial-series" << series << "--summary-json"
             << "-";
        const CliRun run = RunCli(args);
        ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        // Standard output is the summary alone; it names the chip's UID.
        const QJsonObject summary = QJsonDocument::fromJson(run.out.toUtf8()).object();
        const QJsonObject channel = summary["channels"].toArray()[0].toObject();
        const QJsonObject record = JsonLines(File("r" + series + ".jsonl")).value(0);
        EXPECT_EQ(channel["chipUid"].toString(), record["chipUid"].toString())
            << run.out.toStdString();
        EXPECT_EQ(channel["serialSeries"].toString(), series);
        EXPECT_EQ(record["serialSeries"].toString(), series);
        EXPECT_TRUE(run.err.contains("Channel 1 (")) << run.err.toStdString();
    }
    const QString uidA = JsonLines(File("rA.jsonl")).value(0)["chipUid"].toString();
    const QString uidB = JsonLines(File("rB.jsonl")).value(0)["chipUid"].toString();
    ASSERT_NE(uidA, uidB);

    const QJsonArray both =
        JsonOutput(RunCli({"records", "find", "--serial", "0x700", "--db", db, "--json"}));
    ASSERT_EQ(both.size(), 2);
    QMap<QString, QString> uidOfSeries;
    for (const QJsonValue& v : both) {
        const QJsonObject r = v.toObject();
        uidOfSeries[r["series"].toString()] = r["chip_uid"].toString();
        // Numbers are JSON numbers, as in the records file; codes and
        // checksums hex text.
        EXPECT_TRUE(r["run_id"].isDouble());
        EXPECT_TRUE(r["channel"].isDouble());
        EXPECT_TRUE(r["duration_ms"].isDouble());
        EXPECT_TRUE(r["retries"].isDouble());
        EXPECT_EQ(r["serial_number"].toString(), "0x00000700");
        EXPECT_TRUE(r["ledger_state"].isNull());
    }
    EXPECT_EQ(uidOfSeries, (QMap<QString, QString>{{"A", uidA}, {"B", uidB}}));
    const QJsonArray onlyB = JsonOutput(
        RunCli({"records", "find", "--serial", "0x700", "--series", "B", "--db", db, "--json"}));
    ASSERT_EQ(onlyB.size(), 1);
    EXPECT_EQ(onlyB[0].toObject()["chip_uid"].toString(), uidB);

    // The table for people: the port, the image and the series of each.
    const CliRun table = RunCli({"records", "find", "--serial", "0x700", "--db", db});
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    const QStringList head = Matching(table.outLines(), "^TIME ");
    ASSERT_EQ(head.size(), 1) << table.out.toStdString();
    for (const char* column : {"PORT", "IMAGE", "SERIES", "UID"})
        EXPECT_TRUE(head[0].contains(column)) << column;
    EXPECT_EQ(Matching(table.outLines(), QRegularExpression::escape(sim.unit(1)) + ".*" + uidA +
                                             ".*0x00000700 +A .*" +
                                             QRegularExpression::escape(File("app.bin")))
                  .size(),
              1)
        << table.out.toStdString();

    // The UID as the panel prints it, or with colons, finds the chip too.
    QString colons = Spaced(uidB).toUpper();
    colons.replace(' ', ':');
    for (const QString& form : {Spaced(uidB), colons, "0x" + uidB.toLower()}) {
        const QJsonArray found =
            JsonOutput(RunCli({"records", "find", "--uid", form, "--db", db, "--json"}));
        ASSERT_EQ(found.size(), 1) << form.toStdString();
        EXPECT_EQ(found[0].toObject()["series"].toString(), "B");
    }
}

// A number reserved and then abandoned (its run killed before the chip's
// record was written) is still one the ledger knows: its run, port and state.
TEST_F(CliProductionRecords, ANumberNoRecordHoldsIsShownFromTheLedger) {
    const QString db = "sqlite:" + File("production.sqlite");
    std::int64_t runId = 0;
    {
        auto opened = korvel::store::OpenProductionStore(db.toStdString());
        ASSERT_TRUE(opened) << opened.error();
        auto& store = *opened.value;
        runId = store.BeginRun({"line-7", "host-1", 1}, nullptr).value.runId;
        ASSERT_TRUE(store.OpenSeries("C", 0x900, 1));
        ASSERT_EQ(store
                      .Reserve({.series = "C",
                                .runId = runId,
                                .station = "line-7",
                                .channel = 2,
                                .port = "/dev/ttyUSB1"})
                      .value,
                  0x900u);
        ASSERT_TRUE(store.EndRun(runId));
    }
    const CliRun table = RunCli({"records", "find", "--serial", "0x900", "--db", db});
    EXPECT_EQ(table.exitCode, 0) << table.err.toStdString();
    EXPECT_EQ(Matching(table.outLines(), "/dev/ttyUSB1.*0x00000900 +C .*no record.*run " +
                                             QString::number(runId) + " on /dev/ttyUSB1, abandoned")
                  .size(),
              1)
        << table.out.toStdString();
    const QJsonArray json =
        JsonOutput(RunCli({"records", "find", "--serial", "0x900", "--db", db, "--json"}));
    ASSERT_EQ(json.size(), 1);
    const QJsonObject row = json[0].toObject();
    EXPECT_EQ(row["result"].toString(), "no record");
    EXPECT_EQ(row["ledger_state"].toString(), "abandoned");
    EXPECT_EQ(row["run_id"].toInteger(), runId);
    EXPECT_EQ(row["port"].toString(), "/dev/ttyUSB1");
    EXPECT_EQ(row["series"].toString(), "C");
    // A number nobody gave is still "nothing found".
    EXPECT_EQ(RunCli({"records", "find", "--serial", "0x901", "--db", db}).exitCode, 1);
}

TEST_F(CliProductionRecords, BadQuestionsAreUsageErrors) {
    const QString db = "sqlite:" + File("production.sqlite");
    const QList<QStringList> cases = {
        {"records", "find", "--db", db},
        {"records", "find", "--uid", "12", "--serial", "5", "--db", db},
        {"records", "find", "--uid", "xyz", "--db", db},
        {"records", "find", "--uid", "12", "--series", "A", "--db", db},
        {"records", "list", "--job", "zz", "--db", db},
        {"records", "list", "--run", "0", "--db", db},
        {"records", "list", "--failed", "--result", "good", "--db", db},
        {"records", "find", "--serial", "0x100000000", "--db", db},
        {"records", "list", "--since", "yesterday", "--db", db},
        {"records", "list", "--until", "2026-13-01", "--db", db},
        {"records", "list", "--result", "ok", "--db", db},
        {"records", "list", "--csv", "--json", "--db", db},
        {"records", "list", "--csv=1", "--db", db},
        {"records", "yield", "--db", db},
        {"records", "yield", "--by", "shift", "--db", db},
    };
    for (const QStringList& args : cases) {
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString() << "\n" << run.err.toStdString();
    }
    // An empty database: a missing file would be an error of its own.
    QFile empty(File("production.sqlite"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const CliRun fine = RunCli({"records", "list", "--since", "2026-12-15T06:00+01:00", "--until",
                                "2026-12-16", "--db", db, "--csv"});
    EXPECT_EQ(fine.exitCode, 0) << fine.err.toStdString();
}

TEST_F(CliProductionRecords, APostgresServerStoppedDuringABatchLosesNoRecord) {
    PostgresServer server;
    ASSERT_TRUE(server.Start()) << server.error();
    const std::string url = server.NewDatabase("records");
    ASSERT_FALSE(url.empty()) << server.error();
    const QString db = QString::fromStdString(url);
    Simulator sim;
    // Slow units: the batch is still programming when the server stops.
    ASSERT_TRUE(sim.start(2, {"--pace", "--program-time", "50"})) << sim.error().toStdString();

    QProcess batch;
    batch.start(KORVEL_CLI_PATH, Auto(sim, db, File("r1.jsonl")));
    ASSERT_TRUE(batch.waitForStarted());
    QByteArray out;
    // The units are programming: no chip has its verdict yet.
    while (!out.contains("开始芯片编程") && batch.state() == QProcess::Running) {
        batch.waitForReadyRead(100);
        out += batch.readAllStandardOutput();
    }
    ASSERT_EQ(batch.state(), QProcess::Running) << "the batch ended before the server stopped";
    ASSERT_TRUE(server.Halt()) << server.error();
    ASSERT_TRUE(batch.waitForFinished(60000));
    out += batch.readAllStandardOutput();
    const QString err = QString::fromUtf8(batch.readAllStandardError());
    EXPECT_EQ(batch.exitCode(), 0) << out.toStdString() << err.toStdString();
    // Said once on stderr, with the records it concerns and the spool.
    const QString notice = "Production database unreachable: ";
    ASSERT_EQ(err.count(notice), 1) << err.toStdString();
    EXPECT_FALSE(QString::fromUtf8(out).contains(notice));
    const QString spool = err.section(notice, 1).section(" wait in ", 1).section(" (", 0, 0);
    EXPECT_EQ(JsonLines(spool).size(), 2) << spool.toStdString();

    ASSERT_TRUE(server.Resume()) << server.error();
    // The next run sends the waiting records first.
    const CliRun next = RunCli(Auto(sim, db, File("r2.jsonl")));
    ASSERT_EQ(next.exitCode, 0) << next.out.toStdString() << next.err.toStdString();
    EXPECT_EQ(JsonLines(spool).size(), 0);

    const QJsonArray all = JsonOutput(RunCli({"records", "list", "--db", db, "--json"}));
    QStringList expected;
    for (const QJsonObject& line : JsonLines(File("r1.jsonl")) + JsonLines(File("r2.jsonl")))
        expected << line.value("chipUid").toString();
    QStringList stored;
    for (const QJsonValue& r : all)
        stored << r.toObject().value("chip_uid").toString();
    expected.sort();
    stored.sort();
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(stored.size(), 4);
}

// The server stopped (SIGSTOP: its sockets open, nothing answers) in the
// middle of a batch with serial numbers from the ledger: the batch ends at
// the units' pace from the station's lease, every chip with its own number,
// the records spooled and said on stderr; after SIGCONT the next run stores
// them once. A second frozen batch stopped by SIGINT ends within a second.
TEST_F(CliProductionRecords, AFrozenServerNeitherStopsTheBatchNorTheOperator) {
    PostgresServer server;
    ASSERT_TRUE(server.Start()) << server.error();
    const std::string url = server.NewDatabase("frozen");
    ASSERT_FALSE(url.empty()) << server.error();
    const QString db = QString::fromStdString(url + "&answer_timeout=2&connect_timeout=2");
    Simulator sim;
    ASSERT_TRUE(sim.start(4, {"--pace", "--program-time", "50"})) << sim.error().toStdString();
    const QStringList serials{"--set", "CheckBoxSN=1", "--set", "ChkBoxPCSN=1"};

    auto startBatch = [&](QProcess& batch, const QString& records) {
        batch.start(KORVEL_CLI_PATH, Auto(sim, db, records) + serials);
        ASSERT_TRUE(batch.waitForStarted());
        QByteArray out;
        while (!out.contains("开始芯片编程") && batch.state() == QProcess::Running) {
            batch.waitForReadyRead(100);
            out += batch.readAllStandardOutput();
        }
        ASSERT_EQ(batch.state(), QProcess::Running) << "the batch ended before the freeze";
        ASSERT_TRUE(server.Freeze()) << server.error();
    };

    QProcess batch;
    startBatch(batch, File("r1.jsonl"));
    const bool ended = batch.waitForFinished(30000);
    server.Thaw();
    ASSERT_TRUE(ended) << "the batch waited for the database";
    const QString err = QString::fromUtf8(batch.readAllStandardError());
    EXPECT_EQ(batch.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("Production database unreachable: ")) << err.toStdString();
    QSet<QString> numbers;
    for (const QJsonObject& line : JsonLines(File("r1.jsonl"))) {
        EXPECT_EQ(line.value("result").toString(), "0x06");
        numbers.insert(line.value("serialNumber").toString());
    }
    EXPECT_EQ(numbers.size(), 4) << "every chip its own number";

    // Back: the next run stores the waiting records first, each once.
    const CliRun next = RunCli(Auto(sim, db, File("r2.jsonl")) + serials);
    ASSERT_EQ(next.exitCode, 0) << next.out.toStdString() << next.err.toStdString();
    const QJsonArray all = JsonOutput(RunCli({"records", "list", "--db", db, "--json"}));
    EXPECT_EQ(all.size(), 8);

    // Frozen again, and the operator stops: the run ends within a second.
    QProcess stopped;
    startBatch(stopped, File("r3.jsonl"));
    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(stopped.processId()), SIGINT);
    const bool stoppedInTime = stopped.waitForFinished(10000);
    const qint64 took = clock.elapsed();
    server.Thaw();
    ASSERT_TRUE(stoppedInTime);
    EXPECT_EQ(stopped.exitCode(), 130) << stopped.readAllStandardError().toStdString();
    EXPECT_LT(took, 1500);
}

// The summary line's text after the verdict, for channel `channel`.
QString SummaryTail(const CliRun& run, int channel) {
    const QStringList lines =
        Matching(run.outLines(), QString("^Channel %1 \\(.*\\): OK").arg(channel));
    if (lines.size() != 1) return "(no OK line for channel " + QString::number(channel) + ")";
    return lines[0].mid(lines[0].indexOf("): OK") + 5);
}

QJsonArray SummaryChannels(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object().value("channels").toArray();
}

// Two chips cannot share an ID. Simulators give every chip its own unless
// --uid-seed repeats them: a UID already on a good record of the store, or
// on another chip of the batch, is said on the channel's line, in the
// summary JSON and in the shift report; the chips stay good.
TEST_F(CliProductionRecords, AUidSeenBeforeIsSaidOnItsLineInTheSummaryAndInTheReport) {
    const QString db = "sqlite:" + File("production.sqlite");
    const auto run = [&](const QStringList& ports, const QString& name) {
        QStringList args{"auto",
                         "--chip",
                         kChip,
                         "--load",
                         File("app.bin"),
                         "--db",
                         db,
                         "--station",
                         "line-7",
                         "--set",
                         "ChkBoxUID=1",
                         "--summary-json",
                         File(name + ".json"),
                         "--records",
                         File(name + ".jsonl")};
        for (const QString& port : ports)
            args << "--port" << port;
        return RunCli(args);
    };
    Simulator first;
    ASSERT_TRUE(first.start(2, {"--uid-seed", "7"})) << first.error().toStdString();
    const CliRun one = run({first.allUnits()}, "one");
    ASSERT_EQ(one.exitCode, 0) << one.out.toStdString() << one.err.toStdString();
    EXPECT_EQ(SummaryTail(one, 1), "");
    EXPECT_EQ(SummaryTail(one, 2), "");

    // Another simulator of its own draws other IDs.
    Simulator other;
    ASSERT_TRUE(other.start(2)) << other.error().toStdString();
    const CliRun fresh = run({other.allUnits()}, "fresh");
    ASSERT_EQ(fresh.exitCode, 0) << fresh.out.toStdString() << fresh.err.toStdString();
    EXPECT_EQ(SummaryTail(fresh, 1), "");
    EXPECT_EQ(SummaryTail(fresh, 2), "");

    // The same seed: the chips of the first run again.
    Simulator again;
    ASSERT_TRUE(again.start(2, {"--uid-seed", "7"})) << again.error().toStdString();
    const CliRun two = run({again.allUnits()}, "two");
    ASSERT_EQ(two.exitCode, 0) << two.out.toStdString() << two.err.toStdString();
    const QList<QJsonObject> firstRecords = JsonLines(File("one.jsonl"));
    ASSERT_EQ(firstRecords.size(), 2);
    const QJsonArray twoChannels = SummaryChannels(File("two.json"));
    ASSERT_EQ(twoChannels.size(), 2);
    for (int c = 1; c <= 2; ++c) {
        SCOPED_TRACE(c);
        const QJsonObject earlier = firstRecords[c - 1];
        ASSERT_EQ(earlier.value("channel").toInt(), c);
        const QString uid = earlier.value("chipUid").toString();
        EXPECT_TRUE(SummaryTail(two, c).startsWith(" — UID " + uid + " seen before: good on "))
            << SummaryTail(two, c).toStdString();
        EXPECT_TRUE(SummaryTail(two, c).endsWith(", station line-7, channel " + QString::number(c)))
            << SummaryTail(two, c).toStdString();
        const QJsonObject channel = twoChannels[c - 1].toObject();
        EXPECT_EQ(channel.value("verdict").toString(), "OK");
        EXPECT_EQ(channel.value("chipUid").toString(), uid);
        const QJsonObject seen = channel.value("uidSeenBefore").toObject();
        EXPECT_EQ(seen.value("station").toString(), "line-7");
        EXPECT_EQ(seen.value("channel").toInt(), c);
        EXPECT_FALSE(seen.value("thisRun").toBool());
        // The earlier record's time, to the second.
        EXPECT_EQ(seen.value("time").toString().left(19),
                  earlier.value("time").toString().left(19));
    }
    EXPECT_FALSE(SummaryChannels(File("one.json"))[0].toObject().contains("uidSeenBefore"));

    // Two units of one batch with the same ID (unit 1 of two simulators of
    // one seed): the later one names the earlier channel.
    Simulator left;
    Simulator right;
    ASSERT_TRUE(left.start(1, {"--uid-seed", "8"})) << left.error().toStdString();
    ASSERT_TRUE(right.start(1, {"--uid-seed", "8"})) << right.error().toStdString();
    const CliRun batch = run({left.unit(1), right.unit(1)}, "batch");
    ASSERT_EQ(batch.exitCode, 0) << batch.out.toStdString() << batch.err.toStdString();
    const QList<QJsonObject> batchRecords = JsonLines(File("batch.jsonl"));
    ASSERT_EQ(batchRecords.size(), 2);
    const QString shared = batchRecords[0].value("chipUid").toString();
    EXPECT_EQ(batchRecords[1].value("chipUid").toString(), shared);
    const int later = batchRecords[1].value("channel").toInt();
    const int sooner = batchRecords[0].value("channel").toInt();
    EXPECT_EQ(SummaryTail(batch, later), " — UID " + shared + " seen before: on channel " +
                                             QString::number(sooner) + " of this run");
    EXPECT_EQ(SummaryTail(batch, sooner), "");
    const QJsonObject seen =
        SummaryChannels(File("batch.json"))[later - 1].toObject().value("uidSeenBefore").toObject();
    EXPECT_TRUE(seen.value("thisRun").toBool());
    EXPECT_EQ(seen.value("channel").toInt(), sooner);

    // The shift report lists the three UIDs recorded good twice, and no other.
    const CliRun report = RunCli({"report", "--html", File("shift.html"), "--db", db});
    ASSERT_EQ(report.exitCode, 0) << report.err.toStdString();
    QFile html(File("shift.html"));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(html.readAll());
    const qsizetype section = page.indexOf("<section id=\"repeated-uids\">");
    ASSERT_GE(section, 0);
    const QString listed = page.mid(section, page.indexOf("</section>", section) - section);
    EXPECT_TRUE(listed.contains("UIDs seen before (3)")) << listed.toStdString();
    for (const QString& uid : {firstRecords[0].value("chipUid").toString(),
                               firstRecords[1].value("chipUid").toString(), shared})
        EXPECT_TRUE(listed.contains(uid)) << uid.toStdString();
    for (const QJsonObject& record : JsonLines(File("fresh.jsonl")))
        EXPECT_FALSE(listed.contains(record.value("chipUid").toString()));
}

} // namespace
