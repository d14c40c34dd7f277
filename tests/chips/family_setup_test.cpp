/*
 * Drives the chip choice the way the main window does and checks what it leaves behind: chip
 * values, option bytes, model field, size label and control changes. A choice goes through the
 * dialog object, which writes the chip on confirmation, and then through the display of the name,
 * which runs the family setup when the text changes. Chip, buffer and texts persist from one
 * choice to the next, so the tests can tell what a family sets from what it keeps.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "chips/chip_selection.h"
#include "chips/family_setup.h"

using namespace korvel::chips;

namespace korvel::chips {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// ControlChange. Fields without a value are left out, which keeps "not touched" apart from "set to
// false" in a failure message.
void PrintTo(const ControlChange& c, std::ostream* os) {
    auto opt = [os](const char* name, const auto& value) {
        if (value) *os << name << "=" << *value << " ";
    };
    *os << "{ ";
    opt("visible", c.visible);
    opt("enabled", c.enabled);
    opt("checked", c.checked);
    opt("item", c.itemIndex);
    opt("caption", c.caption);
    *os << "}";
}
} // namespace korvel::chips

namespace {

// The main window's chip state as the chip button drives it.
struct WindowChips {
    // The model field starts with the placeholder text, not an empty string; that difference makes
    // even the display of an empty name count as a change.
    WindowChips() {
        const ChipStartupState reset = ResetChipState();
        chip = reset.chip;
        modelField = reset.modelFieldText;
    }

    // DevButtonClick: dialog shown, entry picked, OK or No, then the name shown.
    std::optional<ModelFieldChange> Choose(ChipFamily family, int index, bool ok = true) {
        ChipSelection dialog(chip);
        dialog.SelectFamily(family);
        dialog.SelectIndex(index);
        if (ok) {
            EXPECT_TRUE(dialog.Confirm(chip));
        }
        // The name is shown after a refusal too. No value in the result means the field already
        // held this text; otherwise the field takes the new text and, once a chip is selected, the
        // family setup runs.
        auto change = ShowModelName(chip, options, modelField);
        sizeLabel = FlashSizeLabel(chip);
        return change;
    }

    CurrentChip chip;
    OptionByteBuffer options{};
    std::string modelField;
    std::string sizeLabel;
};

struct ChipFlow : ::testing::Test, WindowChips {};

ControlChange Vis(bool v) {
    return {.visible = v};
}
ControlChange Chk(bool v) {
    return {.checked = v};
}

std::vector<std::pair<std::string, ControlChange>> Listed(const ChipControlChanges& c) {
    std::vector<std::pair<std::string, ControlChange>> out;
    c.ForEach([&](std::string_view name, const ControlChange& ch) {
        out.emplace_back(std::string(name), ch);
    });
    return out;
}

// The size check is fatal because the loop indexes both lists with one counter. Comparing entry by
// entry lets the message name the control that differs.
void ExpectControls(const ChipControlChanges& actual, const ChipControlChanges& expected) {
    const auto a = Listed(actual);
    const auto e = Listed(expected);
    ASSERT_EQ(a.size(), e.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].second, e[i].second) << a[i].first;
}

// What one model should leave behind when chosen from the startup state. Address ends are
// inclusive: 32 pages of 1024 bytes from 0x08000000 end at 0x08007FFF.
struct FamilyCase {
    ChipFamily family;
    int index;
    std::string_view name;
    std::uint16_t pageSize, pageCount;
    std::uint32_t flashStart, flashEnd, nvmStart, nvmEnd;
    std::uint16_t nvmSize;
    std::uint32_t optionAreaStart, optionAreaEnd; // from the fresh state (0) when kept
    std::uint8_t optionDataLength;
    std::array<std::uint8_t, 6> settingsBytes; // chip-block bytes 32-37
    std::uint8_t optionFill;                   // 0x00 when kept (fresh buffer), else 0xFF
    bool wrpComplementsZero;
    std::string_view label;
    ChipControlChanges controls;
};

ChipControlChanges LksControls() {
    ChipControlChanges c;
    c.optionByteButton = Vis(false);
    c.nvmData = {.visible = true, .checked = false, .caption = "擦写数据区"};
    c.watchdog = Vis(false);
    c.readOutProtection = {.visible = true, .checked = false};
    c.loadConfigButton = Vis(false);
    c.programOptionByte = Chk(false);
    c.interfaceLevel = {.itemIndex = 0};
    c.loadNvmMenuItem = Vis(true);
    c.saveNvmMenuItem = Vis(true);
    c.readOptionsMenuItem = Vis(false);
    c.writeOptionsMenuItem = Vis(false);
    return c;
}

// The watchdog box is the one difference between the variants. For A3 it is hidden and also
// unticked, because hiding alone would keep a tick from the previous chip; otherwise it is shown
// and its tick left alone.
ChipControlChanges CptControls(bool a3) {
    ChipControlChanges c;
    c.optionByteButton = Vis(true);
    c.nvmData = {.visible = false, .checked = false, .caption = "擦写数据区"};
    c.watchdog = a3 ? ControlChange{.visible = false, .checked = false} : Vis(true);
    c.readOutProtection = {.visible = false, .checked = false};
    c.loadConfigButton = Vis(false);
    c.programOptionByte = Chk(true);
    c.interfaceLevel = {.itemIndex = 1};
    c.loadNvmMenuItem = Vis(false);
    c.saveNvmMenuItem = Vis(false);
    c.readOptionsMenuItem = Vis(true);
    c.writeOptionsMenuItem = Vis(true);
    return c;
}

// The two option menu items show what the family before FG left: visible after CPT, hidden after
// LKS.
ChipControlChanges FgControls() {
    ChipControlChanges c;
    c.optionByteButton = Vis(false);
    c.nvmData = {.visible = false, .checked = false, .caption = "擦写数据区"};
    c.watchdog = Vis(false);
    c.readOutProtection = {.visible = true, .checked = false};
    c.loadConfigButton = Vis(false);
    c.programOptionByte = Chk(true);
    c.interfaceLevel = {.itemIndex = 0};
    c.loadNvmMenuItem = Vis(false);
    c.saveNvmMenuItem = Vis(false);
    return c; // the read and write menu items stay as they are
}

// SC reuses the option byte menu items for NVM by giving them new captions. The program box is
// hidden and unticked together, so a tick set by CPT or FG does not stay on out of sight.
ChipControlChanges ScControls() {
    ChipControlChanges c;
    c.optionByteButton = Vis(false);
    c.nvmData = {.visible = true, .checked = false, .caption = "擦写NVM数据"};
    c.watchdog = {.visible = false, .checked = false};
    c.readOutProtection = {.visible = false, .checked = false};
    c.loadConfigButton = Vis(true);
    c.programOptionByte = {.visible = false, .checked = false};
    c.interfaceLevel = {.itemIndex = 1};
    c.writeOptionsButton = {.caption = "写NVM Data"};
    c.loadNvmMenuItem = Vis(true);
    c.saveNvmMenuItem = Vis(true);
    c.readOptionsMenuItem = {.visible = true, .caption = "Read &NVM Byte"};
    c.writeOptionsMenuItem = {.visible = true, .caption = "&Write NVM Byte"};
    return c;
}

// CPT model 5 is here because its name ends in A3 without being the A3 variant. FG checks the page
// arithmetic with another page size: 256 pages of 256 bytes are 0x10000, so flash ends at
// 0x0800FFFF. CPT and FG have an NVM address range but an NVM size of 0, and the label goes by the
// size: "EEP=0B".
std::vector<FamilyCase> FamilyCases() {
    // clang-format off
    return {
        {ChipFamily::LKS, 0, "LKS32MC088C6Tx ", 1024, 32, 0x0, 0x7FFF, 0x000, 0x3FF, 1024, 0, 0,
         0, {0x00, 0, 0, 0x42, 0x00, 0x00}, 0x00, false, "32K,EEP=1024B", LksControls()},
        {ChipFamily::LKS, 21, "LKS32MC089R8Qx ", 1024, 64, 0x0, 0xFFFF, 0x000, 0x3FF, 1024, 0, 0,
         0, {0x00, 0, 0, 0x42, 0x00, 0x00}, 0x00, false, "64K,EEP=1024B", LksControls()},
        {ChipFamily::CPT, 0, "CPT2816QN24-A1", 1024, 32, 0x08000000, 0x08007FFF, 0x08010000,
         0x080103FF, 0, 0x08010000, 0x080103FF, 32, {0x00, 0, 0, 0x00, 0x00, 0x01}, 0xFF, true,
         "32K,EEP=0B", CptControls(false)},
        {ChipFamily::CPT, 5, "CPT2816SP16-A3", 1024, 32, 0x08000000, 0x08007FFF, 0x08010000,
         0x080103FF, 0, 0x08010000, 0x080103FF, 32, {0x00, 0, 0, 0x00, 0x00, 0x01}, 0xFF, true,
         "32K,EEP=0B", CptControls(false)},
        {ChipFamily::CPT, 6, "CPT2816Cxx-A3", 1024, 32, 0x08000000, 0x08007FFF, 0x08010000,
         0x080103FF, 0, 0x08010000, 0x080103FF, 32, {0x00, 0, 0, 0x00, 0x00, 0x01}, 0xFF, true,
         "32K,EEP=0B", CptControls(true)},
        {ChipFamily::FG, 1, "FG8590Q48xx", 256, 256, 0x08000000, 0x0800FFFF, 0x08010000,
         0x080100FF, 0, 0, 0, 0, {0x0C, 0, 0, 0x00, 0x00, 0x00}, 0xFF, true, "64K,EEP=0B",
         FgControls()},
        {ChipFamily::SC, 5, "SC32F52128LF1G", 1024, 128, 0x0, 0x1FFFF, 0x000, 0x1FF, 512, 0x00,
         0xFF, 0, {0x08, 0, 0, 0x00, 0x00, 0x00}, 0xFF, false, "128K,EEP=512B", ScControls()},
        {ChipFamily::SC, 0, "SC32F5232JV1G", 1024, 32, 0x0, 0x7FFF, 0x000, 0x1FF, 512, 0x00, 0xFF,
         0, {0x08, 0, 0, 0x00, 0x00, 0x00}, 0xFF, false, "32K,EEP=512B", ScControls()},
    };
    // clang-format on
}

} // namespace

TEST(FamilySetup, FirstChoiceOfEachFamilySetsValuesOptionsAndControls) {
    for (const FamilyCase& fc : FamilyCases()) {
        SCOPED_TRACE(std::string(fc.name));
        WindowChips fresh; // each case from the state of a freshly shown window
        const auto change = fresh.Choose(fc.family, fc.index);
        const CurrentChip& c = fresh.chip;

        ASSERT_TRUE(change);
        EXPECT_TRUE(change->ran);
        EXPECT_EQ(change->messageLine, "Chip \"" + std::string(fc.name) + "\" has been selected!");
        EXPECT_EQ(fresh.modelField, fc.name);
        EXPECT_EQ(fresh.sizeLabel, fc.label);

        EXPECT_TRUE(c.chipSelected);
        EXPECT_EQ(c.name, fc.name);
        EXPECT_EQ(c.family, fc.family);
        EXPECT_EQ(c.modelIndex, fc.index);
        EXPECT_EQ(c.pageSize, fc.pageSize);
        EXPECT_EQ(c.pageCount, fc.pageCount);
        EXPECT_EQ(c.flashStart, fc.flashStart);
        EXPECT_EQ(c.flashEnd, fc.flashEnd);
        EXPECT_EQ(c.nvmStart, fc.nvmStart);
        EXPECT_EQ(c.nvmEnd, fc.nvmEnd);
        EXPECT_EQ(c.nvmSize, fc.nvmSize);
        EXPECT_EQ(c.optionAreaStart, fc.optionAreaStart);
        EXPECT_EQ(c.optionAreaEnd, fc.optionAreaEnd);
        EXPECT_EQ(c.optionDataLength, fc.optionDataLength);
        EXPECT_EQ(SeededSettingsBytes(c), fc.settingsBytes);
        EXPECT_EQ(c.a3Variant, fc.name == "CPT2816Cxx-A3");

        // Bytes 10, 11, 14 and 15 hold the complements of the write protection bytes 8, 9, 12 and
        // 13. CPT and FG fill with 0xFF and must therefore leave 0x00 in those four; SC leaves
        // 0xFF there too, and under LKS the fresh buffer stays 0x00. Bytes from kOptionBytesSent
        // on are expected untouched.
        for (std::size_t i = 0; i < kOptionBufferSize; ++i) {
            const bool wrpComplement = i == 10 || i == 11 || i == 14 || i == 15;
            std::uint8_t expected = i < kOptionBytesSent ? fc.optionFill : 0x00;
            if (wrpComplement && fc.wrpComplementsZero) expected = 0x00;
            ASSERT_EQ(fresh.options[i], expected) << "option byte " << i;
        }
        ExpectControls(change->controls, fc.controls);
    }
}

// CPT comes first to fill the fields that LKS does not set, so that keeping them can be told from
// resetting them to 0. The order of the choices matters, since each step is checked against what
// the one before left.
TEST_F(ChipFlow, KeptFieldsSurviveAFamilyChange) {
    Choose(ChipFamily::CPT, 0);
    options[20] = 0x5A; // as an object file might have left it
    const auto change = Choose(ChipFamily::LKS, 2);
    ASSERT_TRUE(change && change->ran);
    EXPECT_EQ(chip.optionAreaStart, 0x08010000u) << "LKS keeps the option area";
    EXPECT_EQ(chip.optionAreaEnd, 0x080103FFu);
    EXPECT_EQ(chip.optionDataLength, 32);
    EXPECT_EQ(options[0], 0xFF) << "LKS keeps the option bytes";
    EXPECT_EQ(options[10], 0x00);
    EXPECT_EQ(options[20], 0x5A);
    EXPECT_EQ(chip.familyCode, 0x00);
    EXPECT_EQ(chip.flashEnd, 0xFFFFu);

    Choose(ChipFamily::SC, 0);
    EXPECT_EQ(options[10], 0xFF) << "SC fills all 128 bytes, complements included";
    EXPECT_EQ(options[20], 0xFF);
    EXPECT_EQ(chip.optionDataLength, 0);
    Choose(ChipFamily::FG, 0);
    EXPECT_EQ(chip.nvmSize, 0) << "FG keeps nvmSize, which its confirmation set to 0";
    EXPECT_EQ(chip.optionAreaEnd, 0xFFu) << "FG keeps the SC option area";
}

// The LKS choice makes the box visible. CPT must then answer with an explicit false; an unset
// value would mean no change and leave the box on screen.
TEST_F(ChipFlow, NvmBoxIsHiddenAgainWhenTheNextModelHasNoNvm) {
    Choose(ChipFamily::LKS, 0);
    const auto change = Choose(ChipFamily::CPT, 1);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->controls.nvmData.visible, false);
}

// The setup depends on the field's text changing, not on the confirmation. Confirming the same
// model twice therefore leaves byte 0 at the edited 0x12, where a second SC setup would refill it
// with 0xFF.
TEST_F(ChipFlow, ConfirmingTheShownModelAgainDoesNotRunTheHandler) {
    ASSERT_TRUE(Choose(ChipFamily::SC, 3));
    const CurrentChip before = chip;
    const OptionByteBuffer optionsBefore = options;
    options[0] = 0x12; // edited after the selection
    EXPECT_FALSE(Choose(ChipFamily::SC, 3)) << "same text: no change handler, data stay loaded";
    EXPECT_EQ(chip.name, before.name);
    EXPECT_EQ(chip.flashEnd, before.flashEnd);
    EXPECT_EQ(options[0], 0x12);
    EXPECT_EQ(sizeLabel, "32K,EEP=512B");
    options = optionsBefore;

    const auto other = Choose(ChipFamily::SC, 4);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->ran) << "another model: the caller drops the loaded data";
}

// Going from the placeholder to the empty name is a change to report, but the setup does nothing
// while no chip is selected. The label comes from the startup values, 128 KB of flash and no NVM.
TEST_F(ChipFlow, NoBeforeAnyModelShowsTheEmptyName) {
    const auto change = Choose(ChipFamily::LKS, 3, /*ok=*/false);
    ASSERT_TRUE(change) << "the placeholder differs from the empty name";
    EXPECT_FALSE(change->ran);
    EXPECT_EQ(change->controls, ChipControlChanges{});
    EXPECT_TRUE(change->messageLine.empty());
    EXPECT_EQ(modelField, "");
    EXPECT_FALSE(chip.chipSelected);
    EXPECT_EQ(sizeLabel, "128K,EEP=0B");
}

// Clicks in the dialog leave the chip alone until Confirm, so a refusal needs no undo and the
// label still shows the values of LKS model 4.
TEST_F(ChipFlow, NoAfterAFamilyClickLeavesTheChipAsItWas) {
    Choose(ChipFamily::LKS, 4);
    const CurrentChip before = chip;
    EXPECT_FALSE(Choose(ChipFamily::SC, 0, /*ok=*/false));
    EXPECT_EQ(chip.family, before.family);
    EXPECT_EQ(chip.familyCode, before.familyCode);
    EXPECT_EQ(chip.name, before.name);
    EXPECT_EQ(sizeLabel, "32K,EEP=1024B");
}

TEST(ChipSelection, ShowsTheChipsFamilyWithTheFirstEntrySelected) {
    CurrentChip chip;
    chip.family = ChipFamily::FG;
    chip.modelIndex = 1; // the previous choice is not preselected
    ChipSelection dialog(chip);
    EXPECT_EQ(dialog.family(), ChipFamily::FG);
    ASSERT_EQ(dialog.items().size(), 2u);
    EXPECT_EQ(dialog.items()[0], "FG8190F48xx ");
    EXPECT_EQ(dialog.selectedIndex(), 0);

    dialog.SelectFamily(ChipFamily::CPT);
    EXPECT_EQ(dialog.items().size(), 7u);
    EXPECT_EQ(dialog.selectedIndex(), 0);
    // Seven entries have indexes 0 to 6, so 7 clears the selection to -1 instead of falling back
    // to the last entry.
    dialog.SelectIndex(7);
    EXPECT_EQ(dialog.selectedIndex(), -1);
    EXPECT_FALSE(dialog.Confirm(chip)) << "nothing selected, nothing assigned";
    EXPECT_FALSE(chip.chipSelected);
}

// The startup state is not a finished choice: the family is CPT, but the family code is 0 and not
// the 0x40 the catalogue gives CPT, and the name is empty. The sizes still agree, as 128 pages of
// 1024 bytes make 128 KB.
TEST(ChipStartup, ResetState) {
    const ChipStartupState s = ResetChipState();
    EXPECT_FALSE(s.chip.chipSelected);
    EXPECT_EQ(s.chip.flashSizeKB, 128);
    EXPECT_EQ(s.chip.pageSize, 1024);
    EXPECT_EQ(s.chip.pageCount, 128);
    EXPECT_EQ(s.chip.family, ChipFamily::CPT);
    EXPECT_EQ(s.chip.familyCode, 0);
    EXPECT_EQ(s.chip.modelIndex, 0);
    EXPECT_EQ(s.chip.nvmSize, 0);
    EXPECT_EQ(s.chip.name, "");
    EXPECT_EQ(s.programmerModelCode, 12);
    EXPECT_EQ(s.settingsBytes, (std::array<std::uint8_t, 6>{}));
    EXPECT_EQ(s.snAddress, 0x00FFFFFFu);
    EXPECT_EQ(s.modelFieldText, "请选择目标MCU的型号...");
    EXPECT_EQ(s.windowCaption, "Korvel200CPT Programmer Wizard");
    ChipControlChanges controls;
    controls.loadConfigButton = Vis(true);
    ExpectControls(s.controls, controls);

    // Setting the placeholder runs the change handler, which does nothing yet.
    CurrentChip chip = s.chip;
    OptionByteBuffer options{};
    EXPECT_FALSE(MCUNameEditChange(chip, options).ran);
    EXPECT_EQ(options, OptionByteBuffer{});
    EXPECT_EQ(FlashSizeLabel(chip), "128K,EEP=0B");
}

// The captions differ just in the family's letters, and the CPT one must equal the startup caption
// checked above.
TEST(ChipStartup, WindowCaptionPerFamily) {
    EXPECT_EQ(WindowCaptionFor(ChipFamily::LKS), "Korvel200LKS Programmer Wizard");
    EXPECT_EQ(WindowCaptionFor(ChipFamily::CPT), "Korvel200CPT Programmer Wizard");
    EXPECT_EQ(WindowCaptionFor(ChipFamily::FG), "Korvel200FG Programmer Wizard");
    EXPECT_EQ(WindowCaptionFor(ChipFamily::SC), "Korvel200SC Programmer Wizard");
}
