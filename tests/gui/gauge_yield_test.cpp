// The device panel's gauges: each tells its channel's good and failed chips
// of the shift, and its label turns amber while the drift alarm names the
// channel's unit.

#include <QProgressBar>

#include "main_window_fixture.h"
#include "operations/engine/operation_codes.h"

namespace korvel::testing {
namespace {

using operations::OperationCode;

TEST_F(MainWindowTest, GaugesCountTheShiftAndTurnAmberWhileTheirUnitDrifts) {
    AddPorts(2);
    ports.identities["/dev/ttyUSB0"] = "Korvel200QMT Gang Programmer V1.06, SN 00001";
    ports.identities["/dev/ttyUSB1"] = "Korvel200QMT Gang Programmer V1.06, SN 00002";
    StartQuietly();
    operations::Engine& engine = window->engine();
    ASSERT_TRUE(WaitFor([&] { return engine.link().devicesFound == 2; }));
    auto* gauge1 = Find<QProgressBar>("Gauge1");
    auto* gauge2 = Find<QProgressBar>("Gauge2");
    const QColor normal = gauge1->palette().color(QPalette::Text);
    EXPECT_EQ(gauge1->format(), "1: /dev/ttyUSB0");

    // A chip as the programming chain ends it.
    const auto chip = [&](int c, bool failed) {
        engine.SetStep(c, operations::CodeValue(OperationCode::ProgramFlash));
        engine.StepStarted(c, true);
        engine.FinishOperation(c, failed);
    };
    chip(1, false);
    EXPECT_EQ(gauge2->format(), QString::fromUtf8("2: /dev/ttyUSB1 — good 1, failed 0"));
    for (int i = 0; i < 3; ++i)
        chip(0, true);
    EXPECT_EQ(gauge1->format(), QString::fromUtf8("1: /dev/ttyUSB0 — good 0, failed 3"));
    EXPECT_EQ(gauge1->palette().color(QPalette::Text), app::kAlarmAmber);
    EXPECT_EQ(gauge1->palette().color(QPalette::HighlightedText), app::kAlarmAmber);
    EXPECT_TRUE(gauge1->font().bold());
    EXPECT_EQ(gauge2->palette().color(QPalette::Text), normal);
    ASSERT_TRUE(WaitFor([&] {
        return InfoLines().join('\n').contains(
            "Unit on channel 1 (SN 00001): 3 of the last 3 chips failed, the others 0 of 1: "
            "check its socket.");
    }));

    // Good chips push the failures out of its window: the label is plain again.
    for (int i = 0; i < 50; ++i)
        chip(0, false);
    EXPECT_EQ(gauge1->format(), QString::fromUtf8("1: /dev/ttyUSB0 — good 50, failed 3"));
    EXPECT_EQ(gauge1->palette().color(QPalette::Text), normal);
    EXPECT_FALSE(gauge1->font().bold());
}

} // namespace
} // namespace korvel::testing
