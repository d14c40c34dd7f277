/*
 * Checks the two directions between the settings form and the ProgramSettings record:
 * RefreshSettings reads the controls into the record, and ShowSettings puts a record back on the
 * form. Choose() resets the session, selects a chip and builds a matching form; a test then
 * changes controls or record fields, refreshes and compares. Since a refresh replaces some bits
 * and keeps others, the starting record matters as much as the form. The last tests call
 * ShowSettings on records and forms of their own, without a session.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "chips/family_setup.h"
#include "operations/commands/image_commands.h"
#include "operations/session.h"
#include "operations/settings/program_settings.h"
#include "support/fakes.h"

namespace korvel::operations {
// Readable failures for whole-record comparisons.
void PrintTo(const ProgramSettings& s, std::ostream* os) {
    *os << std::hex << "{model " << +s.programmerModelCode << " mode " << +s.modeFlags << " level "
        << +s.levelFlags << " signal " << +s.signalFlags << " memory " << +s.memoryFlags
        << " check " << +s.checkFlags << " family " << +s.familyFlags << " up " << +s.powerUpDelay
        << " down " << +s.powerDownDelay << " auto " << +s.autoDetect << " in " << +s.insertDelay
        << " out " << +s.removeDelay << " rtm " << s.runShutTime << " limit " << +s.limitEnable
        << "/" << s.limitCount << " sn " << +s.snEnable << "/" << +s.snLength << "/"
        << s.snIncrement << "/" << s.snAddress << "/" << s.snValue << " reserved " << s.reservedWord
        << " spare " << s.spareChecksum1 << "/" << s.spareChecksum2 << " nvm " << s.includeNvm
        << " optLast " << s.writeOptionsLast << "}";
}
} // namespace korvel::operations

using namespace korvel;
using namespace korvel::operations;
namespace kt = korvel::testing;

namespace {

// A run with a chip chosen as the window chooses it: the settings seeded by
// the reset and the family set-up, the form as designed with the family's
// control changes.
class SettingsRun : public ::testing::Test {
protected:
    // The order matters: the reset clears the record, the chip selection seeds the family's flags
    // in it, and the control changes go onto a fresh form. MCUNameEditChange gets copies of the
    // chip and the option bytes, so what it does to them does not reach the session.
    void Choose(std::string_view model) {
        ResetChipAndImages(session);
        ASSERT_TRUE(SelectChipByName(session, model));
        chips::CurrentChip chip = session.state().chip;
        chips::OptionByteBuffer options = session.state().optionBytes;
        chip.chipSelected = true;
        form = SettingsForm{};
        ApplyChipControls(form, chips::MCUNameEditChange(chip, options).controls);
    }
    SettingsRefresh Refresh() {
        // The family is passed along because some controls act differently by family; on SC, for
        // instance, the NVM box decides writeOptionsLast.
        return RefreshSettings(form, session.state().chip.family, session.settings());
    }
    ProgramSettings& settings() { return session.settings(); }

    // The fakes stand before session because it is constructed from them, and members are built in
    // order of declaration.
    kt::FakePorts ports;
    kt::FakePortSource source;
    kt::RecordingSurface surface;
    kt::FixedClock clock;
    Session session{ports, source, surface, clock};
    SettingsForm form;
};

// Imitates a user ticking the serial-number box and then typing. The click reaction returns a new
// serial-number part that replaces the old one in the form, so the texts are written after it;
// typed earlier, they could be overwritten.
void CheckSerialNumber(SettingsForm& form, const char* value, const char* address) {
    form.serialNumbersOn.checked = true;
    static_cast<images::SerialNumberForm&>(form) = images::SerialNumbersClicked(form).form;
    form.serialStart.text = value;
    form.serialAddress.text = address;
}

} // namespace

TEST_F(SettingsRun, ResetAndFamilySetUpSeedTheRecord) {
    settings().levelFlags = 0x21; // left by an earlier refresh
    settings().signalFlags = 0x96;
    settings().checkFlags = 0x81;
    settings().snAddress = 0x1234;
    ResetChipAndImages(session);
    // A reset record is a default one apart from two fields: model code 12 and the address
    // 0x00FFFFFF.
    ProgramSettings reset;
    reset.programmerModelCode = 12;
    reset.snAddress = 0x00FFFFFF;
    EXPECT_EQ(settings(), reset);

    struct Case {
        std::string_view model;
        std::uint8_t modeFlags, memoryFlags, familyFlags;
    };
    for (const Case& c :
         {Case{"LKS32MC088C6Tx ", 0x00, 0x42, 0x00}, Case{"CPT2816QN24-A1", 0x00, 0x00, 0x01},
          Case{"FG8590Q48xx", 0x0C, 0x00, 0x00}, Case{"SC32F5232JV1G", 0x08, 0x00, 0x00}}) {
        // Dirtied again for each chip, because selecting one has to clear these three bytes
        // itself; there is no reset between the cases. The seeded flags of the previous chip must
        // go too: the 0x42 of LKS is 0x00 again for CPT.
        settings().levelFlags = 0x21;
        settings().signalFlags = 0x96;
        settings().checkFlags = 0x81;
        ASSERT_TRUE(SelectChipByName(session, c.model)) << c.model;
        ProgramSettings seeded = reset;
        seeded.modeFlags = c.modeFlags;
        seeded.memoryFlags = c.memoryFlags;
        seeded.familyFlags = c.familyFlags;
        EXPECT_EQ(settings(), seeded) << c.model;
    }
}

TEST_F(SettingsRun, DefaultControlsWithAnLksChip) {
    Choose("LKS32MC088C6Tx ");
    ASSERT_EQ(form.interfaceLevel, 0);
    ASSERT_FALSE(form.programOptionByte.checked);
    const SettingsRefresh result = Refresh();
    EXPECT_TRUE(result.ok());
    EXPECT_FALSE(result.formChanged);

    ProgramSettings expected;
    expected.programmerModelCode = 12;
    // LKS seeds no mode bits, so 0x60 comes from the refresh; 0x20 of it is the big-endian choice,
    // which is on by default.
    expected.modeFlags = 0x60;
    expected.levelFlags = 0x00;
    expected.signalFlags = 0x00;
    // The seed is 0x42; with the NVM box unchecked the refresh takes out 0x02 and leaves 0x40.
    expected.memoryFlags = 0x40;
    expected.checkFlags = 0x00;
    expected.familyFlags = 0x00;
    // Delays are stored in units, not milliseconds: the power delays in steps of 10 ms, insertion
    // and removal in steps of 30 ms.
    expected.powerUpDelay = 10;
    expected.powerDownDelay = 10;
    expected.insertDelay = 16;
    expected.removeDelay = 16;
    expected.runShutTime = 50;
    expected.limitEnable = 0;
    // A switched-off limit is stored as all ones, not as 0.
    expected.limitCount = 0xFFFFFFFF;
    expected.snEnable = 0;
    expected.snLength = 4;
    expected.snIncrement = 1;
    expected.snValue = 0;
    expected.snAddress = 0x00FFFFFF; // kept while serial numbers are off
    EXPECT_EQ(settings(), expected);
}

TEST_F(SettingsRun, ControlsReachTheirBits) {
    struct Case {
        const char* what;
        std::string_view model;
        // Runs between Choose() and the refresh. It gets the record as well as the form, so a case
        // can plant bits and show which of them the refresh clears or keeps.
        std::function<void(SettingsForm&, ProgramSettings&)> arrange;
        std::function<void(const ProgramSettings&)> expect;
    };
    const Case cases[] = {
        {"big-endian serial number with the FG seed", "FG8190F48xx ",
         [](SettingsForm& f, ProgramSettings& s) {
             f.serialBigEndian.checked = true;
             // 0x93 is exactly the bits missing from the expected 0x6C, so one bit left behind
             // shows. The seed 0x0C must survive, and the refresh adds 0x60; without big-endian it
             // adds 0x40, giving 0x4C.
             s.modeFlags |= 0x93; // stale bits a refresh clears
         },
         [](const ProgramSettings& s) { EXPECT_EQ(s.modeFlags, 0x6C); }},
        {"little-endian", "FG8190F48xx ",
         [](SettingsForm& f, ProgramSettings&) { f.serialBigEndian.checked = false; },
         [](const ProgramSettings& s) { EXPECT_EQ(s.modeFlags, 0x4C); }},
        {"power stays on, reset item 2, run, run and shut", "LKS32MC088C6Tx ",
         [](SettingsForm& f, ProgramSettings&) {
             // These four controls share one byte, which is 0x00 when they stand at their
             // defaults.
             f.powerOffWhenDone.checked = false;
             f.resetSignal = 2;
             f.runWhenDone.checked = true;
             f.runThenShut.checked = true;
         },
         [](const ProgramSettings& s) { EXPECT_EQ(s.signalFlags, 0x96); }},
        {"5.0V and option bytes keep the other level bits", "CPT2816QN24-A1",
         [](SettingsForm&, ProgramSettings& s) { s.levelFlags = 0x82; },
         [](const ProgramSettings& s) { EXPECT_EQ(s.levelFlags, 0xA3); }},
        {"3.3V clears both level bits", "LKS32MC088C6Tx ",
         [](SettingsForm& f, ProgramSettings& s) {
             // 3.3V takes 0x03 out of 0xA3 and leaves 0xA0. In the case before, 5.0V and the
             // option box add 0x21 to 0x82, so bit 0x02 is kept there and the result is 0xA3.
             s.levelFlags = 0xA3;
             f.programOptionByte.checked = true;
         },
         [](const ProgramSettings& s) { EXPECT_EQ(s.levelFlags, 0xA0); }},
        {"blank check and protection", "LKS32MC088C6Tx ",
         [](SettingsForm& f, ProgramSettings&) {
             // Each box has its own bit in checkFlags: 0x81 is 0x80 and 0x01 together.
             f.stopWhenNotBlank.checked = true;
             f.readOutProtection.checked = true;
         },
         [](const ProgramSettings& s) { EXPECT_EQ(s.checkFlags, 0x81); }},
        {"NVM and watchdog over the LKS seed", "LKS32MC088C6Tx ",
         [](SettingsForm& f, ProgramSettings&) {
             f.nvmData.checked = true;
             f.watchdog.checked = true;
         },
         [](const ProgramSettings& s) {
             // The seed's 0x40, 0x03 for NVM and 0x10 for the watchdog make 0x53.
             EXPECT_EQ(s.memoryFlags, 0x53);
             EXPECT_TRUE(s.includeNvm);
             EXPECT_FALSE(s.writeOptionsLast) << "not SC: CheckBoxOpt decides";
         }},
        {"SC writes option data last when NVM is chosen", "SC32F5232JV1G",
         [](SettingsForm& f, ProgramSettings&) {
             f.nvmData.checked = true;
             f.programOptionByte.checked = false;
         },
         [](const ProgramSettings& s) {
             // On SC this flag follows the NVM box, so it is set although the option box is
             // unchecked.
             EXPECT_TRUE(s.writeOptionsLast);
             EXPECT_EQ(s.memoryFlags, 0x03);
         }},
        {"SC ignores CheckBoxOpt", "SC32F5232JV1G",
         [](SettingsForm& f, ProgramSettings&) { f.programOptionByte.checked = true; },
         [](const ProgramSettings& s) {
             EXPECT_FALSE(s.writeOptionsLast);
             // The option box is ignored for writeOptionsLast alone: its bit 0x20 still reaches
             // levelFlags, next to 0x01 for the level.
             EXPECT_EQ(s.levelFlags, 0x21);
         }},
        {"delays truncate to their units", "LKS32MC088C6Tx ",
         [](SettingsForm& f, ProgramSettings&) {
             f.autoDetection.checked = true;
             f.insertDelayMs.value = 1500;
             f.removeDelayMs.value = 2000;
             f.powerUpDelayMs.value = 2000;
             f.powerDownDelayMs.value = 15;
             f.runTimeMs.value = 2000;
         },
         [](const ProgramSettings& s) {
             EXPECT_EQ(s.autoDetect, 0x0F);
             // Steps of 30 ms, rounded down: 1500 ms gives 50, and 2000 ms gives 66 with 20 ms
             // lost.
             EXPECT_EQ(s.insertDelay, 50);
             EXPECT_EQ(s.removeDelay, 66);
             EXPECT_EQ(s.powerUpDelay, 200);
             // Steps of 10 ms, rounded down, so 15 ms becomes 1. The field is one byte: the 2600
             // ms of the next case are 260 steps, which wrap to 4.
             EXPECT_EQ(s.powerDownDelay, 1);
             EXPECT_EQ(s.runShutTime, 200);
         }},
        {"a delay past the byte keeps its low 8 bits", "LKS32MC088C6Tx ",
         [](SettingsForm& f, ProgramSettings&) { f.powerUpDelayMs.value = 2600; },
         [](const ProgramSettings& s) { EXPECT_EQ(s.powerUpDelay, 4); }},
        {"count limit on", "LKS32MC088C6Tx ",
         [](SettingsForm& f, ProgramSettings&) {
             f.countLimitOn.checked = true;
             f.countLimit.value = 999999999;
         },
         [](const ProgramSettings& s) {
             // A switched-on feature is stored as 0x0F, not 1; autoDetect and snEnable use the
             // same value.
             EXPECT_EQ(s.limitEnable, 0x0F);
             EXPECT_EQ(s.limitCount, 999999999u);
         }},
        {"count without the limit", "LKS32MC088C6Tx ",
         [](SettingsForm& f, ProgramSettings&) { f.countLimit.value = 300; },
         [](const ProgramSettings& s) {
             EXPECT_EQ(s.limitEnable, 0x00);
             // The typed 300 is ignored while the limit box is unchecked.
             EXPECT_EQ(s.limitCount, 0xFFFFFFFFu);
         }},
        {"serial number beyond 32 bits keeps its low half", "LKS32MC088C6Tx ",
         [](SettingsForm& f, ProgramSettings&) {
             // 4294967297 is 2^32 + 1, so the low 32 bits are 1. The address shows that $ marks a
             // hexadecimal number just as 0x does.
             CheckSerialNumber(f, "4294967297", "$8000");
             f.serialIncrement.text = "0x10";
         },
         [](const ProgramSettings& s) {
             EXPECT_EQ(s.snEnable, 0x0F);
             EXPECT_EQ(s.snLength, 4);
             EXPECT_EQ(s.snIncrement, 0x10);
             EXPECT_EQ(s.snValue, 1u);
             EXPECT_EQ(s.snAddress, 0x8000u);
         }},
        {"serial numbers off: value 0, address kept, increment read", "LKS32MC088C6Tx ",
         [](SettingsForm& f, ProgramSettings& s) {
             s.snValue = 77;
             s.snAddress = 0x1000;
             // With serial numbers off these two texts are not used: the value becomes 0 instead
             // of 5 or the old 77, and the address keeps 0x1000. The increment is read all the
             // same.
             f.serialStart.text = "5";
             f.serialAddress.text = "6";
             f.serialIncrement.text = "$20";
         },
         [](const ProgramSettings& s) {
             EXPECT_EQ(s.snEnable, 0x00);
             EXPECT_EQ(s.snValue, 0u);
             EXPECT_EQ(s.snAddress, 0x1000u);
             EXPECT_EQ(s.snIncrement, 0x20);
         }},
        {"carried fields stay as a project left them", "LKS32MC088C6Tx ",
         [](SettingsForm&, ProgramSettings& s) {
             // No control stands for these four fields, so a refresh must pass them through. 13
             // differs from the 12 that a reset sets, which would show a refresh that writes the
             // default back.
             s.programmerModelCode = 13;
             s.reservedWord = 0xBEEF;
             s.spareChecksum1 = 0x1111;
             s.spareChecksum2 = 0x2222;
         },
         [](const ProgramSettings& s) {
             EXPECT_EQ(s.programmerModelCode, 13);
             EXPECT_EQ(s.reservedWord, 0xBEEF);
             EXPECT_EQ(s.spareChecksum1, 0x1111);
             EXPECT_EQ(s.spareChecksum2, 0x2222);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the record and the form, so no case sees what the one before it left.
        Choose(c.model);
        c.arrange(form, settings());
        EXPECT_TRUE(Refresh().ok());
        c.expect(settings());
    }
}

TEST_F(SettingsRun, LimitOnWithCountZeroSwitchesTheLimitOff) {
    Choose("LKS32MC088C6Tx ");
    form.countLimitOn.checked = true;
    // Runs the click reaction, which enables the count field; setting checked alone does not. The
    // count itself is left at 0.
    CountLimitClicked(form, settings());
    ASSERT_TRUE(form.countLimit.enabled);

    const SettingsRefresh first = Refresh();
    EXPECT_TRUE(first.ok());
    // The refresh changed the form itself: it unticked the box and disabled the count. The caller
    // learns this from formChanged.
    EXPECT_TRUE(first.formChanged);
    EXPECT_FALSE(form.countLimitOn.checked);
    EXPECT_FALSE(form.countLimit.enabled);
    EXPECT_EQ(settings().limitEnable, 0x00);
    EXPECT_EQ(settings().limitCount, 0u) << "this operation carries the count of 0";

    // The box is now unchecked, so this refresh takes the ordinary path for a limit that is off
    // and stores all ones in place of the 0.
    const SettingsRefresh second = Refresh();
    EXPECT_FALSE(second.formChanged);
    EXPECT_EQ(settings().limitCount, 0xFFFFFFFFu);
}

// The refresh reads the serial texts in the order increment, value, address and stops at the first
// that is not a number. Fields taken before that point keep their new values, so a failed refresh
// leaves the record partly updated.
TEST_F(SettingsRun, ASerialTextThatIsNotANumberNamesItsField) {
    struct Case {
        const char* control;
        bool serialOn;
        const char* gain;
        const char* value;
        const char* address;
        const char* message;
        std::uint16_t snIncrement; // as the refresh leaves them
        std::uint32_t snValue;
    };
    // A wrong increment fails even with serial numbers off, because it is read either way. A
    // trailing space makes a text invalid, and so does a prefix without digits. In the last row
    // the value 0x20 is already stored when the address fails.
    const Case cases[] = {
        {"GainEdit", true, "0xZZ", "1", "2", "序列号增量：\"0xZZ\" 不是数字！", 7, 99},
        {"GainEdit", false, "1G", "1", "2", "序列号增量：\"1G\" 不是数字！", 7, 99},
        {"SNEdit1", true, "0x10", "12 ", "2", "序列号1初值：\"12 \" 不是数字！", 0x10, 99},
        {"AddrEdit", true, "0x10", "0x20", "$", "序列号地址：\"$\" 不是数字！", 0x10, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Choose("LKS32MC088C6Tx ");
        // Marker values that occur in none of the texts, so a field still holding its marker was
        // not written.
        settings().snIncrement = 7;
        settings().snValue = 99;
        settings().snAddress = 0x4444;
        settings().powerUpDelay = 0;
        // With serial numbers off the value and address texts stay as designed, and the increment
        // alone can fail.
        if (c.serialOn) CheckSerialNumber(form, c.value, c.address);
        form.serialIncrement.text = c.gain;
        form.powerUpDelayMs.value = 300;
        form.countLimitOn.checked = true;
        form.countLimit.value = 500;

        const SettingsRefresh result = Refresh();
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.failedControl, c.control);
        EXPECT_EQ(result.message, c.message);
        const std::string expectedText = std::string(c.control) == "GainEdit"  ? c.gain
                                         : std::string(c.control) == "SNEdit1" ? c.value
                                                                               : c.address;
        EXPECT_EQ(result.failedText, expectedText);
        // The message is put together from the caption, the quoted text and a fixed ending, so the
        // separate parts must add up to it.
        EXPECT_EQ(std::string(result.failedCaption) + "\"" + result.failedText + "\" 不是数字！",
                  result.message);
        // Everything before the field was taken; nothing from it on.
        EXPECT_EQ(settings().powerUpDelay, 30);
        // The delays, the count limit and the serial on/off flag come before the texts, so a bad
        // text does not hold them back.
        EXPECT_EQ(settings().limitCount, 500u);
        EXPECT_EQ(settings().snEnable, c.serialOn ? 0x0F : 0x00);
        EXPECT_EQ(settings().snLength, 4);
        EXPECT_EQ(settings().snIncrement, c.snIncrement);
        EXPECT_EQ(settings().snValue, c.snValue);
        // The address is read last, so its marker survives in every row.
        EXPECT_EQ(settings().snAddress, 0x4444u);
    }
}

// Saves a form into a record, shows that record on a fresh form and refreshes again: the second
// record must equal the first. The controls are set away from their defaults where possible, so
// one that ShowSettings forgets changes the result.
TEST_F(SettingsRun, ShowSettingsRoundTripsARefreshedRecord) {
    for (bool decimal : {false, true}) {
        SCOPED_TRACE(decimal ? "decimal display" : "hexadecimal display");
        Choose("LKS32MC088C6Tx ");
        form.serialBigEndian.checked = false;
        form.interfaceLevel = 1;
        form.programOptionByte.checked = true;
        form.stopWhenNotBlank.checked = true;
        form.readOutProtection.checked = true;
        form.nvmData.checked = true;
        form.watchdog.checked = true;
        form.powerOffWhenDone.checked = false;
        form.runWhenDone.checked = true;
        form.runThenShut.checked = true;
        form.powerUpDelayMs.value = 2000;
        form.powerDownDelayMs.value = 10;
        form.runTimeMs.value = 1230;
        form.autoDetection.checked = true;
        form.insertDelayMs.value = 500; // travels as 16: shown again as 480
        // Stored as 66 steps of 30 ms and shown again as 1980. A second refresh gives 66 once
        // more, so the rounding costs nothing further.
        form.removeDelayMs.value = 2000;
        form.countLimitOn.checked = true;
        form.countLimit.value = 1200;
        // 305419896 is 0x12345678; the decimal flag decides which of the two is shown, whichever
        // way it was typed.
        CheckSerialNumber(form, "305419896", "0x0800FFF0");
        form.serialIncrement.text = "0x0102";
        ASSERT_TRUE(Refresh().ok());
        const ProgramSettings saved = settings();

        // Loaded into a window that still shows its design state.
        SettingsForm shown;
        shown.resetSignal = 2; // the reset item is not restored: it keeps its item
        ShowSettings(saved, decimal, shown);
        EXPECT_EQ(shown.insertDelayMs.value, 480);
        EXPECT_EQ(shown.removeDelayMs.value, 1980);
        EXPECT_EQ(shown.powerUpDelayMs.value, 2000);
        EXPECT_EQ(shown.runTimeMs.value, 1230);
        EXPECT_EQ(shown.resetSignal, 2);
        EXPECT_EQ(shown.serialStart.text, decimal ? "305419896" : "0x12345678");
        // The address is shown in hexadecimal in both display modes, with eight lower-case digits.
        EXPECT_EQ(shown.serialAddress.text, "0x0800fff0");
        // The leading zero is dropped: the increment is padded to two digits, not four.
        EXPECT_EQ(shown.serialIncrement.text, "0x102");
        EXPECT_TRUE(shown.countLimit.enabled && shown.insertDelayMs.enabled &&
                    shown.serialStart.enabled)
            << "the click reactions ran";

        // ShowSettings left the item at 2, so it is set by hand to the item the first form had;
        // otherwise signalFlags would differ.
        shown.resetSignal = 0;
        // Starts as a copy of the saved record, so fields without a control match from the outset
        // and the comparison rests on those the refresh rewrites.
        ProgramSettings reloaded = saved;
        ASSERT_TRUE(RefreshSettings(shown, chips::ChipFamily::LKS, reloaded).ok());
        EXPECT_EQ(reloaded, saved);
    }
}

TEST(ShowSettings, CountLimitAndDetectionFollowTheRecord) {
    struct Case {
        std::uint8_t limitEnable;
        std::uint32_t limitCount;
        bool checked;
        std::int32_t shownCount;
    };
    // The count alone decides: all ones or 0 shows the limit as off even with limitEnable at 0x0F,
    // and 300 shows it as on with limitEnable at 0x00. A count above 999999999 is shown as that
    // maximum.
    for (const Case& c : {Case{0x0F, 0xFFFFFFFF, false, 0}, Case{0x0F, 0, false, 0},
                          Case{0x00, 300, true, 300}, Case{0x0F, 4000000000u, true, 999999999}}) {
        SCOPED_TRACE(c.limitCount);
        ProgramSettings settings;
        settings.limitEnable = c.limitEnable;
        settings.limitCount = c.limitCount;
        SettingsForm form;
        // The box, the count and its enabled state start out opposite to what is expected, so each
        // has to be written by ShowSettings.
        form.countLimitOn.checked = !c.checked;
        form.countLimit = {77, !c.checked};
        ShowSettings(settings, false, form);
        EXPECT_EQ(form.countLimitOn.checked, c.checked);
        EXPECT_EQ(form.countLimit.enabled, c.checked);
        EXPECT_EQ(form.countLimit.value, c.shownCount);
    }

    ProgramSettings detection;
    SettingsForm form; // at design the times are enabled with the box unchecked
    ShowSettings(detection, false, form);
    EXPECT_FALSE(form.insertDelayMs.enabled);
    EXPECT_FALSE(form.removeDelayMs.enabled);
    detection.autoDetect = 0x0F;
    // The same form is used again, so the two times that were just disabled have to be enabled by
    // this call.
    ShowSettings(detection, false, form);
    EXPECT_TRUE(form.autoDetection.checked);
    EXPECT_TRUE(form.insertDelayMs.enabled && form.removeDelayMs.enabled);
}

TEST(ShowSettings, SerialNumbersOffShowTheDesignTexts) {
    ProgramSettings settings;
    settings.snEnable = 0;
    settings.snValue = 5;
    // Neither this address nor the value 5 may appear on the form while serial numbers are off.
    settings.snAddress = 0x00FFFFFF;
    settings.snIncrement = 3;
    // Contains 0x20, the big-endian bit, so the box below must come up checked.
    settings.modeFlags = 0x60;
    SettingsForm form;
    form.serialNumbersOn.checked = true;
    form.serialStart = {"123", true};
    ShowSettings(settings, true, form);
    EXPECT_FALSE(form.serialNumbersOn.checked);
    EXPECT_FALSE(form.serialStart.enabled);
    // A fixed text, which stays hexadecimal even though decimal display is asked for.
    EXPECT_EQ(form.serialStart.text, "0x00000000");
    EXPECT_EQ(form.serialAddress.text, "0x0000FFF0");
    // The increment comes from the record even now, padded to two digits.
    EXPECT_EQ(form.serialIncrement.text, "0x03");
    EXPECT_TRUE(form.serialBigEndian.checked);
    // Follows the second argument of ShowSettings; the record itself is not asked for the display
    // mode.
    EXPECT_TRUE(form.serialDecimal.checked);
}
