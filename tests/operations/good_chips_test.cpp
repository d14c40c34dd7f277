/*
 * Checks what counting a good chip does to the on-line counter, its status panel and the next
 * serial number, and that a held watchdog stands still. The tests drive the session, surface and
 * engine that the fixture supplies. The serial number moves only through a form's controls, so the
 * table test installs them before it calls CountGoodChip, then compares the settings with the edit
 * field.
 */
#include <gtest/gtest.h>

#include "operation_fixture.h"
#include "operations/steps/good_chips.h"
#include "support/engine_access.h"

using namespace korvel;
using namespace korvel::operations;
namespace kt = korvel::testing;

namespace {

class GoodChipCount : public kt::OperationFixture {};

} // namespace

TEST_F(GoodChipCount, EachGoodChipCountsAndAdvancesTheSerialNumberWhenOnLineNumbersAreAllowed) {
    struct Case {
        const char* name;
        bool addSerial; // CheckBoxSN
        bool onLine;    // ChkBoxPCSN
        bool decimal;   // ChkBoxSNDP
        std::uint32_t value;
        std::uint16_t increment;
        std::uint32_t valueAfter;
        std::string shown; // SNEdit1 afterwards
    };
    // 0xFFFFFFFF + 2 keeps its low 32 bits, 1. An increment of 0xFFFF adds 65535; read as signed
    // it would subtract 1.
    const Case cases[] = {
        {"wraps to 32 bits", true, true, false, 0xFFFFFFFF, 2, 1, "0x00000001"},
        {"decimal", true, true, true, 41, 1, 42, "42"},
        {"increment unsigned", true, true, false, 0, 0xFFFF, 0xFFFF, "0x0000ffff"},
        {"on line not allowed", true, false, false, 7, 1, 7, "unchanged"},
        {"serial numbers off", false, true, false, 7, 1, 7, "unchanged"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        images::SerialNumberForm form;
        form.serialNumbersOn.checked = k.addSerial;
        form.onlineSerial.checked = k.onLine;
        form.serialDecimal.checked = k.decimal;
        // This marker shows whether the edit field was written at all.
        form.serialStart.text = "unchanged";
        HeldSerialNumberForm controls(form);
        session.goodChips().setSerialNumberControls(&controls);
        session.settings().snValue = k.value;
        session.settings().snIncrement = k.increment;
        // The session outlives each case, so the count is compared with its value before the call.
        const int before = session.goodChips().onlineCount();

        CountGoodChip(session, 2);

        EXPECT_EQ(session.goodChips().onlineCount(), before + 1);
        EXPECT_EQ(surface.panels[3], "联机计数器：" + std::to_string(before + 1));
        EXPECT_EQ(session.settings().snValue, k.valueAfter);
        EXPECT_EQ(form.serialStart.text, k.shown);
        // The controls are local to this pass of the loop, so the session must drop its pointer
        // before they go.
        session.goodChips().setSerialNumberControls(nullptr);
    }
}

TEST_F(GoodChipCount, WithoutSerialNumberControlsOnlyTheCounterMoves) {
    session.settings().snValue = 5;
    EXPECT_FALSE(AdvanceSerial(session).has_value());
    CountGoodChip(session, 0);
    CountGoodChip(session, 1);
    EXPECT_EQ(session.goodChips().onlineCount(), 2);
    EXPECT_EQ(surface.panels[3], "联机计数器：2");
    EXPECT_EQ(session.settings().snValue, 5u);
}

TEST_F(GoodChipCount, AHeldWatchdogDoesNotCountDown) {
    auto ch = operations::EngineTestAccess::Channel(engine, 0);
    ch.operation.busy = true;
    ch.link.timeoutTicks = 3;
    engine.HoldWatchdog(0, true);
    // Ten ticks would have used up the three-tick time-out without the hold.
    Ticks(10);
    EXPECT_TRUE(ch.operation.busy);
    EXPECT_EQ(ch.link.timeoutTicks, 3);
    engine.HoldWatchdog(0, false);
    Ticks(3);
    EXPECT_FALSE(ch.operation.busy) << "counts again once released";
}
