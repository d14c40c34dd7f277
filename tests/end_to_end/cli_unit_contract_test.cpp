// korvel-qmt-cli against units that do only what the protocol promises (the
// simulator's defaults) and against stricter ones: each unit is found at the
// first identify, upgraded whether or not it answers the end request, its
// port is free again the moment its program dies, and a series the ledger
// cannot serve stops a command before anything is sent.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "end_to_end/simulator.h"

using korvel::testing::CliRun;
using korvel::testing::LoggedRequests;
using korvel::testing::MakeFirmware;
using korvel::testing::Matching;
using korvel::testing::NoUnitLines;
using korvel::testing::RunCli;
using korvel::testing::Simulator;
using korvel::testing::Summary;

namespace {

const QString k64KChip = "LKS32MC088C8Tx";

struct Profile {
    const char* name;
    QStringList options;
};

// The units' minimum, and units that also seal their identity with a valid
// CRC and acknowledge the upgrade's end request.
const QList<Profile> kProfiles = {
    {"units' minimum", {}},
    {"strict", {"--identity-crc", "--ack-upgrade-end"}},
};

int IdentifyRequests(const QString& logPath, int unit) {
    int count = 0;
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    while (!file.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(file.readLine()).object();
        if (o.value("unit").toInt() == unit && o.value("request").toString() == "identify") ++count;
    }
    return count;
}

// Whether a program holds the terminal in exclusive mode. Root opens it
// anyway and asks; anyone else is turned away while it is exclusive.
bool Exclusive(const QString& path) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == EBUSY;
    int exclusive = 0;
    const bool asked = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    ::close(fd);
    return asked && exclusive != 0;
}

// Waits up to `ms` for the ports' exclusive mode to become `wanted`.
bool ExclusiveBecomes(const QStringList& paths, bool wanted, int ms) {
    const QDeadlineTimer deadline(ms);
    for (;;) {
        if (std::all_of(paths.begin(), paths.end(),
                        [&](const QString& p) { return Exclusive(p) == wanted; }))
            return true;
        if (deadline.hasExpired()) return false;
        QThread::msleep(5);
    }
}

std::string Shown(const CliRun& run) {
    return (run.out + run.err).toStdString();
}

class CliUnitContract : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(work.isValid()); }
    QString File(const QString& name) const { return work.filePath(name); }
    QString Image() const {
        QFile file(File("app.bin"));
        if (!file.exists()) {
            if (!file.open(QIODevice::WriteOnly)) return {};
            file.write(QByteArray(4096, '\x5A'));
        }
        return file.fileName();
    }
    QTemporaryDir work;
};

} // namespace

// Seven units and a foreign device: each answers discovery's one identify
// request; the units are found, the foreign device is named, nothing is
// repeated. The upgrade passes a unit that restarts silently on the end
// request as well as one that acknowledges it, fails one that refuses it
// with the code's message, and one that comes back with its old version.
TEST_F(CliUnitContract, FoundAtTheFirstIdentifyAndUpgradedWithOrWithoutAnEndAnswer) {
    const QString firmware = File("new.fwr");
    ASSERT_TRUE(MakeFirmware(firmware, "V1.07"));
    for (const Profile& profile : kProfiles) {
        SCOPED_TRACE(profile.name);
        Simulator sim;
        const QString log = File(QString("requests-%1.jsonl").arg(profile.options.size()));
        ASSERT_TRUE(sim.start(8, profile.options + QStringList{"--log", log, "--foreign", "8",
                                                               "--fault", "5:result:0xBD:0x25",
                                                               "--fault", "6:keep-firmware"}))
            << sim.error().toStdString();

        const CliRun found = RunCli({"discover", "--port", sim.allUnits()}, work.path());
        EXPECT_EQ(Matching(found.outLines(), "Channel [1-7]: 找到设备：Korvel200QMT ").size(), 7)
            << Shown(found);
        EXPECT_EQ(Matching(found.outLines(), "Channel 8: 未找到设备!$").size(), 1) << Shown(found);
        EXPECT_FALSE(found.out.contains("repeated")) << Shown(found);
        for (int unit = 1; unit <= 8; ++unit)
            EXPECT_EQ(IdentifyRequests(log, unit), 1) << "unit " << unit;

        const CliRun run =
            RunCli({"upgrade", "--firmware", firmware, "--port", sim.allUnits()}, work.path());
        EXPECT_EQ(run.exitCode, 1) << Shown(run);
        const QStringList summary = Summary(run);
        ASSERT_EQ(summary.size(), 7) << Shown(run);
        for (const int ok : {0, 1, 2, 3, 6})
            EXPECT_EQ(summary[ok], QString("Channel %1: OK").arg(ok + 1)) << Shown(run);
        EXPECT_TRUE(summary[4].startsWith("Channel 5: FAILED: ")) << Shown(run);
        EXPECT_TRUE(summary[4].endsWith("(the unit refused the upgrade end)")) << Shown(run);
        EXPECT_EQ(summary[5], "Channel 6: FAILED: still reports V1.06 after the upgrade");
        EXPECT_EQ(NoUnitLines(run).size(), 1) << Shown(run);
        EXPECT_EQ(Matching(run.outLines(), "Upgrade Completed!$").size(), 5) << Shown(run);
        EXPECT_FALSE(run.out.contains("repeated")) << Shown(run);
    }
}

// A program killed while it holds the ports: the next one opens them at
// once and finds its units.
TEST_F(CliUnitContract, APortIsFreeTheMomentItsProgramDies) {
    Simulator sim;
    ASSERT_TRUE(sim.start(2)) << sim.error().toStdString();
    const QStringList ports{sim.unit(1), sim.unit(2)};
    QProcess holder;
    holder.start(KORVEL_CLI_PATH, {"offline", "--wait", "60000", "--port", sim.allUnits()});
    ASSERT_TRUE(holder.waitForStarted(10000));
    ASSERT_TRUE(ExclusiveBecomes(ports, true, 20000)) << "the ports were never opened";
    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(10000));

    ASSERT_TRUE(ExclusiveBecomes(ports, false, 2000)) << "the dead program's ports stay held";
    const CliRun run = RunCli({"discover", "--port", sim.allUnits()}, work.path());
    EXPECT_EQ(run.exitCode, 0) << Shown(run);
    EXPECT_EQ(Matching(run.outLines(), "Channel [12]: 找到设备：").size(), 2) << Shown(run);
}

// A series that cannot serve the command stops it before a port opens:
// exit 2, one line naming the series and the numbers, no usage text. When
// the series runs dry between the units, the unit left without numbers is
// a failed chip, not a run that passes.
TEST_F(CliUnitContract, ALedgerRefusalSendsNothingAndNeverPasses) {
    Simulator sim;
    const QString log = File("requests.jsonl");
    ASSERT_TRUE(sim.start(2, {"--log", log})) << sim.error().toStdString();
    const auto command = [&](const QString& name, const QString& db, const QStringList& sets) {
        QStringList args{name,           "--chip", k64KChip,
                         "--load",       Image(),  "--port",
                         sim.allUnits(), "--db",   "sqlite:" + File(db)};
        for (const QString& set : QStringList{"CheckBoxSN=1", "ChkBoxPCSN=1"} + sets)
            args << "--set" << set;
        return args;
    };
    const QStringList limit{"CheckBoxCtrl=1", "SpinEditNum=1000"};

    // Issues 0x1000 and 0x1001 in series "default" of issued.sqlite.
    ASSERT_EQ(RunCli(command("auto", "issued.sqlite", {"SNEdit1=0x1000"})).exitCode, 0);
    const int sentBefore = static_cast<int>(LoggedRequests(log, 1).size());

    struct Refusal {
        const char* name;
        QStringList args;
        QStringList named; // in the one line
    };
    const QList<Refusal> refusals = {
        {"a part limit past the series' end",
         command("download", "dry.sqlite", QStringList{"SNEdit1=0xFFFFFFFF", "GainEdit=2"} + limit),
         {"\"default\"", "0xFFFFFFFF and 999 more"}},
        {"a start below the issued numbers",
         command("auto", "issued.sqlite", {"SNEdit1=0x0800"}),
         {"\"default\"", "0x00000800", "0x00001002"}},
    };
    for (const Refusal& k : refusals) {
        SCOPED_TRACE(k.name);
        const CliRun run = RunCli(k.args);
        EXPECT_EQ(run.exitCode, 2) << Shown(run);
        const QStringList errLines = run.err.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(errLines.size(), 1) << Shown(run);
        for (const QString& part : k.named)
            EXPECT_TRUE(errLines[0].contains(part)) << Shown(run);
        EXPECT_FALSE(run.out.contains("查找设备")) << Shown(run);
    }
    EXPECT_EQ(LoggedRequests(log, 1).size(), sentBefore) << "a refused command sent requests";

    // Room for 1500 numbers, 1000 per unit: the second unit gets none.
    const CliRun run =
        RunCli(command("download", "short.sqlite", QStringList{"SNEdit1=0xFFFFFA24"} + limit));
    EXPECT_EQ(run.exitCode, 1) << Shown(run);
    const QStringList summary = Summary(run);
    ASSERT_EQ(summary.size(), 2) << Shown(run);
    EXPECT_EQ(summary[0], "Channel 1: OK") << Shown(run);
    EXPECT_TRUE(summary[1].startsWith("Channel 2: FAILED: Serial number: Serial-number series "
                                      "\"default\" is exhausted"))
        << Shown(run);
}
