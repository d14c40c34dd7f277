// One simulator per links folder: a second one is refused while the first
// runs, and a killed one's folder is taken over by the next.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "simulator.h"

namespace korvel::testing {
namespace {

// Starts a simulator on `dir` and waits for its "ready" line.
bool StartOn(QProcess& process, const QString& dir, int units) {
    process.start(KORVEL_SIM_PATH, {"--units", QString::number(units), "--dir", dir});
    const QDeadlineTimer deadline(15000);
    QByteArray output;
    while (!output.contains("ready")) {
        if (!process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return false;
        output += process.readAllStandardOutput();
    }
    return true;
}

TEST(SimulatorFolder, ASecondSimulatorIsRefusedAndAKilledOnesFolderTakenOver) {
    Simulator first;
    ASSERT_TRUE(first.start(2)) << first.error().toStdString();
    QFile lock(first.dir() + "/.korvel-unit-sim.lock");
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    const QString ownerPid = QString::fromUtf8(lock.readAll()).trimmed();
    lock.close();
    ASSERT_FALSE(ownerPid.isEmpty());

    QProcess second;
    second.start(KORVEL_SIM_PATH, {"--units", "2", "--dir", first.dir()});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 3);
    const QString refusal = QString::fromUtf8(second.readAllStandardError());
    EXPECT_TRUE(refusal.contains(first.dir())) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains("pid " + ownerPid)) << refusal.toStdString();

    // The refused one left the first one's links alone: its units still answer.
    const CliRun found = RunCli({"discover", "--port", first.allUnits()});
    EXPECT_EQ(found.exitCode, 0) << found.out.toStdString() << found.err.toStdString();

    first.kill(); // SIGKILL: no clean-up
    EXPECT_TRUE(QFileInfo(first.unit(1)).isSymLink());

    QProcess third;
    ASSERT_TRUE(StartOn(third, first.dir(), 1)) << third.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo(first.unit(1)).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(first.unit(2)) || QFileInfo(first.unit(2)).isSymLink());
    third.terminate();
    ASSERT_TRUE(third.waitForFinished(15000));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(first.unit(1)).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(first.dir() + "/.korvel-unit-sim.lock"));
}

} // namespace
} // namespace korvel::testing
