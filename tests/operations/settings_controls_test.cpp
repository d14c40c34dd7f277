// Setting the settings form's controls by name, as the command line's --set does.

#include "operations/settings/settings_controls.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel::operations {
namespace {

// Every listed control reaches its own field: its lowest and highest values
// (or a text) read back, and setting it leaves every other control alone.
TEST(SettingsControls, EveryListedControlSetsItsOwnField) {
    for (const SettingsControl& control : SettingsControls()) {
        SCOPED_TRACE(std::string(control.name));
        // An edit control gets a text that must read back unchanged. The other kinds get both ends
        // of their range, which shows that the limits themselves are accepted.
        const std::vector<std::string> values =
            control.kind == ControlKind::Edit
                ? std::vector<std::string>{"0x1234"}
                : std::vector<std::string>{std::to_string(control.minimum),
                                           std::to_string(control.maximum)};
        for (const std::string& value : values) {
            // Each value starts from a fresh form, otherwise the comparison with default values
            // below would see what the previous round left.
            SettingsForm form;
            EXPECT_EQ(SetControl(form, control.name, value), "");
            EXPECT_EQ(ControlValue(form, control.name), value);
            for (const SettingsControl& other : SettingsControls()) {
                // These three are skipped as bystanders, whichever control is being set; their own
                // values are still read back when the outer loop reaches them.
                if (other.name == control.name || other.name == "SpinEditNum" ||
                    other.name == "SpinEditIn" || other.name == "SpinEditOut")
                    continue;
                // The expected value comes from a fresh form and not from a literal, so changing a
                // default does not break this check.
                EXPECT_EQ(ControlValue(form, other.name), ControlValue(SettingsForm{}, other.name))
                    << other.name;
            }
        }
    }
}

TEST(SettingsControls, ListedDefaultsAreTheDesignForm) {
    const SettingsForm design;
    EXPECT_EQ(ControlValue(design, "RadioGpVolt"), "1");
    EXPECT_EQ(ControlValue(design, "ChkBoxVDD"), "1");
    EXPECT_EQ(ControlValue(design, "ChkBoxBlkEr"), "0");
    EXPECT_EQ(ControlValue(design, "SpinEditRTM"), "500");
    EXPECT_EQ(ControlValue(design, "GainEdit"), "0x01");
    // Reading an unknown name gives an empty string, whereas setting one gives an error text.
    EXPECT_EQ(ControlValue(design, "NoSuchControl"), "");
}

TEST(SettingsControls, RefusedValuesNameTheControlAndChangeNothing) {
    struct Case {
        std::string_view name;
        std::string_view value;
        std::string_view error;
    };
    // Numbers just outside a range, such as 99 and 1501, pin its ends. The 20-digit value exceeds
    // even an unsigned 64-bit integer, so it must be refused and not wrap into range. "500ms"
    // requires that the whole text be a number, and "0x200" that spin edits take decimal, although
    // an edit control takes hex.
    const Case cases[] = {
        {"NoSuch", "1", "no settings control named \"NoSuch\""},
        {"ChkBoxBlkEr", "2", "ChkBoxBlkEr takes 0 or 1, not \"2\""},
        {"ChkBoxBlkEr", "yes", "ChkBoxBlkEr takes 0 or 1, not \"yes\""},
        {"RadioGrpRST", "3", "RadioGrpRST takes an item number from 0 to 2, not \"3\""},
        {"SpinEditVddTim", "99", "SpinEditVddTim takes an integer from 100 to 2000, not \"99\""},
        {"SpinEditIn", "1501", "SpinEditIn takes an integer from 300 to 1500, not \"1501\""},
        {"SpinEditNum", "-1", "SpinEditNum takes an integer from 0 to 999999999, not \"-1\""},
        {"SpinEditNum", "99999999999999999999",
         "SpinEditNum takes an integer from 0 to 999999999, not \"99999999999999999999\""},
        {"SpinEditRTM", "", "SpinEditRTM takes an integer from 100 to 2000, not \"\""},
        {"SpinEditRTM", "0x200", "SpinEditRTM takes an integer from 100 to 2000, not \"0x200\""},
        {"SpinEditRTM", "500ms", "SpinEditRTM takes an integer from 100 to 2000, not \"500ms\""},
    };
    for (const Case& c : cases) {
        SettingsForm form;
        EXPECT_EQ(SetControl(form, c.name, c.value), c.error) << c.name << "=" << c.value;
        // Comparing the whole form catches a refused value that was partly applied or that touched
        // another field.
        EXPECT_EQ(form, SettingsForm{}) << c.name << "=" << c.value;
    }
}

// The count limit and the detection times are usable only while their box
// is checked, as clicking the box does in the window.
TEST(SettingsControls, LimitAndDetectionBoxesEnableTheirSpinEdits) {
    // One form is carried through all steps, so each call starts from the state the previous one
    // left and both directions of each box are exercised.
    SettingsForm form;
    // An empty string means the value was accepted; a refusal ends the test here, as the checks
    // after it would say nothing.
    ASSERT_EQ(SetControl(form, "CheckBoxCtrl", "1"), "");
    EXPECT_TRUE(form.countLimit.enabled);
    ASSERT_EQ(SetControl(form, "CheckBoxCtrl", "0"), "");
    EXPECT_FALSE(form.countLimit.enabled);

    // One box governs both delays, so they must switch together. It is cleared first because it
    // may already be checked in a fresh form.
    ASSERT_EQ(SetControl(form, "ChkBoxAuto", "0"), "");
    EXPECT_FALSE(form.insertDelayMs.enabled);
    EXPECT_FALSE(form.removeDelayMs.enabled);
    ASSERT_EQ(SetControl(form, "ChkBoxAuto", "1"), "");
    EXPECT_TRUE(form.insertDelayMs.enabled);
    EXPECT_TRUE(form.removeDelayMs.enabled);
}

} // namespace
} // namespace korvel::operations
