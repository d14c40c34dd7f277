// The engine with the real serial port adapter against simulated units.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QSignalSpy>
#include <QtTest/QTest>

#include "app/port_enumeration.h"
#include "app/qt_serial_ports.h"
#include "end_to_end/simulator.h"
#include "link/discovery.h"
#include "operations/engine/engine.h"
#include "support/fakes.h"
#include "support/process_cpu.h"

using korvel::app::LinuxPortSource;
using korvel::app::QtSerialPorts;
using korvel::testing::Simulator;

using korvel::testing::ProcessCpuSeconds;

namespace {

// One program as the window builds it, with a recording surface.
struct Program {
    explicit Program(const Simulator& sim) : source({sim.allUnits().toStdString()}) {
        korvel::app::ConnectToEngine(ports, engine);
    }
    bool discover(int expectedUnits) {
        // Discovery is prepared first, then run. The units answer through the event loop, which
        // qWaitFor keeps turning until the count matches exactly or 5 seconds pass; a timeout
        // returns false.
        engine.PrepareStartupDiscovery();
        engine.RunPendingDiscovery();
        return QTest::qWaitFor([&] { return engine.link().devicesFound == expectedUnits; }, 5000);
    }

    // The engine's initialiser takes the four members above it, so they must stay declared before
    // it. Destruction runs in reverse, so the engine goes first.
    QtSerialPorts ports;
    LinuxPortSource source;
    korvel::testing::RecordingSurface surface;
    korvel::testing::FixedClock clock;
    korvel::operations::Engine engine{ports, source, surface, clock};
};

TEST(EngineOverPtys, DiscoversUnitsThroughRealTerminals) {
    Simulator sim;
    ASSERT_TRUE(sim.start(2)) << sim.error().toStdString();
    Program program(sim);
    ASSERT_TRUE(program.discover(2));

    const auto& link = program.engine.link();
    EXPECT_EQ(link.portList,
              (std::vector<std::string>{sim.unit(1).toStdString(), sim.unit(2).toStdString()}));
    EXPECT_EQ(link.channelCount, 4);
    // Channels count from 0 and units from 1: channel 0 holds unit 1 and channel 1 holds unit 2.
    for (int c : {0, 1}) {
        EXPECT_TRUE(link.channels[static_cast<std::size_t>(c)].connected) << c;
        EXPECT_TRUE(program.ports.isOpen(c)) << c;
    }
    EXPECT_FALSE(program.ports.isOpen(2));
    int found = 0;
    for (const auto& line : program.surface.lines)
        if (line.find("找到设备：Korvel200QMT") != std::string::npos) ++found;
    EXPECT_EQ(found, 2);
    EXPECT_TRUE(program.surface.infoPanel.starts_with("Korvel200QMT"));

    program.engine.CloseAllPorts();
    EXPECT_FALSE(program.ports.isOpen(0));
    EXPECT_FALSE(program.ports.isOpen(1));
}

TEST(EngineOverPtys, UnitKilledMidRunTakesTheHangupPathOnce) {
    Simulator sim;
    ASSERT_TRUE(sim.start(1)) << sim.error().toStdString();
    Program program(sim);
    ASSERT_TRUE(program.discover(1));
    ASSERT_TRUE(program.ports.isOpen(0));

    // Both spies must be in place before the kill, or a signal raised early would go uncounted.
    QSignalSpy hangups(&program.ports, &QtSerialPorts::hangup);
    QSignalSpy errors(&program.ports, &QtSerialPorts::receiveError);
    sim.kill();
    // The wait runs the event loop, which lets the adapter notice the closed terminal.
    ASSERT_TRUE(hangups.wait(5000));

    const auto& link = program.engine.link();
    EXPECT_FALSE(program.ports.isOpen(0));
    EXPECT_FALSE(link.channels[0].connected);
    EXPECT_TRUE(link.portList.empty());
    EXPECT_EQ(link.portListText, korvel::link::kConnectDeviceText);
    EXPECT_EQ(program.surface.portListText, korvel::link::kConnectDeviceText);

    // A dead port left open would raise its error over and over; over a
    // stretch of event loop nothing more may come, and the processor idles.
    const double cpuBefore = ProcessCpuSeconds();
    // qWait keeps handling events, so a repeated signal would be counted. A loop spinning for the
    // whole 300 ms would use about 0.3 s of processor time, twice the 0.15 s limit.
    QTest::qWait(300);
    EXPECT_EQ(hangups.size(), 1);
    EXPECT_EQ(errors.size(), 0);
    EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.15);
}

} // namespace
