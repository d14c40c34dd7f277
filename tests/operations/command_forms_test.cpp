/*
 * Checks which warning boxes appear as a session goes from lacking a chip, through lacking data,
 * to having both, and how each checkbox click returns a form with that box's fields switched.
 */
#include <gtest/gtest.h>

#include "operations/commands/preconditions.h"
#include "operations/session.h"
#include "operations/settings/count_detection_form.h"
#include "support/fakes.h"

using namespace korvel;
using namespace korvel::operations;
namespace kt = korvel::testing;

TEST(Preconditions, ChipFirstThenDataEachWithItsBox) {
    kt::FakePorts ports;
    kt::FakePortSource source;
    kt::RecordingSurface surface;
    kt::FixedClock clock;
    Session session(ports, source, surface, clock);
    ApplicationState& state = session.state();

    state.image.imageLoaded = true; // data without a chip still asks for the chip
    EXPECT_FALSE(CheckPreconditions(session));
    state.chip.chipSelected = true;
    state.image.imageLoaded = false;
    EXPECT_FALSE(CheckPreconditions(session));
    state.image.imageLoaded = true;
    EXPECT_TRUE(CheckPreconditions(session));
    // The passing third call adds no box, so exactly two are left, in the order the failures came.
    EXPECT_EQ(surface.boxes,
              (std::vector<std::string>{"请选择并确认芯片型号！", "请加载目标文件！"}));
}

TEST(CountDetectionForm, EachBoxEnablesItsOwnFields) {
    CountDetectionForm form; // as designed: times enabled, count disabled
    form.checkBoxCtrl = true;
    form = CountLimitClicked(form);
    EXPECT_TRUE(form.spinEditNumEnabled);
    EXPECT_TRUE(form.detectionTimesEnabled) << "the other box's fields are left alone";
    form = AutoDetectionClicked(form); // first click with the box still unchecked
    EXPECT_FALSE(form.detectionTimesEnabled);
    form.checkBoxCtrl = false;
    // The form itself still has the count field enabled from the earlier click, so the false comes
    // from this click alone.
    EXPECT_FALSE(CountLimitClicked(form).spinEditNumEnabled);
}
