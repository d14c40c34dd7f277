// One SQLite store shared by the processes of a workstation: two stations
// writing while other commands read the file in a loop, and one station
// killed. The stations keep their locks on the database file, no number is
// given twice, and every record a clean run made is stored.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "end_to_end/serial_numbers.h"
#include "end_to_end/simulator.h"

using korvel::testing::CliRun;
using korvel::testing::HeldNumber;
using korvel::testing::Image64K;
using korvel::testing::k64KChip;
using korvel::testing::LedgerStates;
using korvel::testing::RunCli;
using korvel::testing::Simulator;

namespace {

constexpr int kUnits = 8;

// Whether process `pid` holds a POSIX lock on the file with this inode
// (/proc/locks names "major:minor:inode").
bool HoldsLockOn(qint64 pid, ino_t inode) {
    QFile locks("/proc/locks");
    if (!locks.open(QIODevice::ReadOnly)) return false;
    const QString suffix = ":" + QString::number(static_cast<qulonglong>(inode));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QStringList f = QString::fromLatin1(line).split(' ', Qt::SkipEmptyParts);
        // "1: POSIX ADVISORY READ 1234 08:01:5678 ..." (a blocked lock has "->")
        const int at = f.indexOf("POSIX");
        if (at < 0 || f.size() < at + 5) continue;
        if (f[at + 3].toLongLong() == pid && f[at + 4].endsWith(suffix)) return true;
    }
    return false;
}

// Whether the process writes into a file that is gone from the folder.
bool WritesADeletedFile(qint64 pid) {
    const QDir fds(QString("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (target.contains("production.sqlite") && target.endsWith("(deleted)")) return true;
    }
    return false;
}

// The serial numbers of a records file's lines (JSON Lines).
QSet<quint32> FileNumbers(const QString& path) {
    QSet<quint32> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return out;
    while (!file.atEnd())
        out.insert(QJsonDocument::fromJson(file.readLine())
                       .object()
                       .value("serialNumber")
                       .toString()
                       .toUInt(nullptr, 16));
    return out;
}

QString Said(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class CliSharedStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(files.isValid());
        QFile image(File("app.bin"));
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        image.write(Image64K());
    }
    QString File(const QString& name) const { return files.filePath(name); }
    QString Db() const { return "sqlite:" + File("production.sqlite"); }
    QStringList Auto(const Simulator& sim, const QString& station, const QString& records) const {
        return {"auto",
                "--chip",
                k64KChip,
                "--port",
                sim.allUnits(),
                "--load",
                File("app.bin"),
                "--set",
                "CheckBoxSN=1",
                "--set",
                "ChkBoxPCSN=1",
                "--set",
                "SNEdit1=0x1000",
                "--serial-series",
                "line",
                "--station",
                station,
                "--db",
                Db(),
                "--records",
                records};
    }
    // The store's records as `records list --json` gives them: number -> good.
    std::map<quint32, bool> StoredRecords(const QString& station) const {
        const CliRun run =
            RunCli({"records", "list", "--db", Db(), "--station", station, "--json"});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        std::map<quint32, bool> out;
        for (const QJsonValue& v : QJsonDocument::fromJson(run.out.toUtf8()).array()) {
            const QJsonObject o = v.toObject();
            out[o.value("serial_number").toString().toUInt(nullptr, 16)] =
                o.value("result").toString() == "good";
        }
        return out;
    }

    QTemporaryDir files;
};

TEST_F(CliSharedStore, StationsKeepTheirLocksWhileOthersReadAndAKilledOneLosesNothingCommitted) {
    // Paced units, so that the batches last while the readers come and go.
    const QStringList paced{"--pace", "--program-time", "300", "--read-time", "20"};
    Simulator simA, simB;
    ASSERT_TRUE(simA.start(kUnits, paced)) << simA.error().toStdString();
    ASSERT_TRUE(simB.start(kUnits, paced)) << simB.error().toStdString();

    QProcess a, b;
    // Their lines go to files: a pipe nobody reads would hold them up.
    a.setStandardOutputFile(File("a.out"));
    b.setStandardOutputFile(File("b.out"));
    a.start(KORVEL_CLI_PATH, Auto(simA, "A", File("a.jsonl")));
    b.start(KORVEL_CLI_PATH, Auto(simB, "B", File("b.jsonl")));
    ASSERT_TRUE(a.waitForStarted() && b.waitForStarted());

    // Other processes open and close the file all the while: readers of the
    // records and the ledger, as an engineer's scripts would.
    int reads = 0;
    bool checkedA = false;
    bool killedB = false;
    struct stat st {};
    while (!a.waitForFinished(1)) {
        RunCli({"records", "list", "--db", Db()});
        RunCli({"serial", "show", "--db", Db(), "--series", "line"});
        ++reads;
        if (::stat(File("production.sqlite").toLocal8Bit().constData(), &st) != 0) continue;
        // While A's batch runs (its ledger open, its channels' summary not
        // yet said) and readers have come and gone, A still holds its lock.
        // (A batch that ended between the two looks proves nothing.)
        const auto running = [&] {
            const QString said = Said(File("a.out"));
            return said.contains("Serial numbers: series") && !said.contains("): OK");
        };
        if (reads >= 2 && running()) {
            const bool held = HoldsLockOn(a.processId(), st.st_ino);
            const bool deleted = WritesADeletedFile(a.processId());
            if (running()) {
                EXPECT_TRUE(held) << "station A lost its lock after " << reads << " reads";
                EXPECT_FALSE(deleted) << "station A writes a file that is gone";
                checkedA = true;
            }
        }
        if (!killedB && QFileInfo(File("b.jsonl")).size() > 0) {
            ::kill(static_cast<pid_t>(b.processId()), SIGKILL);
            killedB = true;
        }
    }
    ASSERT_EQ(a.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();

    b.waitForFinished(10000);
    ASSERT_TRUE(checkedA) << "station A ended before the readers could check it";
    ASSERT_TRUE(killedB) << "station B made no record before station A ended:\n"
                         << Said(File("b.out")).toStdString();

    // A station on B's units after the crash: its numbers are new ones.
    const CliRun c = RunCli(Auto(simB, "C", File("c.jsonl")));
    EXPECT_EQ(c.exitCode, 0) << c.out.toStdString() << c.err.toStdString();

    // Every chip holds its own number.
    QSet<quint32> held;
    for (const Simulator* sim : {&simA, &simB})
        for (int u = 1; u <= kUnits; ++u) {
            const auto number = HeldNumber(*sim, u);
            ASSERT_TRUE(number);
            EXPECT_FALSE(held.contains(*number)) << "given twice: " << std::hex << *number;
            held.insert(*number);
        }
    // Every record of the clean runs is in the store.
    for (const QString station : {"A", "C"}) {
        const std::map<quint32, bool> stored = StoredRecords(station);
        const QSet<quint32> written = FileNumbers(File(station.toLower() + ".jsonl"));
        EXPECT_EQ(written.size(), kUnits) << station.toStdString();
        EXPECT_EQ(stored.size(), static_cast<std::size_t>(kUnits)) << station.toStdString();
        for (const auto& [number, good] : stored) {
            EXPECT_TRUE(written.contains(number)) << std::hex << number;
            EXPECT_TRUE(good) << std::hex << number;
        }
    }
    // The ledger agrees with the chips: every number a chip holds is good;
    // nothing is left reserved (the killed run's numbers were abandoned when
    // the next station started).
    const auto ledger = LedgerStates(Db(), "line");
    for (const quint32 number : held) {
        ASSERT_TRUE(ledger.count(number)) << std::hex << number;
        EXPECT_EQ(ledger.at(number), "good") << std::hex << number;
    }
    for (const auto& [number, state] : ledger)
        EXPECT_NE(state, "reserved") << std::hex << number;
}

} // namespace
