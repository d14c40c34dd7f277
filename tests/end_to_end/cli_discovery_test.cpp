// korvel-qmt-cli against simulated units on pseudo-terminals.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "app/qt_serial_ports.h"
#include "end_to_end/simulator.h"

using korvel::testing::CliRun;
using korvel::testing::RunCli;
using korvel::testing::Simulator;

namespace {

// Keeps the lines in which the pattern is found, in their order. The match may lie anywhere in a
// line, so a caller that means a whole line or its end has to write ^ or $ into the pattern.
QStringList Matching(const QStringList& lines, const QString& pattern) {
    return lines.filter(QRegularExpression(pattern));
}

// Skipping the empty parts drops the empty text after the final newline, so last() on this list is
// the last message printed.
QStringList ErrLines(const CliRun& run) {
    return run.err.split('\n', Qt::SkipEmptyParts);
}

TEST(CliDiscovery, TwoUnitsAreFoundAndAccepted) {
    Simulator sim;
    ASSERT_TRUE(sim.start(2)) << sim.error().toStdString();
    const CliRun run = RunCli({"discover", "--port", sim.allUnits()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();

    const QStringList lines = run.outLines();
    // Checks the form of the time stamp only, two digits in each place, since the time of a run is
    // not known beforehand.
    const QString stamp = R"(^> \d\d:\d\d:\d\d )";
    // The dots are escaped and counted: exactly twelve must follow the number, and $ lets nothing
    // come after them.
    EXPECT_EQ(Matching(lines, stamp + "查找设备1\\.{12}$").size(), 1) << run.out.toStdString();
    EXPECT_EQ(Matching(lines, stamp + "查找设备2\\.{12}$").size(), 1);
    const QStringList found = Matching(lines, "找到设备：");
    // An ASSERT, because the lines below index found[0] and found[1], which a shorter list does
    // not have.
    ASSERT_EQ(found.size(), 2) << run.out.toStdString();
    // Taking the lines by index also checks their order: channel 1 reports before channel 2.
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
    // No unit was accepted, which makes the exit code 1 even though the unit did answer.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Matching(run.outLines(), "Channel 1: 未找到设备!$").size(), 1)
        << run.out.toStdString();
    // The acceptance text has a full-width colon after 设备 where the refusal has "!", so this
    // search does not pick up the refusal line checked above.
    EXPECT_TRUE(Matching(run.outLines(), "找到设备：").isEmpty());
}

TEST(CliDiscovery, SilentUnitEndsAfterTheWait) {
    Simulator sim;
    ASSERT_TRUE(sim.start(1, {"--silent", "1"})) << sim.error().toStdString();
    // The short wait keeps the test quick, and it is the value that the lower limit on the run
    // time below is measured against.
    const CliRun run = RunCli({"discover", "--wait", "300", "--port", sim.allUnits()});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_EQ(Matching(run.outLines(), "查找设备1").size(), 1) << run.out.toStdString();
    EXPECT_TRUE(Matching(run.outLines(), "Channel 1:").isEmpty()) << "no answer, no channel line";
    // 50 ms less than the 300 ms asked for, so that a slightly early timer does not fail the test,
    // while a command that gives up at once does.
    EXPECT_GE(run.elapsedMs, 250) << "waited for the answer";
}

TEST(CliDiscovery, OneAcceptedUnitOfSeveralIsEnough) {
    Simulator sim;
    // One run mixes all three kinds: unit 1 answers properly, unit 2 says nothing, unit 3 is
    // foreign. The last two end a run of their own with exit code 1; beside unit 1 they must not.
    ASSERT_TRUE(sim.start(3, {"--silent", "2", "--foreign", "3"})) << sim.error().toStdString();
    const CliRun run = RunCli({"discover", "--wait", "500", "--port", sim.allUnits()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(Matching(run.outLines(), "Channel 1: 找到设备：").size(), 1) << run.out.toStdString();
    // The foreign unit is still channel 3 although unit 2 gave no answer: a silent port keeps its
    // number, and those after it do not move up.
    EXPECT_EQ(Matching(run.outLines(), "Channel 3: 未找到设备!$").size(), 1);
}

TEST(CliPorts, ListsInTextOrderAndLeavesOutHeldPorts) {
    Simulator sim;
    ASSERT_TRUE(sim.start(3)) << sim.error().toStdString();
    // Keeps only the lines that name a port in the simulator's folder, so other ports the machine
    // may have do not disturb the exact comparisons below.
    const auto ours = [&](const CliRun& run) { return run.outLines().filter(sim.dir() + "/"); };

    // Unit 3 is named before the pattern for units 1 and 2, so the expected 1, 2, 3 can only come
    // from sorting, not from the order of the arguments.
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

TEST(CliDiscovery, NamedPortsThatCannotBeUsedAreExplained) {
    Simulator sim;
    ASSERT_TRUE(sim.start(1)) << sim.error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath("ttyUSB9");
    const QString file = dir.filePath("notes.txt");
    // The QFile is a temporary: it creates an empty file and closes it again at the end of the
    // statement. The file exists but is no terminal, which is the second reason tested.
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    // The folder holds only notes.txt, so this pattern has nothing to match.
    const QString nothing = dir.filePath("unit*");
    // Lives to the end of the test, so that both commands in the loop find unit 1 in use.
    korvel::app::QtSerialPorts holder;
    ASSERT_TRUE(holder.open(0, sim.unit(1).toStdString()));

    for (const QString& command : QStringList{"discover", "ports"}) {
        const CliRun run = RunCli(
            {command, "--port", missing, "--port", file, "--port", sim.unit(1), "--port", nothing});
        EXPECT_EQ(run.exitCode, 1) << command.toStdString();
        // One entry for each --port argument, in the order given. The lists are compared whole, so
        // a missing, doubled or misplaced message fails too.
        const QStringList expected{
            "korvel-qmt-cli: skipped " + missing + ": no such file",
            "korvel-qmt-cli: skipped " + file + ": not a serial port (not a terminal)",
            "korvel-qmt-cli: skipped " + sim.unit(1) + ": in use by another program",
            "korvel-qmt-cli: skipped " + nothing + ": pattern matches nothing",
        };
        const QStringList err = ErrLines(run);
        // Restricts the comparison to messages about the two test folders. The paths are escaped
        // because they go into a regular expression, where a dot, for one, would match any
        // character.
        const QString ours = "^korvel-qmt-cli: skipped (" + QRegularExpression::escape(dir.path()) +
                             "|" + QRegularExpression::escape(sim.dir()) + ")/";
        EXPECT_EQ(Matching(err, ours), expected) << run.err.toStdString();
        EXPECT_EQ(err.last(), "无可用的串口") << "said last, as before";
        // With no usable port, ports prints nothing on standard output, while discover still
        // writes a line there for each port named.
        if (command == "ports") {
            EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        } else {
            // Each port named keeps a channel of its own, and its line says why it has no unit.
            for (const QString& line :
                 {"(" + missing + "): NO UNIT — no such file",
                  "(" + file + "): NO UNIT — not a serial port (not a terminal)",
                  "(" + sim.unit(1) + "): NO UNIT — in use by another program"})
                EXPECT_EQ(korvel::testing::NoUnitLines(run).filter(line).size(), 1)
                    << line.toStdString() << "\n"
                    << run.out.toStdString();
        }
    }
}

// The simulator runs eight units at most: two of them make ten ports, named
// in one folder so that their text order is known.
TEST(CliDiscovery, PortsPastTheEighthAreNamedAsLeftOut) {
    Simulator eight, two;
    ASSERT_TRUE(eight.start(8)) << eight.error().toStdString();
    ASSERT_TRUE(two.start(2)) << two.error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (int n = 1; n <= 10; ++n) {
        // Links 1 to 8 lead to the first simulator's units, links 9 and 10 to units 1 and 2 of the
        // second (9 - 8 = 1, 10 - 8 = 2).
        const QString target = n <= 8 ? eight.unit(n) : two.unit(n - 8);
        ASSERT_TRUE(QFile::link(target, dir.filePath("unit" + QString::number(n))));
    }
    const QString all = dir.filePath("*");
    const auto unit = [&](int n) { return dir.filePath("unit" + QString::number(n)); };

    // Text order: unit1, unit10, unit2 ... unit9; the last two are left out.
    const CliRun discover = RunCli({"discover", "--port", all});
    EXPECT_EQ(discover.exitCode, 0) << discover.err.toStdString();
    EXPECT_EQ(Matching(discover.outLines(), "找到设备：").size(), 8) << discover.out.toStdString();
    // unit10 sorts right after unit1 and so is among the eight used; the ones to go are unit8 and
    // unit9, not the two highest numbers.
    EXPECT_EQ(Matching(ErrLines(discover), "left out"),
              (QStringList{"korvel-qmt-cli: left out " + unit(8) +
                               ": discovery uses the first 8 usable ports in text order",
                           "korvel-qmt-cli: left out " + unit(9) +
                               ": discovery uses the first 8 usable ports in text order"}))
        << discover.err.toStdString();

    // The limit belongs to discover alone: ports lists all ten, exits with 0 and only warns which
    // ones discover would not use.
    const CliRun ports = RunCli({"ports", "--port", all});
    EXPECT_EQ(ports.exitCode, 0) << ports.err.toStdString();
    // The filter and the expected names use the links' folder, so a port has to be listed under
    // the name it was given by, not under the link's target.
    EXPECT_EQ(ports.outLines().filter(dir.path() + "/"),
              (QStringList{unit(1), unit(10), unit(2), unit(3), unit(4), unit(5), unit(6), unit(7),
                           unit(8), unit(9)}));
    EXPECT_EQ(Matching(ErrLines(ports), "leave out"),
              (QStringList{"korvel-qmt-cli: discover would leave out " + unit(8) +
                               ": it uses the first 8 usable ports in text order",
                           "korvel-qmt-cli: discover would leave out " + unit(9) +
                               ": it uses the first 8 usable ports in text order"}))
        << ports.err.toStdString();
}

} // namespace
