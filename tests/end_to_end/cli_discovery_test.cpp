// korvel-qmt-cli against simulated units on pseudo-terminals.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <memory>

#include "app/qt_serial_ports.h"
#include "end_to_end/simulator.h"

using korvel::testing::CliRun;
using korvel::testing::RunCli;
using korvel::testing::Simulator;

namespace {

QStringList Matching(const QStringList& lines, const QString& pattern) {
    return lines.filter(QRegularExpression(pattern));
}

TEST(CliDiscovery, TwoUnitsAreFoundAndAccepted) {
    Simulator sim;
    ASSERT_TRUE(sim.start(2)) << sim.error().toStdString();
    const CliRun run = RunCli({"discover", "--port", sim.allUnits()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();

    const QStringList lines = run.outLines();
    const QString stamp = R"(^> \d\d:\d\d:\d\d )";
    EXPECT_EQ(Matching(lines, stamp + "查找设备1\\.{12}$").size(), 1) << run.out.toStdString();
    EXPECT_EQ(Matching(lines, stamp + "查找设备2\\.{12}$").size(), 1);
    const QStringList found = Matching(lines, "找到设备：");
    ASSERT_EQ(found.size(), 2) << run.out.toStdString();
    EXPECT_TRUE(
        found[0].contains(QRegularExpression(stamp + "Channel 1: 找到设备：Korvel200QMT.*!$")))
        << found[0].toStdString();
    EXPECT_TRUE(
        found[1].contains(QRegularExpression(stamp + "Channel 2: 找到设备：Korvel200QMT.*!$")))
        << found[1].toStdString();
    EXPECT_LT(run.elapsedMs, 2000) << "answers end the wait before the deadline";
}

TEST(CliDiscovery, ForeignUnitIsRejected) {
    Simulator sim;
    ASSERT_TRUE(sim.start(1, {"--foreign", "1"})) << sim.error().toStdString();
    const CliRun run = RunCli({"discover", "--port", sim.allUnits()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Matching(run.outLines(), "Channel 1: 未找到设备!$").size(), 1)
        << run.out.toStdString();
    EXPECT_TRUE(Matching(run.outLines(), "找到设备：").isEmpty());
}

TEST(CliDiscovery, SilentUnitEndsAfterTheWait) {
    Simulator sim;
    ASSERT_TRUE(sim.start(1, {"--silent", "1"})) << sim.error().toStdString();
    const CliRun run = RunCli({"discover", "--wait", "300", "--port", sim.allUnits()});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_EQ(Matching(run.outLines(), "查找设备1").size(), 1) << run.out.toStdString();
    EXPECT_TRUE(Matching(run.outLines(), "Channel 1:").isEmpty()) << "no answer, no channel line";
    EXPECT_GE(run.elapsedMs, 250) << "waited for the answer";
}

TEST(CliDiscovery, OneAcceptedUnitOfSeveralIsEnough) {
    Simulator sim;
    ASSERT_TRUE(sim.start(3, {"--silent", "2", "--foreign", "3"})) << sim.error().toStdString();
    const CliRun run = RunCli({"discover", "--wait", "500", "--port", sim.allUnits()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(Matching(run.outLines(), "Channel 1: 找到设备：").size(), 1) << run.out.toStdString();
    EXPECT_EQ(Matching(run.outLines(), "Channel 3: 未找到设备!$").size(), 1);
}

TEST(CliPorts, ListsInTextOrderAndLeavesOutHeldPorts) {
    Simulator sim;
    ASSERT_TRUE(sim.start(3)) << sim.error().toStdString();
    const auto ours = [&](const CliRun& run) { return run.outLines().filter(sim.dir() + "/"); };

    CliRun run = RunCli({"ports", "--port", sim.unit(3), "--port", sim.dir() + "/unit[12]"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(ours(run), (QStringList{sim.unit(1), sim.unit(2), sim.unit(3)}));

    // Another program (here: this one) holds unit 2.
    auto holder = std::make_unique<korvel::app::QtSerialPorts>();
    ASSERT_TRUE(holder->open(0, sim.unit(2).toStdString()));
    run = RunCli({"ports", "--port", sim.allUnits()});
    EXPECT_EQ(ours(run), (QStringList{sim.unit(1), sim.unit(3)}));
    holder.reset();

    run = RunCli({"ports", "--port", sim.dir() + "/missing*"});
    EXPECT_TRUE(ours(run).isEmpty());
}

} // namespace
