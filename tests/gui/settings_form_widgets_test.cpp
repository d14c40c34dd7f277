// The settings form and the main window's settings controls carry the same
// state: the widgets as built are the design form, and a form written into
// the widgets reads back unchanged.
#include <QWidget>
#include <gtest/gtest.h>

#include "app/gui/chip_setting_page.h"
#include "app/gui/settings_form_widgets.h"
#include "operations/settings/program_settings.h"

namespace korvel::testing {
namespace {

using operations::SettingsForm;

class SettingsFormWidgets : public ::testing::Test {
protected:
    void SetUp() override { app::BuildChipSettingPage(&root); }
    QWidget root;
};

TEST_F(SettingsFormWidgets, WidgetsAsBuiltAreTheDesignForm) {
    EXPECT_TRUE(app::ReadSettingsForm(root) == SettingsForm{});
}

TEST_F(SettingsFormWidgets, EveryFieldReachesItsWidgetAndBack) {
    // Every field away from its design state, so a field without a widget
    // would read back as designed.
    SettingsForm form;
    form.interfaceLevel = 0;
    form.programOptionByte = {false, false};
    form.stopWhenNotBlank = {true, false};
    form.readOutProtection = {true, false};
    form.nvmData = {true, false};
    form.watchdog = {true, false};
    form.resetSignal = 2;
    form.runWhenDone = {true, false};
    form.powerOffWhenDone = {false, false};
    form.runThenShut = {true, false};
    form.powerUpDelayMs = {2000, false};
    form.powerDownDelayMs = {10, false};
    form.runTimeMs = {1230, false};
    form.countLimitOn = {true, false};
    form.countLimit = {999999999, true};
    form.autoDetection = {true, false};
    form.insertDelayMs = {1500, false};
    form.removeDelayMs = {300, false};
    form.serialNumbersOn = {true, false};
    form.serialStart = {"305419896", true};
    form.serialIncrement = {"$20", true};
    form.serialAddress = {"0x0800FFF0", true};
    form.serialBigEndian = {false, true};
    form.onlineSerial = {true, true};
    form.serialDecimal = {true, false};

    app::ShowSettingsForm(root, form);
    EXPECT_TRUE(app::ReadSettingsForm(root) == form);
}

TEST_F(SettingsFormWidgets, ShownRecordRoundTripsThroughTheWidgets) {
    SettingsForm edited = app::ReadSettingsForm(root);
    edited.powerOffWhenDone.checked = false;
    edited.resetSignal = 1;
    edited.autoDetection.checked = true;
    edited.insertDelayMs.value = 500;
    edited.countLimitOn.checked = true;
    edited.countLimit.value = 700;
    edited.serialNumbersOn.checked = true;
    edited.serialStart.text = "0x00001234";
    operations::ProgramSettings settings;
    ASSERT_TRUE(operations::RefreshSettings(edited, chips::ChipFamily::LKS, settings).ok());

    SettingsForm shown = app::ReadSettingsForm(root);
    operations::ShowSettings(settings, true, shown);
    app::ShowSettingsForm(root, shown);
    const SettingsForm read = app::ReadSettingsForm(root);
    EXPECT_TRUE(read == shown);
    EXPECT_EQ(read.insertDelayMs.value, 480);
    EXPECT_EQ(read.serialStart.text, "4660");

    operations::ProgramSettings reloaded = settings;
    SettingsForm again = read;
    again.resetSignal = 1; // not restored by a load: the window keeps its item
    ASSERT_TRUE(operations::RefreshSettings(again, chips::ChipFamily::LKS, reloaded).ok());
    EXPECT_TRUE(reloaded == settings);
}

} // namespace
} // namespace korvel::testing
