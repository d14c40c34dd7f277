// korvel-qmt-cli and the units' own firmware against simulated units:
// `upgrade`, `discover` with the firmware file beside it, and a unit that
// reports the new version afterwards.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>

#include "end_to_end/simulator.h"

using korvel::testing::CliRun;
using korvel::testing::MakeFirmware;
using korvel::testing::Matching;
using korvel::testing::RunCli;
using korvel::testing::Simulator;
using korvel::testing::Summary;

namespace {

int Count(const CliRun& run, const QString& pattern) {
    return static_cast<int>(Matching(run.outLines(), pattern).size());
}

std::string Shown(const CliRun& run) {
    return (run.out + run.err).toStdString();
}

class CliUnitFirmware : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(work.isValid() && elsewhere.isValid()); }

    QTemporaryDir work;      // the command line's current folder
    QTemporaryDir elsewhere; // a folder without a firmware file
};

} // namespace

// Every unit found is upgraded once, also with a gap in the ports, and then
// reports the file's version.
TEST_F(CliUnitFirmware, UpgradeUpgradesEveryUnitFoundOnce) {
    const QString firmware = work.filePath("new.fwr");
    ASSERT_TRUE(MakeFirmware(firmware, "V1.07"));
    struct Case {
        const char* name;
        int units;
        QStringList options;
        QStringList summary;
    };
    const QList<Case> cases = {
        {"two units", 2, {}, {"Channel 1: OK", "Channel 2: OK"}},
        {"a gap in the ports", 3, {"--silent", "2"}, {"Channel 1: OK", "Channel 3: OK"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Simulator sim;
        ASSERT_TRUE(sim.start(k.units, k.options)) << sim.error().toStdString();
        const CliRun run =
            RunCli({"upgrade", "--firmware", firmware, "--port", sim.allUnits()}, elsewhere.path());
        EXPECT_EQ(run.exitCode, 0) << Shown(run);
        EXPECT_EQ(Summary(run), k.summary);
        EXPECT_EQ(Count(run, "开始升级编程器固件......$"), k.summary.size());
        for (const QString& line : k.summary) {
            const QString n = line.section(' ', 1, 1).chopped(1);
            EXPECT_EQ(Count(run, "Firmware " + n + " Upgrade Completed!$"), 1) << Shown(run);
        }

        const CliRun after =
            RunCli({"discover", "--wait", "500", "--port", sim.allUnits()}, elsewhere.path());
        EXPECT_EQ(Count(after, "找到设备：Korvel200QMT Gang Programmer V1.07, "), k.summary.size())
            << Shown(after);
    }
}

TEST_F(CliUnitFirmware, UpgradeRefusesAMissingOrInvalidFileBeforeSendingAnything) {
    Simulator sim;
    ASSERT_TRUE(sim.start(1)) << sim.error().toStdString();
    QFile damaged(work.filePath("damaged.fwr"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(5000, '\x25'));
    damaged.close();
    struct Case {
        QStringList options;
        QString reason;
    };
    for (const Case& k : {Case{{}, "KorvelQMT.FWR: the file was not found"},
                          Case{{"--firmware", damaged.fileName()},
                               "damaged.fwr: the file does not begin with the marker"}}) {
        const CliRun run =
            RunCli(QStringList{"upgrade", "--port", sim.allUnits()} + k.options, work.path());
        EXPECT_EQ(run.exitCode, 2) << Shown(run);
        EXPECT_TRUE(run.err.contains(k.reason)) << Shown(run);
        EXPECT_FALSE(run.out.contains("查找设备")) << Shown(run);
    }
}

// The window's start-up: with the file in the current folder, a unit that
// reports an older version is upgraded at once, the others just connect.
TEST_F(CliUnitFirmware, DiscoverUpgradesAnOlderUnitWhenTheFileIsThere) {
    ASSERT_TRUE(MakeFirmware(work.filePath("KorvelQMT.FWR"), "V1.06"));
    Simulator sim;
    ASSERT_TRUE(sim.start(2, {"--version", "2=V1.05"})) << sim.error().toStdString();

    const CliRun run = RunCli({"discover", "--port", sim.allUnits()}, work.path());
    EXPECT_EQ(run.exitCode, 0) << Shown(run);
    EXPECT_EQ(Count(run, "Channel 1: 找到设备：Korvel200QMT Gang Programmer V1.06, "), 1)
        << Shown(run);
    EXPECT_EQ(Count(run, "开始升级编程器固件......$"), 1);
    EXPECT_EQ(Count(run, "Firmware 2 Upgrade Completed!$"), 1) << Shown(run);
    EXPECT_EQ(Summary(run), QStringList{"Channel 2: OK"});

    const CliRun after = RunCli({"discover", "--port", sim.allUnits()}, elsewhere.path());
    EXPECT_EQ(Count(after, "Channel 2: 找到设备：Korvel200QMT Gang Programmer V1.06, "), 1)
        << Shown(after);
}

// Sent is not upgraded: a refused end request, a unit gone half-way, one
// that restarts with its old firmware and one that never comes back each
// fail; only the unit that comes back with the file's version is OK.
TEST_F(CliUnitFirmware, OnlyAUnitThatComesBackWithTheNewVersionIsUpgraded) {
    const QString firmware = work.filePath("new.fwr");
    ASSERT_TRUE(MakeFirmware(firmware, "V1.07"));
    Simulator sim;
    ASSERT_TRUE(sim.start(5, {"--fault", "1:result:0xBD:0x25", "--fault", "2:disconnect:4",
                              "--fault", "3:keep-firmware", "--fault", "5:silent-from:0xBD"}))
        << sim.error().toStdString();
    const CliRun run =
        RunCli({"upgrade", "--firmware", firmware, "--port", sim.allUnits()}, elsewhere.path());
    EXPECT_EQ(run.exitCode, 1) << Shown(run);
    const QStringList summary = Summary(run);
    ASSERT_EQ(summary.size(), 5) << Shown(run);
    EXPECT_TRUE(summary[0].startsWith("Channel 1: FAILED: ")) << Shown(run);
    EXPECT_TRUE(summary[0].endsWith("(the unit refused the upgrade end)")) << Shown(run);
    EXPECT_EQ(summary[1], "Channel 2: FAILED: The unit was disconnected: the operation was ended.");
    EXPECT_EQ(summary[2], "Channel 3: FAILED: still reports V1.06 after the upgrade");
    EXPECT_EQ(summary[3], "Channel 4: OK");
    EXPECT_EQ(summary[4], "Channel 5: FAILED: did not come back after the upgrade");
    EXPECT_EQ(Count(run, "Upgrade Completed!$"), 1) << Shown(run);
    EXPECT_EQ(Count(run, "Firmware 4 Upgrade Completed!$"), 1) << Shown(run);
    // The good unit's line names the identity it came back with.
    EXPECT_EQ(Count(run, "^Channel 4 \\(.*unit4, unit \"Korvel200QMT Gang Programmer V1.07, "), 1)
        << Shown(run);
}

// The window's start-up path: an older unit upgraded at discovery that
// restarts with its old version is not passed as upgraded.
TEST_F(CliUnitFirmware, DiscoveryUpgradeOfAUnitThatKeepsItsOldFirmwareFails) {
    ASSERT_TRUE(MakeFirmware(work.filePath("KorvelQMT.FWR"), "V1.07"));
    Simulator sim;
    ASSERT_TRUE(sim.start(2, {"--version", "V1.05", "--fault", "2:keep-firmware"}))
        << sim.error().toStdString();
    const CliRun run = RunCli({"discover", "--port", sim.allUnits()}, work.path());
    EXPECT_EQ(run.exitCode, 1) << Shown(run);
    EXPECT_EQ(
        Summary(run),
        (QStringList{"Channel 1: OK", "Channel 2: FAILED: still reports V1.05 after the upgrade"}))
        << Shown(run);
    EXPECT_EQ(Count(run, "开始升级编程器固件......$"), 2) << "upgraded once each";
}

// Installed (PREFIX/bin beside PREFIX/share, as /usr/bin), the command line
// takes the firmware file from PREFIX/share/korvel-qmt when the current
// folder has none.
TEST_F(CliUnitFirmware, InstalledItFindsTheFirmwareInItsDataFolder) {
    // Beside the build, so that the program can be linked rather than copied.
    const QString build = QDir(QStringLiteral(KORVEL_BIN_DIR "/..")).canonicalPath();
    QTemporaryDir prefix(build + "/installed-XXXXXX");
    ASSERT_TRUE(prefix.isValid());
    ASSERT_TRUE(QDir().mkpath(prefix.filePath("bin")) &&
                QDir().mkpath(prefix.filePath("share/korvel-qmt")));
    const std::filesystem::path cli = prefix.filePath("bin/korvel-qmt-cli").toStdString();
    std::error_code ec;
    std::filesystem::create_hard_link(KORVEL_CLI_PATH, cli, ec);
    if (ec) {
        ASSERT_TRUE(std::filesystem::copy_file(KORVEL_CLI_PATH, cli, ec)) << ec.message();
    }
    const QString installed = prefix.filePath("share/korvel-qmt/KorvelQMT.FWR");
    ASSERT_TRUE(MakeFirmware(installed, "V1.07"));
    Simulator sim;
    ASSERT_TRUE(sim.start(1)) << sim.error().toStdString();

    QProcess run;
    run.setWorkingDirectory(elsewhere.path());
    run.start(QString::fromStdString(cli.string()), {"upgrade", "--port", sim.allUnits()});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    const QString shown = out + QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitCode(), 0) << shown.toStdString();
    EXPECT_TRUE(out.contains("Firmware file: " + installed + ", version V1.07"))
        << shown.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression("\\nChannel 1 \\(.*\\): OK\\n")))
        << shown.toStdString();
}
