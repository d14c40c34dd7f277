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
    form.RadioGpVolt = 0;
    form.CheckBoxOpt = {false, false};
    form.ChkBoxBlkEr = {true, false};
    form.ChkBoxEnROP = {true, false};
    form.ChkBoxNVM = {true, false};
    form.ChkBoxEnWDT = {true, false};
    form.RadioGrpRST = 2;
    form.CheckBoxRun = {true, false};
    form.ChkBoxVDD = {false, false};
    form.ChkBoxRunSHT = {true, false};
    form.SpinEditVddTim = {2000, false};
    form.SpinEditPwdTim = {10, false};
    form.SpinEditRTM = {1230, false};
    form.CheckBoxCtrl = {true, false};
    form.SpinEditNum = {999999999, true};
    form.ChkBoxAuto = {true, false};
    form.SpinEditIn = {1500, false};
    form.SpinEditOut = {300, false};
    form.CheckBoxSN = {true, false};
    form.SNEdit1 = {"305419896", true};
    form.GainEdit = {"$20", true};
    form.AddrEdit = {"0x0800FFF0", true};
    form.SNOrderChk = {false, true};
    form.ChkBoxPCSN = {true, true};
    form.ChkBoxSNDP = {true, false};

    app::ShowSettingsForm(root, form);
    EXPECT_TRUE(app::ReadSettingsForm(root) == form);
}

TEST_F(SettingsFormWidgets, ShownRecordRoundTripsThroughTheWidgets) {
    SettingsForm edited = app::ReadSettingsForm(root);
    edited.ChkBoxVDD.checked = false;
    edited.RadioGrpRST = 1;
    edited.ChkBoxAuto.checked = true;
    edited.SpinEditIn.value = 500;
    edited.CheckBoxCtrl.checked = true;
    edited.SpinEditNum.value = 700;
    edited.CheckBoxSN.checked = true;
    edited.SNEdit1.text = "0x00001234";
    operations::ProgramSettings settings;
    ASSERT_TRUE(operations::RefreshSettings(edited, chips::ChipFamily::LKS, settings).ok());

    SettingsForm shown = app::ReadSettingsForm(root);
    operations::ShowSettings(settings, true, shown);
    app::ShowSettingsForm(root, shown);
    const SettingsForm read = app::ReadSettingsForm(root);
    EXPECT_TRUE(read == shown);
    EXPECT_EQ(read.SpinEditIn.value, 480);
    EXPECT_EQ(read.SNEdit1.text, "4660");

    operations::ProgramSettings reloaded = settings;
    SettingsForm again = read;
    again.RadioGrpRST = 1; // not restored by a load: the window keeps its item
    ASSERT_TRUE(operations::RefreshSettings(again, chips::ChipFamily::LKS, reloaded).ok());
    EXPECT_TRUE(reloaded == settings);
}

} // namespace
} // namespace korvel::testing
