// The drift alarm: when a unit's recent failure rate stands out from the
// other units', and what counts as a chip.

#include "operations/steps/yield_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/chip_record.h"
#include "operation_fixture.h"
#include "operations/engine/operation_codes.h"
#include "operations/engine/operator_texts.h"
#include "operations/engine/result_codes.h"
#include "support/engine_access.h"

using namespace korvel;
using namespace korvel::operations;

namespace {

TEST(DriftAlarm, ARateAboveThreeTimesTheOthersWithThreeFailures) {
    const YieldWatchSettings defaults;
    // Counts are {failed, chips}. A unit drifts when it has at least three failures and its rate
    // is above three times the others' rate. 6 of 50 against 4 of 100 is exact equality, so
    // rounding that lifted 12 % slightly above three times 4 % would break that row. Rows with no
    // chips on one side have no rate and must not raise the alarm.
    const struct {
        FailureCount unit, others;
        bool drifts;
        const char* why;
    } cases[] = {
        {{6, 50}, {1, 350}, true, "the example: 12 % against 0.29 %"},
        {{6, 50}, {3, 100}, true, "12 % against 3 %"},
        {{3, 50}, {1, 100}, true, "6 % against 1 %"},
        {{6, 50}, {4, 100}, false, "12 % against 4 %: exactly three times is not above"},
        {{3, 50}, {6, 100}, false, "6 % against 6 %"},
        {{2, 50}, {0, 350}, false, "two failures are too few, whatever the others"},
        {{3, 50}, {0, 350}, true, "others failing none: three failures are enough"},
        {{3, 3}, {0, 5}, true, "a short window still counts its failures"},
        {{5, 50}, {0, 0}, false, "a unit alone has nothing to compare with"},
        {{0, 0}, {3, 50}, false, "a unit without chips"},
        {{50, 50}, {50, 350}, true, "all failed against one in seven"},
        {{50, 50}, {350, 350}, false, "everything fails everywhere: not one unit's socket"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Drifts(c.unit, c.others, defaults), c.drifts) << c.why;

    // The thresholds are settings.
    const YieldWatchSettings strict{.window = 50, .factor = 1.5, .minimumFailures = 2};
    EXPECT_TRUE(Drifts({2, 50}, {2, 100}, strict));  // 4 % against 2 %
    EXPECT_FALSE(Drifts({3, 50}, {4, 100}, strict)); // 6 % against 4 %: 1.5 times
}

TEST(DriftAlarm, TheLineNamesTheUnitItsRateAndTheOthers) {
    // The channel number is printed as given, so callers pass it counted from 1; an empty serial
    // drops the brackets.
    EXPECT_EQ(DriftLine(3, "SN 00003", {6, 50}, {1, 350}),
              "Unit on channel 3 (SN 00003): 6 of the last 50 chips failed, the others 1 of 350: "
              "check its socket.");
    EXPECT_EQ(DriftLine(1, "", {3, 12}, {0, 30}),
              "Unit on channel 1: 3 of the last 12 chips failed, the others 0 of 30: check its "
              "socket.");
    // The third count is the failures in which the unit stayed silent. 3 of 4 is more than half
    // and points to cable and power, while 2 of 4 below is just half and keeps the socket advice.
    EXPECT_EQ(DriftLine(2, "", {4, 10, 3}, {0, 30}),
              "Unit on channel 2: 4 of the last 10 chips failed, the others 0 of 30: the unit did "
              "not answer, check its cable and power.");
    EXPECT_EQ(DriftLine(2, "", {4, 10, 2}, {0, 30}).ends_with("check its socket."), true)
        << "half the failures silent: the socket still";
    EXPECT_EQ(logging::UnitSerialOf("Korvel200QMT Gang Programmer V1.06, SN 00003"), "00003");
    EXPECT_EQ(logging::UnitSerialOf("Korvel200QMT Gang Programmer V1.06"), std::nullopt);
    // "ASN 12" contains "SN 12", so a plain search for those letters would wrongly find a serial
    // here.
    EXPECT_EQ(logging::UnitSerialOf("Korvel200QMT ASN 12"), std::nullopt);
}

// Plays chips through the engine's own start and finish calls, so the watch learns of them as it
// would in a run, without any packets.
class YieldWatchTest : public korvel::testing::OperationFixture {
protected:
    void SetUp() override {
        OperationFixture::SetUp();
        for (int c = 0; c < 4; ++c) {
            OpenPort(c);
            // The serial in the alarm line comes from this text. Channel index 1 gets SN 00002 and
            // is printed as channel 2.
            operations::EngineTestAccess::Channel(engine, c).operation.unit =
                "Korvel200QMT Gang Programmer V1.06, SN 0000" + std::to_string(c + 1);
        }
    }
    enum class End { Good, ChipFault, NoAnswer, Stopped };
    // One chip on channel c through `operation`, as a starter and its chain end it.
    void Chip(int c, End end, OperationCode operation = OperationCode::ProgramFlash) {
        // No starter runs here, so the operation is set by hand before the step starts. Its code
        // decides whether the finished chip counts at all.
        operations::EngineTestAccess::Channel(engine, c).operation.currentOperation =
            CodeValue(operation);
        engine.StepStarted(c, true);
        switch (end) {
        case End::Good:
            engine.FinishOperation(c, false);
            break;
        case End::ChipFault:
            // A failure that carries a result code is the chip's; the time-out below carries none
            // and is counted as silent.
            engine.FinishOperation(c, true, "Flash Memory错误！", 0x2C);
            break;
        case End::NoAnswer: // a time-out ends without a code
            engine.FinishOperation(c, true, "芯片 1 ：操作超时");
            break;
        case End::Stopped:
            engine.FinishOperation(c, true, kStoppedByOperatorLine, kResultStoppedByOperator);
            break;
        }
        Ticks(1); // the alarm's line is written at the next tick
    }
    // Shorthand for the two common endings. It cannot be confused with the other overload, as an
    // enum class does not convert to bool.
    void Chip(int c, bool failed, OperationCode operation = OperationCode::ProgramFlash) {
        Chip(c, failed ? End::ChipFault : End::Good, operation);
    }
    // Finds the lines by their wording. If DriftLine's opening words change, this returns nothing
    // and the checks for no alarm would pass without testing anything.
    std::vector<std::string> AlarmLines() const {
        std::vector<std::string> out;
        for (const std::string& line : Lines())
            if (line.find("Unit on channel") != std::string::npos) out.push_back(line);
        return out;
    }
    YieldWatch& watch = session.yieldWatch();
};

TEST_F(YieldWatchTest, RaisesOnceWhileTheUnitDriftsAndAgainAfterItRecovered) {
    // Channel 2's unit fails every fourth chip; the others never.
    for (int round = 1; round <= 12; ++round)
        for (int c = 0; c < 4; ++c)
            Chip(c, c == 1 && round % 4 == 0);
    // The third failure falls in round 12, where channel 1 has already finished its chip and
    // channels 3 and 4 have not: 12 + 11 + 11 = 34 chips for the others.
    EXPECT_EQ(AlarmLines(),
              std::vector<std::string>{GeneralLine(
                  "Unit on channel 2 (SN 00002): 3 of the last 12 chips failed, the others 0 of "
                  "34: check its socket.")});
    EXPECT_TRUE(watch.alarmed(1));
    EXPECT_FALSE(watch.alarmed(0));
    EXPECT_EQ(watch.good(1), 9);
    EXPECT_EQ(watch.failed(1), 3);
    EXPECT_EQ(watch.good(0), 12);

    // Its window slides past the failures: the alarm drops, silently.
    for (int round = 0; round < 50; ++round)
        for (int c = 0; c < 4; ++c)
            Chip(c, false);
    EXPECT_FALSE(watch.alarmed(1));
    EXPECT_EQ(watch.recent(1).failed, 0);
    EXPECT_EQ(watch.recent(1).chips, 50);
    EXPECT_EQ(AlarmLines().size(), 1u);

    // Drifting again: a second line.
    for (int i = 0; i < 3; ++i)
        Chip(1, true);
    EXPECT_TRUE(watch.alarmed(1));
    ASSERT_EQ(AlarmLines().size(), 2u);
    EXPECT_EQ(AlarmLines()[1],
              GeneralLine("Unit on channel 2 (SN 00002): 3 of the last 50 chips failed, the "
                          "others 0 of 150: check its socket."));
}

// A unit that stops answering is no socket to check; a chip the operator
// stopped says nothing of either.
TEST_F(YieldWatchTest, SilenceAsksForCableAndPowerAndStopsCountForNothing) {
    // A stopped chip enters neither the shift's count nor the window. The good chips on channel 2
    // give the later alarm something to compare with.
    for (int i = 0; i < 3; ++i) {
        Chip(0, End::Stopped);
        Chip(1, End::Good);
    }
    EXPECT_EQ(watch.failed(0), 0);
    EXPECT_EQ(watch.recent(0).chips, 0);
    EXPECT_TRUE(AlarmLines().empty());

    // One fault and two time-outs make three failures, enough for the alarm, and two of three
    // silent is more than half, so the line asks for cable and power.
    Chip(0, End::ChipFault);
    Chip(0, End::NoAnswer);
    Chip(0, End::NoAnswer);
    EXPECT_EQ(AlarmLines(),
              std::vector<std::string>{GeneralLine(
                  "Unit on channel 1 (SN 00001): 3 of the last 3 chips failed, the others 0 of "
                  "3: the unit did not answer, check its cable and power.")});
    EXPECT_EQ(watch.recent(0).silent, 2);
}

TEST_F(YieldWatchTest, OnlyChipsThatMakeARecordCount) {
    // Erase and blank check leave no trace in the counts even when they fail, while a verification
    // on its own counts as a chip.
    for (int i = 0; i < 5; ++i) {
        Chip(0, true, OperationCode::Erase);
        Chip(0, true, OperationCode::BlankCheck);
        Chip(1, false, OperationCode::VerifyFlash);
    }
    EXPECT_EQ(watch.failed(0), 0);
    EXPECT_EQ(watch.good(0), 0);
    EXPECT_EQ(watch.good(1), 5);
    EXPECT_TRUE(AlarmLines().empty());
}

TEST_F(YieldWatchTest, AnotherUnitOnTheChannelStartsItsOwnWindow) {
    for (int i = 0; i < 3; ++i) {
        Chip(0, true);
        Chip(1, false);
    }
    EXPECT_TRUE(watch.alarmed(0));
    operations::EngineTestAccess::Channel(engine, 0).operation.unit =
        "Korvel200QMT Gang Programmer V1.06, SN 00009";
    // The window starts anew with the first chip finished under the new serial: one good chip and
    // no alarm, with the three failures of the former unit gone from it.
    Chip(0, false);
    EXPECT_FALSE(watch.alarmed(0));
    EXPECT_EQ(watch.recent(0).chips, 1);
    EXPECT_EQ(watch.failed(0), 3); // the shift's counts are the channel's
    EXPECT_EQ(watch.good(0), 1);
}

TEST_F(YieldWatchTest, ASmallerWindowKeepsTheNewestChips) {
    // The first five chips fail and the last five pass, so which end of the history survives the
    // cut can be told from the failures left.
    for (int i = 0; i < 10; ++i)
        Chip(0, i < 5);
    // The cut to four takes effect at once, without waiting for another chip. Keeping the oldest
    // four would give four failures instead of none.
    watch.setSettings({.window = 4, .factor = 3.0, .minimumFailures = 3});
    EXPECT_EQ(watch.recent(0).chips, 4);
    EXPECT_EQ(watch.recent(0).failed, 0);
    // Clears the window as well as the shift's counts, unlike a change of unit, which leaves the
    // counts standing.
    watch.ResetShift();
    EXPECT_EQ(watch.good(0), 0);
    EXPECT_EQ(watch.recent(0).chips, 0);
}

} // namespace
