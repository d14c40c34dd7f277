// The device panel's gauges: each tells its channel's good and failed chips
// of the shift, and its groove turns amber, with a label that stays readable
// on it and on the bar, while the drift alarm names the channel's unit.

#include <QProgressBar>

#include <algorithm>
#include <cmath>

#include "main_window_fixture.h"
#include "operations/engine/operation_codes.h"

namespace korvel::testing {
namespace {

using operations::OperationCode;

// The contrast ratio of two colours as the accessibility guidelines count
// it: 1 (none) to 21 (black on white).
double Contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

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
        if (failed)
            engine.FinishOperation(c, true, "Flash Memory错误！", 0x2C);
        else
            engine.FinishOperation(c, false);
    };
    chip(1, false);
    EXPECT_EQ(gauge2->format(), QString::fromUtf8("2: /dev/ttyUSB1 — good 1, failed 0"));
    for (int i = 0; i < 3; ++i)
        chip(0, true);
    EXPECT_EQ(gauge1->format(), QString::fromUtf8("1: /dev/ttyUSB0 — good 0, failed 3"));
    const QPalette alarm = gauge1->palette();
    EXPECT_EQ(alarm.color(QPalette::Base), app::kAlarmAmber);
    EXPECT_EQ(alarm.color(QPalette::Highlight), QColor(Qt::red)) << "its chips failed";
    // Readable over the groove and over a red or a blue bar.
    EXPECT_GE(Contrast(alarm.color(QPalette::Text), alarm.color(QPalette::Base)), 4.5);
    for (const QColor bar : {QColor(Qt::red), QColor(Qt::blue)})
        EXPECT_GE(Contrast(alarm.color(QPalette::HighlightedText), bar), 3.0)
            << bar.name().toStdString();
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
