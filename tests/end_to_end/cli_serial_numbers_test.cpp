// Serial numbers on line: each chip gets its own number from the ledger,
// whatever runs, processes, stations and crashes happen.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "end_to_end/serial_numbers.h"
#include "end_to_end/simulator.h"
#include "support/postgres_server.h"

using korvel::testing::CliRun;
using korvel::testing::HeldNumber;
using korvel::testing::Image64K;
using korvel::testing::k64KChip;
using korvel::testing::LoggedRequests;
using korvel::testing::Matching;
using korvel::testing::PostgresServer;
using korvel::testing::RunCli;
using korvel::testing::Simulator;
using korvel::testing::Summary;

namespace {

constexpr int kUnits = 8;

QStringList SerialOptions(const QString& db, const QString& records) {
    return {"--set",          "CheckBoxSN=1", "--set", "ChkBoxPCSN=1", "--set",
            "SNEdit1=0x1000", "--db",         db,      "--records",    records};
}

// channel -> serial number of the records file's lines.
std::vector<std::pair<int, quint32>> Records(const QString& path) {
    std::vector<std::pair<int, quint32>> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return out;
    while (!file.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(file.readLine()).object();
        out.emplace_back(o.value("channel").toInt(),
                         o.value("serialNumber").toString().toUInt(nullptr, 16));
    }
    return out;
}

std::map<quint32, QString> Ledger(const QString& db) {
    return korvel::testing::LedgerStates(db);
}

class CliSerialNumbers : public ::testing::Test {
protected:
    QString File(const QString& name) const { return files.filePath(name); }
    // Written once: concurrent runs read it.
    QString ImageFile() {
        if (QFile::exists(File("app.bin"))) return File("app.bin");
        QFile file(File("app.bin"));
        const QByteArray bytes = Image64K();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
        return file.fileName();
    }
    QStringList AutoArgs(const Simulator& sim, const QString& db, const QString& records) {
        return QStringList{"auto",         "--chip", k64KChip,   "--port",
                           sim.allUnits(), "--load", ImageFile()} +
               SerialOptions(db, records);
    }

    // Runs `runs` auto processes at once, each on eight units of its own, on one ledger:
    // every chip's number is its own.
    void ConcurrentRuns(const QString& db, int runs) {
        std::vector<std::unique_ptr<Simulator>> sims;
        std::vector<std::unique_ptr<QProcess>> clis;
        for (int r = 0; r < runs; ++r) {
            sims.push_back(std::make_unique<Simulator>());
            ASSERT_TRUE(sims.back()->start(kUnits)) << sims.back()->error().toStdString();
        }
        for (int r = 0; r < runs; ++r) {
            clis.push_back(std::make_unique<QProcess>());
            clis.back()->start(KORVEL_CLI_PATH,
                               AutoArgs(*sims[r], db, File(QString("r%1.jsonl").arg(r))));
        }
        for (int r = 0; r < runs; ++r) {
            ASSERT_TRUE(clis[r]->waitForFinished(120000));
            EXPECT_EQ(clis[r]->exitCode(), 0) << clis[r]->readAllStandardError().toStdString();
        }
        QSet<quint32> seen;
        for (int r = 0; r < runs; ++r)
            for (int u = 1; u <= kUnits; ++u) {
                const auto held = HeldNumber(*sims[r], u);
                ASSERT_TRUE(held);
                EXPECT_FALSE(seen.contains(*held)) << std::hex << *held;
                seen.insert(*held);
            }
        EXPECT_EQ(seen.size(), runs * kUnits);
        // Each station leases numbers ahead: what one leased and no chip
        // took goes back, to the series' end or, below another station's
        // numbers, to be given first by the next reservation. The ledger
        // holds the chips' numbers only, and no gap is left.
        const auto ledger = Ledger(db);
        EXPECT_EQ(ledger.size(), static_cast<std::size_t>(runs * kUnits));
        for (const auto& [number, state] : ledger) {
            EXPECT_TRUE(seen.contains(number)) << std::hex << number;
            EXPECT_EQ(state, "good") << std::hex << number;
        }
        // Every number between the series' start and the last one a chip
        // holds is a chip's or given back, waiting for the next reservation.
        const CliRun show = RunCli({"serial", "show", "--db", db});
        const quint32 back =
            Matching(show.outLines(), "^Given back: ").value(0).mid(12).section(' ', 0, 0).toUInt();
        const quint32 last = *std::max_element(seen.begin(), seen.end());
        EXPECT_EQ(last - 0x1000 + 1 - static_cast<quint32>(seen.size()), back)
            << show.out.toStdString();
    }

    QTemporaryDir files;
};

TEST_F(CliSerialNumbers, ThreeRunsOnEightUnitsGiveEachChipItsOwnNumberInOrder) {
    Simulator sim;
    ASSERT_TRUE(sim.start(kUnits)) << sim.error().toStdString();
    const QString db = "sqlite:" + File("production.sqlite");
    QSet<quint32> all;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const QString records = File(QString("run%1.jsonl").arg(run));
        const CliRun r = RunCli(AutoArgs(sim, db, records));
        ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(Summary(r).size(), kUnits);
        EXPECT_EQ(Matching(r.outLines(), "^Next serial number: ").join('|'),
                  QString("Next serial number: 0x%1 (series 'default')")
                      .arg(0x1000 + 8 * (run + 1), 8, 16, QChar('0')));

        // The chips hold the numbers the records carry, the run's eight in a row.
        std::map<int, quint32> recorded;
        for (const auto& [channel, number] : Records(records))
            recorded[channel] = number;
        ASSERT_EQ(recorded.size(), static_cast<std::size_t>(kUnits));
        std::vector<quint32> numbers;
        for (int u = 1; u <= kUnits; ++u) {
            const auto held = HeldNumber(sim, u);
            ASSERT_TRUE(held) << "unit " << u;
            EXPECT_EQ(*held, recorded[u]) << "unit " << u;
            numbers.push_back(*held);
            all.insert(*held);
        }
        std::sort(numbers.begin(), numbers.end());
        for (int i = 0; i < kUnits; ++i)
            EXPECT_EQ(numbers[i], static_cast<quint32>(0x1000 + 8 * run + i));
    }
    EXPECT_EQ(all.size(), 24);
    const auto ledger = Ledger(db);
    EXPECT_EQ(ledger.size(), 24u);
    EXPECT_TRUE(std::all_of(ledger.begin(), ledger.end(),
                            [](const auto& e) { return e.second == "good"; }));

    // A start below what the series issued is refused, naming the next number.
    QStringList lower = AutoArgs(sim, db, File("lower.jsonl"));
    lower << "--set"
          << "SNEdit1=0x1004";
    const CliRun refused = RunCli(lower);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains("0x00001018")) << refused.err.toStdString();
}

TEST_F(CliSerialNumbers, BadSerialControlsAreUsageErrorsBeforeAnythingIsSent) {
    Simulator sim;
    const QString log = File("requests.jsonl");
    ASSERT_TRUE(sim.start(1, {"--log", log})) << sim.error().toStdString();
    const QString db = "sqlite:" + File("production.sqlite");
    for (const QString& bad : QStringList{"GainEdit=0", "GainEdit=0x10000", "SNEdit1=0x1FFFFFFFF",
                                          "SNEdit1=-5", "AddrEdit=0x20000"}) {
        SCOPED_TRACE(bad.toStdString());
        QStringList args = AutoArgs(sim, db, File("bad.jsonl"));
        args << "--set" << bad;
        const CliRun r = RunCli(args);
        EXPECT_EQ(r.exitCode, 2) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(bad + ":")) << r.err.toStdString();
    }
    EXPECT_EQ(LoggedRequests(log, 1), QStringList{});
}

// Every refusal that needs no unit ends the command before a port opens:
// exit 2 for what the ledger refuses (two series of one job overlapping, a
// series too short for a unit, a part limit it cannot reserve), 1 for a
// series that does not exist. The unit hears nothing, not even discovery.
TEST_F(CliSerialNumbers, RefusalsThatNeedNoUnitEndTheCommandBeforeAnyPortOpens) {
    const QString db = "sqlite:" + File("production.sqlite");
    {
        // Series 'line3' numbers the job from 0x1000.
        Simulator numbered;
        ASSERT_TRUE(numbered.start(1)) << numbered.error().toStdString();
        const CliRun run = RunCli(AutoArgs(numbered, db, File("line3.jsonl")) +
                                  QStringList{"--serial-series", "line3"});
        ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    }
    Simulator sim;
    const QString log = File("requests.jsonl");
    ASSERT_TRUE(sim.start(1, {"--log", log})) << sim.error().toStdString();
    const QStringList download{
        "download",     "--chip",    k64KChip,        "--port", sim.allUnits(),
        "--load",       ImageFile(), "--db",          db,       "--set",
        "CheckBoxSN=1", "--set",     "CheckBoxCtrl=1"};
    const struct {
        const char* name;
        QStringList args;
        int status;
        QString line; // the one line on stderr holds it
    } cases[] = {
        {"unknown series",
         {"serial", "list", "--series", "nope", "--db", db},
         1,
         "There is no serial-number series \"nope\""},
        {"two series of one job", AutoArgs(sim, db, File("r.jsonl")), 2,
         "auto: Serial numbers: series 'default' would give 0x00001000 and on, but series "
         "'line3' already gave this job numbers up to 0x00001000"},
        {"a series too short for a unit's part limit",
         download + QStringList{"--set", "SpinEditNum=3", "--serial-series", "top", "--set",
                                "SNEdit1=0xFFFFFFFE"},
         2, "\"top\" is exhausted"},
        {"a part limit that cannot be reserved",
         download + QStringList{"--set", "SpinEditNum=100001", "--serial-series", "big"}, 2,
         "a part limit above 100000 cannot be reserved in the ledger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.status) << run.out.toStdString() << run.err.toStdString();
        EXPECT_EQ(run.err.trimmed().count('\n'), 0) << "one line: " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.line)) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains("查找设备")) << run.out.toStdString();
    }
    QFile requests(log);
    EXPECT_TRUE(!requests.exists() || requests.size() == 0)
        << "a port was opened: "
        << (requests.open(QIODevice::ReadOnly) ? requests.readAll().toStdString() : std::string());
}

// A database that cannot be reached when the command begins is an outage,
// not a bad command line: its own exit status, one line, nothing sent. A
// reachable ledger names the station the command line was given.
TEST_F(CliSerialNumbers, AnUnreachableLedgerIsItsOwnExitStatusAndTheLedgerNamesTheStation) {
    Simulator sim;
    const QString log = File("requests.jsonl");
    ASSERT_TRUE(sim.start(1, {"--log", log})) << sim.error().toStdString();
    const QString down = "postgresql://line@127.0.0.1:1/korvel?connect_timeout=2";
    const CliRun refused = RunCli(AutoArgs(sim, down, File("down.jsonl")));
    EXPECT_EQ(refused.exitCode, 4) << refused.err.toStdString();
    EXPECT_EQ(refused.err.trimmed().count('\n'), 0) << "one line: " << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("Cannot open the production database"))
        << refused.err.toStdString();
    EXPECT_EQ(LoggedRequests(log, 1), QStringList{});
    EXPECT_EQ(RunCli({"serial", "show", "--db", down}).exitCode, 4);

    const QString db = "sqlite:" + File("production.sqlite");
    const CliRun run =
        RunCli(AutoArgs(sim, db, File("r.jsonl")) + QStringList{"--station", "line-3"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const CliRun listed = RunCli({"serial", "list", "--db", db});
    ASSERT_EQ(listed.outLines().size(), 1) << listed.out.toStdString();
    EXPECT_EQ(listed.outLines()[0].split('\t').value(2), "line-3") << listed.out.toStdString();
}

TEST_F(CliSerialNumbers, FourProcessesAtOnceOnOneSqliteFileNeverShareANumber) {
    ConcurrentRuns("sqlite:" + File("shared.sqlite"), 4);
}

TEST_F(CliSerialNumbers, FourProcessesAtOnceOnOnePostgresLedgerNeverShareANumber) {
    PostgresServer server;
    ASSERT_TRUE(server.Start()) << server.error();
    const std::string url = server.NewDatabase("serials");
    ASSERT_FALSE(url.empty()) << server.error();
    ConcurrentRuns(QString::fromStdString(url), 4);
}

TEST_F(CliSerialNumbers, AKilledRunsNumbersAreNeverIssuedAgain) {
    Simulator sim;
    // Slow units, so that the run is still programming when it is killed.
    ASSERT_TRUE(sim.start(kUnits, {"--pace", "--program-time", "100", "--read-time", "100"}))
        << sim.error().toStdString();
    const QString db = "sqlite:" + File("production.sqlite");
    QProcess killed;
    killed.start(KORVEL_CLI_PATH, AutoArgs(sim, db, File("killed.jsonl")));
    ASSERT_TRUE(killed.waitForStarted());
    // Killed once it has reserved numbers: they are in the ledger.
    std::map<quint32, QString> before;
    while (before.size() < static_cast<std::size_t>(kUnits) &&
           killed.state() == QProcess::Running) {
        killed.waitForReadyRead(100);
        killed.readAllStandardOutput();
        before = Ledger(db);
    }
    ASSERT_EQ(killed.state(), QProcess::Running) << "the run ended before it could be killed";
    killed.kill();
    killed.waitForFinished();
    ASSERT_FALSE(before.empty());

    const CliRun next = RunCli(AutoArgs(sim, db, File("next.jsonl")));
    EXPECT_EQ(next.exitCode, 0) << next.out.toStdString() << next.err.toStdString();
    const auto after = Ledger(db);
    for (const auto& [number, state] : before) {
        EXPECT_NE(after.at(number), "good") << std::hex << number;
        EXPECT_NE(after.at(number), "reserved") << std::hex << number;
    }
    for (const auto& [channel, number] : Records(File("next.jsonl"))) {
        EXPECT_FALSE(before.count(number)) << "channel " << channel << std::hex << number;
    }
    for (int u = 1; u <= kUnits; ++u) {
        const auto held = HeldNumber(sim, u);
        ASSERT_TRUE(held);
        EXPECT_FALSE(before.count(*held)) << std::hex << *held;
    }
}

// Every command that gives a chip a number settles it with the chip's own
// verdict, the one its record carries: good chips good, failed chips failed,
// whichever command numbered them.
TEST_F(CliSerialNumbers, EveryNumberingCommandSettlesEachNumberWithTheRecordsVerdict) {
    struct Case {
        const char* command;
        const char* fault; // unit 2 fails on the block carrying the number
    };
    const Case cases[] = {{"auto", nullptr},
                          {"program", nullptr},
                          {"auto", "2:result:0x95/60:0x2C"},
                          {"program", "2:result:0x95/60:0x2C"}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + (c.fault ? c.fault : "no fault"));
        Simulator sim;
        QStringList simArgs;
        if (c.fault) simArgs << "--fault" << c.fault;
        ASSERT_TRUE(sim.start(2, simArgs)) << sim.error().toStdString();
        const QString db = "sqlite:" + File(QString("verdict%1.sqlite").arg(round));
        const QString records = File(QString("verdict%1.jsonl").arg(round++));
        QStringList args = AutoArgs(sim, db, records);
        args[0] = c.command;
        const CliRun r = RunCli(args);
        EXPECT_EQ(r.exitCode, c.fault ? 1 : 0) << r.out.toStdString() << r.err.toStdString();

        std::map<quint32, QString> recorded;
        const CliRun listed = RunCli({"records", "list", "--db", db, "--json"});
        for (const QJsonValue& v : QJsonDocument::fromJson(listed.out.toUtf8()).array())
            recorded[v.toObject().value("serial_number").toString().toUInt(nullptr, 16)] =
                v.toObject().value("result").toString();
        ASSERT_EQ(recorded.size(), 2u) << r.out.toStdString();
        EXPECT_EQ(Ledger(db), recorded);
        // The next number is the same on the command line and in the ledger.
        const QString said = Matching(r.outLines(), "^Next serial number: ").value(0);
        const CliRun show = RunCli({"serial", "show", "--db", db});
        EXPECT_EQ(said.mid(20, 10), Matching(show.outLines(), "^Next: ").value(0).mid(6))
            << r.out.toStdString() << show.out.toStdString();
    }
}

// A download numbers each unit's parts from the series' next number, even
// at the top of the range, and leaves the series just past its blocks.
TEST_F(CliSerialNumbers, ADownloadTakesItsBlocksFromTheSeriesNextNumber) {
    Simulator sim;
    const QString log = File("download.jsonl");
    ASSERT_TRUE(sim.start(2, {"--log", log})) << sim.error().toStdString();
    const QString db = "sqlite:" + File("download.sqlite");
    const CliRun r = RunCli({"download", "--chip", k64KChip, "--port", sim.allUnits(), "--load",
                             ImageFile(), "--set", "CheckBoxSN=1", "--set", "SNEdit1=0xFFFFFFF0",
                             "--set", "CheckBoxCtrl=1", "--set", "SpinEditNum=3", "--db", db});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    QStringList blocks;
    for (const QString& line : Matching(r.outLines(), "reserved for this unit's parts from"))
        blocks << line.mid(line.indexOf("Channel "));
    EXPECT_EQ(blocks.join('|'),
              "Channel 1: Serial numbers: 3 reserved for this unit's parts from 0xfffffff0 "
              "(series 'default')|"
              "Channel 2: Serial numbers: 3 reserved for this unit's parts from 0xfffffff3 "
              "(series 'default')")
        << r.out.toStdString();
    EXPECT_EQ(Matching(r.outLines(), "^Next serial number: ").join('|'),
              "Next serial number: 0xfffffff6 (series 'default')");
    const CliRun show = RunCli({"serial", "show", "--db", db});
    EXPECT_EQ(Matching(show.outLines(), "^Next: ").join('|'), "Next: 0xfffffff6");
    EXPECT_EQ(Matching(show.outLines(), "^Issued: ").value(0).left(10), "Issued: 6 ");
}

} // namespace
