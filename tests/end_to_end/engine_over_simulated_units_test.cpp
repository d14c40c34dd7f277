// The engine against simulated units plugged straight into its ports: the
// whole discovery, in process, with no terminal and no event loop.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "operations/engine/engine.h"
#include "support/fakes.h"
#include "support/simulated_ports.h"

namespace {

using korvel::operations::ChannelOutcome;
namespace kt = korvel::testing;
using Settled = std::pair<int, ChannelOutcome>;

// Keeps each settled channel with its outcome in order of arrival, so the tests can check both the
// latest entry and that no channel settled twice.
struct SettledRecorder : korvel::operations::EngineObserver {
    std::vector<Settled> settled;
    void channelSettled(int c, ChannelOutcome o) override { settled.emplace_back(c, o); }
};

struct Program {
    // The engine is declared after the ports, but both are built by the time this body runs, so
    // the ports' events can be routed to it here.
    Program() { ports.events = kt::ToEngine(engine); }
    // Delivers after each tick, so whatever the tick brought about reaches the engine before the
    // next one.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            engine.tick();
            ports.deliver();
        }
    }

    kt::SimulatedPorts ports;
    kt::FakePortSource source;
    kt::RecordingSurface surface;
    kt::FixedClock clock;
    korvel::operations::Engine engine{ports, source, surface, clock};
    SettledRecorder recorder;
    // Declared last and so destroyed first, while the recorder and the engine it ties together
    // still exist.
    korvel::operations::Engine::Subscription subscription = engine.Observe(recorder);
};

TEST(EngineOverSimulatedUnits, DiscoveryConnectsTheUnitsAndNoticesTheSilentAndTheGone) {
    Program program;
    program.ports.plug("sim-1", {.identityText = "Korvel200QMT Gang Programmer V1.06, SN 00001"});
    program.ports.plug("sim-2", {.identityText = "Korvel200QMT Gang Programmer V1.06, SN 00002"});
    program.ports.plug(
        "sim-3", {.identityText = "Korvel200QMT Gang Programmer V1.06, SN 00003", .silent = true});
    // The silent unit is listed first on purpose. The outcomes below put sim-2 on channel 1 and
    // the silent sim-3 on channel 2, so channels do not follow this order.
    program.source.ports = {"sim-3", "sim-1", "sim-2"};

    program.engine.PrepareStartupDiscovery();
    ASSERT_TRUE(program.engine.RunPendingDiscovery());
    EXPECT_TRUE(program.recorder.settled.empty()) << "the replies are still on their way";
    program.ports.deliver();

    EXPECT_EQ(program.recorder.settled, (std::vector<Settled>{{0, ChannelOutcome::Connected},
                                                              {1, ChannelOutcome::Connected}}));
    const auto& link = program.engine.link();
    EXPECT_EQ(link.devicesFound, 2);
    int found = 0;
    for (const auto& line : program.surface.lines)
        if (line.find("找到设备：Korvel200QMT") != std::string::npos) ++found;
    EXPECT_EQ(found, 2);

    // No real time passes here: the engine gives up on the silent port by counting ticks, and 500
    // are enough. The size of 3 shows that it settled only once.
    program.ticks(500);
    EXPECT_EQ(program.recorder.settled.back(), (Settled{2, ChannelOutcome::Silent}));
    EXPECT_EQ(program.recorder.settled.size(), 3U);
    EXPECT_TRUE(program.ports.isOpen(2)) << "a silent port stays open";

    // The engine learns of the unplugging through deliver(), so the outcome is checked only after
    // that call.
    program.ports.unplug("sim-2");
    program.ports.deliver();
    EXPECT_EQ(program.recorder.settled.back(), (Settled{1, ChannelOutcome::Gone}));
    EXPECT_EQ(program.recorder.settled.size(), 4U);
    EXPECT_FALSE(program.ports.isOpen(1));
    EXPECT_FALSE(link.channels[1].connected);
    EXPECT_TRUE(link.channels[0].connected) << "the other unit is unaffected";
    EXPECT_TRUE(program.ports.isOpen(0));
}

} // namespace
