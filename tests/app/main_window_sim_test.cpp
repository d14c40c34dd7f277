// The window on real pseudo-terminal ports of the unit simulator: the
// start-up discovery finds the units by itself, and closing the window
// releases the ports.
#include <QDeadlineTimer>
#include <QLabel>
#include <QProcess>

#include "app/port_enumeration.h"
#include "app/qt_serial_ports.h"
#include "main_window_fixture.h"
#include "operations/image_commands.h"

namespace korvel::testing {
namespace {

// Runs the simulator as a child process for the life of the object. The constructor only starts
// it, so ready() has to succeed before a test looks for the ports in the folder.
class SimulatedUnits {
public:
    explicit SimulatedUnits(int units) {
        process_.setProgram(KORVEL_SIM_PATH);
        process_.setArguments({"--units", QString::number(units), "--dir", dir_.path()});
        // Errors of the simulator show up in the test's own output, while its standard output
        // stays readable for ready().
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
    }
    ~SimulatedUnits() {
        process_.terminate();
        // The simulator gets five seconds to end by itself before it is killed.
        if (!process_.waitForFinished(5000)) process_.kill();
    }
    // Waits for the simulator's "ready" line.
    bool ready() {
        if (!process_.waitForStarted(5000)) return false;
        QByteArray out;
        QDeadlineTimer deadline(10000);
        // The output can arrive in pieces, so it is collected and searched as a whole: "rea"
        // followed by "dy" still matches.
        while (!out.contains("ready")) {
            if (deadline.hasExpired() || process_.state() != QProcess::Running) return false;
            // A short wait, so that the deadline and the state of the process are looked at again
            // about every 100 ms.
            process_.waitForReadyRead(100);
            out += process_.readAllStandardOutput();
        }
        return true;
    }
    std::string pattern() const { return (dir_.path() + "/*").toStdString(); }

private:
    // Declared before process_ and so destroyed after it: the folder outlives the process that
    // works in it.
    QTemporaryDir dir_;
    QProcess process_;
};

TEST_F(MainWindowTest, StartupDiscoveryFindsSimulatedUnitsAndCloseReleasesThePorts) {
    SimulatedUnits sim(2);
    ASSERT_TRUE(sim.ready()) << "simulator " << KORVEL_SIM_PATH << " did not start";

    app::QtSerialPorts serial;
    app::LinuxPortSource units({sim.pattern()});
    // Declared after serial and units, which it is given, so it is destroyed before them.
    app::MainWindow window(serial, units, clock, {});
    window.setMessageBoxFunction([this](const QString& text) { boxes.push_back(text); });
    app::ConnectToEngine(serial, window.engine());
    window.show();

    ASSERT_TRUE(WaitFor([&] { return window.engine().link().devicesFound == 2; }, 10000));
    EXPECT_EQ(window.engine().link().channelCount, 4);
    // The panel takes its lines a turn of the event loop later than the log, so its text is read
    // only once nothing is pending.
    ASSERT_TRUE(WaitFor([&] { return !window.surface().linesPending(); }));
    const QString lines = window.findChild<QPlainTextEdit*>("InfoMemo")->toPlainText();
    EXPECT_EQ(lines.count(QString::fromUtf8("找到设备：Korvel200QMT")), 2);
    EXPECT_TRUE(window.findChild<QLabel*>("InfoPanel")->text().startsWith("Korvel200QMT"));
    EXPECT_TRUE(serial.isOpen(0) && serial.isOpen(1));

    window.close();
    // All eight channels are checked, not just the two seen open above.
    for (int c = 0; c < 8; ++c)
        EXPECT_FALSE(serial.isOpen(c)) << c;
}

TEST_F(MainWindowTest, AutomaticProgrammingRunsToAGoodChipOnEverySimulatedUnit) {
    SimulatedUnits sim(2);
    ASSERT_TRUE(sim.ready()) << "simulator " << KORVEL_SIM_PATH << " did not start";

    app::QtSerialPorts serial;
    app::LinuxPortSource units({sim.pattern()});
    app::MainWindow window(serial, units, clock, {});
    window.setMessageBoxFunction([this](const QString& text) { boxes.push_back(text); });
    app::ConnectToEngine(serial, window.engine());
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.engine().link().devicesFound == 2; }, 10000));

    QTemporaryDir files;
    const QString hex = files.filePath("app.hex");
    QFile out(hex);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // One data record of 8 bytes at address 0, then the end record. The checksum makes the
    // record's bytes sum to zero: 08 plus 01 to 08 is 2C in hex, and 2C + D4 = 100.
    out.write(":080000000102030405060708D4\r\n:00000001FF\r\n");
    // Closing writes the buffered text to disk, where LoadObject reads it by name.
    out.close();
    ASSERT_TRUE(operations::SelectChipByName(window.session(), "LKS32MC088C6Qx"));
    ASSERT_FALSE(
        operations::LoadObject(window.session(), images::LoadKind::Fresh, hex.toStdString())
            .messageBox);

    const auto boxesBefore = boxes.size(); // the start-up's missing firmware file
    window.AutoSpdBtnClick();
    auto* counter = window.findChild<QLabel*>("StatusBar1Panel3");
    // The counter has to reach 2, one for each simulated unit, within 20 seconds.
    ASSERT_TRUE(
        WaitFor([&] { return counter->text() == QString::fromUtf8("联机计数器：2"); }, 20000))
        << counter->text().toStdString();
    EXPECT_EQ(boxes.size(), boxesBefore) << "no precondition or verification box";
    for (int c = 0; c < 2; ++c) {
        EXPECT_FALSE(window.engine().channel(c).operation.busy) << c;
        EXPECT_EQ(window.engine().gauge(c).colour, operations::GaugeColour::Blue) << c;
    }
}

} // namespace
} // namespace korvel::testing
