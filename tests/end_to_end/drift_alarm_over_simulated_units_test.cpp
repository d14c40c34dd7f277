// The drift alarm over simulated units, in process: four units run the
// automatic sequence chip after chip, one of them failing every fifth chip
// as a worn socket would; the information panel names that unit, once.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "chips/family_setup.h"
#include "images/bin_load_address.h"
#include "operations/commands/image_commands.h"
#include "operations/commands/operation_commands.h"
#include "operations/session.h"
#include "support/fakes.h"
#include "support/simulated_ports.h"

namespace {

namespace kt = korvel::testing;
using namespace korvel;

constexpr int kUnits = 4;
constexpr int kDriftingUnit = 3;
// A multiple of five, so that the expected number of failures, 60 / 5 = 12, comes out exactly.
constexpr int kRounds = 60;

std::string Identity(int unit) {
    return "Korvel200QMT Gang Programmer V1.06, SN 0000" + std::to_string(unit);
}

struct Line {
    // Runs after all members are built, since the events of the ports lead into the engine that
    // the session owns.
    Line() { ports.events = kt::ToEngine(session.engine()); }

    bool Idle() const {
        for (int c = 0; c < kUnits; ++c)
            if (session.engine().channel(c).operation.busy) return false;
        return true;
    }

    kt::SimulatedPorts ports;
    kt::FakePortSource source;
    kt::RecordingSurface surface;
    kt::FixedClock clock;
    // Declared last because it is built from the four members above: they are constructed before
    // it and destroyed after it.
    operations::Session session{ports, source, surface, clock};
};

TEST(DriftAlarmOverSimulatedUnits, NamesTheUnitThatFailsEveryFifthChip) {
    Line line;
    for (int unit = 1; unit <= kUnits; ++unit) {
        sim::UnitConfig config{.identityText = Identity(unit), .unitNumber = unit};
        if (unit == kDriftingUnit) config.faults.failEvery = 5;
        const std::string name = "sim-" + std::to_string(unit);
        line.ports.plug(name, config);
        // The same name goes to the simulated ports and to the port source, so that the port
        // listed is one that has a unit behind it.
        line.source.ports.push_back(name);
    }
    operations::Engine& engine = line.session.engine();
    engine.PrepareStartupDiscovery();
    ASSERT_TRUE(engine.RunPendingDiscovery());
    line.ports.deliver();
    ASSERT_EQ(engine.link().devicesFound, kUnits);

    // The job: a 64 KiB chip and an image filling it.
    operations::Session& session = line.session;
    // The chip comes first: the form controls, the load address and the loaded image below are all
    // derived from the chosen chip in the session state.
    ASSERT_TRUE(operations::SelectChipByName(session, "LKS32MC088C8Tx"));
    operations::ApplyChipControls(
        session.form(),
        chips::ApplyFamilySetup(session.state().chip, session.state().optionBytes).controls);
    QTemporaryDir dir;
    const QString path = dir.filePath("app.bin");
    {
        // The inner scope closes the file, which writes out buffered bytes before LoadObject reads
        // it.
        QFile image(path);
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        QByteArray bytes(64 * 1024, '\0');
        // The remainder by 0xFF lies between 0 and 254, so no byte is 0xFF. The shifted term makes
        // neighbouring blocks of 256 differ: index 0 gives 0, index 256 gives 1793 % 255 = 8.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 7 + (i >> 8)) % 0xFF);
        image.write(bytes);
    }
    images::ShowBinLoadAddress(session.state().image, operations::GeometryOf(session.state().chip));
    ASSERT_FALSE(
        operations::LoadObject(session, images::LoadKind::Fresh, path.toStdString()).messageBox);

    for (int round = 0; round < kRounds; ++round) {
        const operations::CommandRun run = operations::RunAutoProgram(session, session.form());
        ASSERT_EQ(run.started, kUnits) << "round " << round;
        // Answers arrive only through deliver, and tick lets the engine go on. The limit turns a
        // batch that never ends into a failure below instead of an endless loop.
        for (int i = 0; i < 10000 && !line.Idle(); ++i) {
            line.ports.deliver();
            engine.tick();
        }
        ASSERT_TRUE(line.Idle()) << "round " << round;
        engine.tick(); // the lines written after the batch
    }

    const operations::YieldWatch& watch = session.yieldWatch();
    for (int c = 0; c < kUnits; ++c) {
        SCOPED_TRACE(c);
        const bool drifting = c + 1 == kDriftingUnit;
        // Channels count from 0 and units from 1. The drifting unit ends with 12 failed and 48
        // good chips, the others with 0 and 60.
        EXPECT_EQ(watch.failed(c), drifting ? kRounds / 5 : 0);
        EXPECT_EQ(watch.good(c), drifting ? kRounds - kRounds / 5 : kRounds);
        EXPECT_EQ(watch.alarmed(c), drifting);
    }
    std::vector<std::string> alarms;
    for (const std::string& text : engine.log().lines())
        if (text.find("Unit on channel") != std::string::npos) alarms.push_back(text);
    // Raised at its third failure (the 15th chip), once: it never fell back.
    ASSERT_EQ(alarms.size(), 1u);
    const std::string& alarm = alarms.front();
    // Failures at chips 5, 10 and 15 make 3 of 15. The search text ends inside the count of the
    // others, so further digits after the 4 still match: three units with 14 or 15 chips each
    // would give 42 to 45.
    EXPECT_NE(alarm.find("Unit on channel 3 (SN 00003): 3 of the last 15 chips failed, the others "
                         "0 of 4"),
              std::string::npos)
        << alarm;
    EXPECT_TRUE(alarm.ends_with(": check its socket.")) << alarm;
}

} // namespace
