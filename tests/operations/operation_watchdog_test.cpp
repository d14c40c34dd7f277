/*
 * Checks how a busy step ends when no complete reply arrives: by running out of ticks, or at once
 * on a hang-up or line error. Time is driven by hand through Ticks(), so every limit can be tested
 * to the exact tick. A starter arms the step, the engine's tick() moves the timed bars and ends
 * the step, and the result is read from the channel, the gauge, the log and the observer's calls.
 */
#include <gtest/gtest.h>

#include <functional>

#include "operation_fixture.h"
#include "operations/engine/operator_texts.h"
#include "operations/steps/operation_starters.h"
#include "support/engine_access.h"
#include "support/packets.h"

using namespace korvel;
using namespace korvel::operations;
namespace kt = korvel::testing;

namespace {

class Watchdog : public kt::OperationFixture {
protected:
    // Records each finish with its channel and failure flag, so a test can tell one report from
    // none or several.
    struct Finished : EngineObserver {
        std::vector<std::pair<int, bool>> calls;
        void operationFinished(int c, bool failed) override { calls.emplace_back(c, failed); }
    } finished;
    // Declared after finished, so it is destroyed before the observer it refers to.
    Engine::Subscription subscription = engine.Observe(finished);
};

} // namespace

TEST_F(Watchdog, ASilentUnitTimesOutWithTheLineOfItsStepAndARedFullBar) {
    struct Case {
        const char* name;
        int channel;
        std::function<void(Session&, int)> start;
        int watchTicks;
        std::string line;
    };
    // The wording depends on the step: the first reply of a download is reported against the
    // programmer, the other steps against the chip.
    const Case cases[] = {
        {"download's first reply", 2, StartDownload, 500, "编程器 3 ：操作超时！"},
        {"blank check", 0, [](Session& s, int c) { StartBlankCheck(s, c, BlankCheckMode::Single); },
         500, "芯片 1 ：操作超时！"},
        {"program, bar by steps", 7,
         [](Session& s, int c) { StartProgram(s, c, kStartProgramLine); }, 500,
         "芯片 8 ：操作超时！"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        OpenPort(k.channel);
        finished.calls.clear();
        k.start(Frozen(), k.channel);
        // Taken after the start, so the starter's own line is already counted.
        const std::size_t lines = Lines().size();

        // 499 quiet ticks change nothing; the 500th ends the step.
        Ticks(k.watchTicks - 1);
        EXPECT_TRUE(engine.channel(k.channel).operation.busy);
        EXPECT_EQ(Lines().size(), lines);
        Ticks(1);
        EXPECT_EQ(Lines().back(), GeneralLine(k.line));
        const ConstChannelState ch = std::as_const(engine).channel(k.channel);
        EXPECT_FALSE(ch.operation.busy);
        EXPECT_EQ(ch.operation.currentOperation, link::kOperationIdle);
        EXPECT_EQ(finished.calls, (std::vector<std::pair<int, bool>>{{k.channel, true}}));
        EXPECT_EQ(ch.operation.endMessage, k.line);
        const GaugeState& g = engine.gauge(k.channel);
        EXPECT_EQ(g.colour, GaugeColour::Red);
        // The bar is filled whatever its kind; the program bar, still at 2 of 64, jumps to 64.
        EXPECT_EQ(g.position, g.maximum);

        Ticks(2000);
        EXPECT_EQ(Lines().size(), lines + 1) << "reported once";
    }
}

TEST_F(Watchdog, AnEraseBarAdvancesOnePerTickUpToItsMaximum) {
    OpenPort(0);
    StartErase(Frozen(), 0, kEraseChipLine);
    Ticks(1);
    EXPECT_EQ(engine.gauge(0).position, 3);
    EXPECT_EQ(surface.gauges[0].position, 3);
    // The bar starts at 2, so tick 1998 brings it to 2000. Tick 1999 finds it full, and tick 2000
    // is the timeout, two ticks after the bar filled.
    Ticks(1997);
    EXPECT_EQ(engine.gauge(0).position, 2000);
    Ticks(1);
    EXPECT_EQ(engine.gauge(0).position, 2000) << "a full bar stays full";
    EXPECT_TRUE(engine.channel(0).operation.busy);
    Ticks(1);
    EXPECT_FALSE(engine.channel(0).operation.busy);
    EXPECT_EQ(Lines().back(), GeneralLine("芯片 1 ：操作超时！"));
}

TEST_F(Watchdog, ABarCountingStepsDoesNotMoveWithTime) {
    OpenPort(0);
    StartVerify(Frozen(), 0);
    // Well below the 500-tick limit, so the step is still running and a timed bar would have
    // reached 102.
    Ticks(100);
    EXPECT_EQ(engine.gauge(0).position, 2);
}

TEST_F(Watchdog, BytesFromTheUnitGiveItAThousandTicksMore) {
    OpenPort(1);
    StartBlankCheck(Frozen(), 1, BlankCheckMode::Single);
    Ticks(400);
    engine.onBytesReceived(1, kt::Bytes{0x01, 0x02}); // part of a reply
    // The 1000 ticks count from the arrival and replace the 100 that were left: the step ends at
    // tick 1400 in all.
    Ticks(999);
    EXPECT_TRUE(engine.channel(1).operation.busy);
    Ticks(1);
    EXPECT_FALSE(engine.channel(1).operation.busy);
}

TEST_F(Watchdog, IdleChannelsAreLeftAlone) {
    OpenPort(0);
    engine.SetGauge(0, {5, 100, GaugeColour::Blue, true});
    // A timed gauge alone must not move the bar; without a busy step the ticks pass the channel
    // by.
    operations::EngineTestAccess::Channel(engine, 0).operation.timedGauge = true;
    const std::size_t lines = Lines().size();
    Ticks(3000);
    EXPECT_EQ(engine.gauge(0).position, 5);
    EXPECT_EQ(Lines().size(), lines);
    EXPECT_TRUE(finished.calls.empty());
}

// No reply can come once the port is gone or the line broke: the step ends at
// once, red, with its line, instead of waiting out the watchdog.
TEST_F(Watchdog, AHangUpOrALineErrorEndsABusyStepAtOnce) {
    struct Case {
        const char* name;
        std::function<void(Engine&)> event;
        std::string line;
        std::string why;
    };
    const Case cases[] = {
        {"hang-up", [](Engine& e) { e.onHangup(1); }, std::string(kUnitDisconnectedLine),
         std::string(kUnitDisconnectedLine)},
        {"line error", [](Engine& e) { e.onReceiveError(1); }, "串口通讯错误！", "串口通讯错误！"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        OpenPort(1);
        finished.calls.clear();
        StartBlankCheck(Frozen(), 1, BlankCheckMode::Single);
        k.event(engine);
        // These lines carry the channel prefix, unlike the timeout line, which names the unit in
        // its own text.
        EXPECT_EQ(Lines().back(), ChannelLine(1, k.line));
        EXPECT_EQ(finished.calls, (std::vector<std::pair<int, bool>>{{1, true}}));
        EXPECT_EQ(engine.channel(1).operation.endMessage, k.why);
        EXPECT_EQ(engine.gauge(1).colour, GaugeColour::Red);
        const std::size_t lines = Lines().size();
        // Runs past the 500 ticks the blank check was armed with, which would bring a second
        // report if the step were still busy.
        Ticks(600);
        EXPECT_EQ(Lines().size(), lines) << "no timeout line afterwards";
    }
}
