/*
 * Turns a chosen model into memory geometry, settings seeds, initial option bytes and control
 * changes. ShowModelName compares the model field with the chip's name and, when they differ, runs
 * MCUNameEditChange. That sets the controls common to all models, calls ApplyFamilySetup for the
 * family's part and merges the result on top. The chip must already hold its name, family and
 * flash size, since the geometry is worked out from them. No widget is touched here; callers
 * receive the changes as data.
 */
#include "chips/family_setup.h"

#include <algorithm>
#include <cstdio>

#include "link/protocol.h"

namespace korvel::chips {
namespace {

enum class OptionFill {
    Keep,
    AllOnes,             // bytes 0-127 = 0xFF
    AllOnesWrpConsistent // as above, then the write-protection complements 0x00
};

// Both ends are inclusive: 0x000 to 0x3FF spans 1024 bytes.
struct Range {
    std::uint32_t start;
    std::uint32_t end;
};

// An empty optional keeps the chip's value.
struct FamilyValues {
    std::uint16_t pageSize;
    std::uint32_t flashStart;
    Range nvm;
    std::optional<std::uint16_t> nvmSize;
    std::optional<Range> optionArea;
    std::optional<std::uint8_t> optionDataLength;
    std::array<std::uint8_t, 4> settingsSeeds; // bytes 32, 35, 36, 37
    OptionFill optionFill;
};

// Indexed by the ChipFamily value, so the rows must keep the enum's order.
constexpr std::array<FamilyValues, kChipFamilyCount> kFamilyValues = {{
    {.pageSize = 1024, // LKS
     .flashStart = 0x00000000,
     .nvm = {0x000, 0x3FF},
     .nvmSize = std::nullopt,
     .optionArea = std::nullopt,
     .optionDataLength = std::nullopt,
     .settingsSeeds = {0x00, 0x42, 0x00, 0x00},
     .optionFill = OptionFill::Keep},
    {.pageSize = 1024, // CPT
     .flashStart = 0x08000000,
     .nvm = {0x08010000, 0x080103FF},
     .nvmSize = std::nullopt,
     .optionArea = Range{0x08010000, 0x080103FF},
     .optionDataLength = 32,
     .settingsSeeds = {0x00, 0x00, 0x00, 0x01},
     .optionFill = OptionFill::AllOnesWrpConsistent},
    {.pageSize = 256, // FG
     .flashStart = 0x08000000,
     .nvm = {0x08010000, 0x080100FF},
     .nvmSize = std::nullopt,
     .optionArea = std::nullopt,
     .optionDataLength = std::nullopt,
     .settingsSeeds = {0x0C, 0x00, 0x00, 0x00},
     .optionFill = OptionFill::AllOnesWrpConsistent},
    {.pageSize = 1024, // SC
     .flashStart = 0x00000000,
     .nvm = {0x000, 0x1FF},
     .nvmSize = 512,
     .optionArea = Range{0x00, 0xFF},
     .optionDataLength = 0,
     .settingsSeeds = {0x08, 0x00, 0x00, 0x00},
     .optionFill = OptionFill::AllOnes},
}};

constexpr std::array<std::string_view, kChipFamilyCount> kWindowCaptions = {
    "Korvel200LKS Programmer Wizard", "Korvel200CPT Programmer Wizard",
    "Korvel200FG Programmer Wizard", "Korvel200SC Programmer Wizard"};

// This helper and the three after it set one property and leave the others empty, so a merge or
// the window does not alter them.
ControlChange Shown(bool visible) {
    return {.visible = visible};
}
ControlChange Checked(bool checked) {
    return {.checked = checked};
}
ControlChange Item(int index) {
    return {.itemIndex = index};
}
ControlChange Caption(std::string_view text) {
    return {.caption = std::string(text)};
}

ChipControlChanges FamilyControls(const CurrentChip& chip) {
    ChipControlChanges c;
    switch (chip.family) {
    case ChipFamily::LKS:
        c.interfaceLevel = Item(0);
        c.programOptionByte = Checked(false);
        c.loadNvmMenuItem = Shown(true);
        c.saveNvmMenuItem = Shown(true);
        c.readOptionsMenuItem = Shown(false);
        c.writeOptionsMenuItem = Shown(false);
        break;
    case ChipFamily::CPT:
        c.interfaceLevel = Item(1);
        c.programOptionByte = Checked(true);
        c.watchdog = Shown(!chip.a3Variant);
        // Unchecked as well as hidden, so a tick made for an earlier model does not stay on in a
        // box the user can no longer see. The SC case does the same for its two hidden boxes.
        if (chip.a3Variant) c.watchdog.checked = false;
        c.loadNvmMenuItem = Shown(false);
        c.saveNvmMenuItem = Shown(false);
        c.readOptionsMenuItem = Shown(true);
        c.writeOptionsMenuItem = Shown(true);
        break;
    case ChipFamily::FG:
        c.interfaceLevel = Item(0);
        c.programOptionByte = Checked(true);
        c.readOutProtection = Shown(true);
        c.loadNvmMenuItem = Shown(false);
        c.saveNvmMenuItem = Shown(false);
        break;
    case ChipFamily::SC:
        c.interfaceLevel = Item(1);
        c.programOptionByte = {.visible = false, .checked = false};
        c.watchdog = {.visible = false, .checked = false};
        c.loadConfigButton = Shown(true);
        c.nvmData = Caption("擦写NVM数据");
        c.writeOptionsButton = Caption("写NVM Data");
        c.loadNvmMenuItem = Shown(true);
        c.saveNvmMenuItem = Shown(true);
        c.readOptionsMenuItem = {.visible = true, .caption = "Read &NVM Byte"};
        c.writeOptionsMenuItem = {.visible = true, .caption = "&Write NVM Byte"};
        break;
    }
    return c;
}

void FillOptions(OptionByteBuffer& options, OptionFill fill) {
    if (fill == OptionFill::Keep) return;
    std::fill_n(options.begin(), kOptionBytesSent, std::uint8_t{0xFF});
    if (fill == OptionFill::AllOnesWrpConsistent) {
        // Runs after the fill, so 0x00 is what remains at the complement positions.
        for (const auto& pair : kWrpPairs)
            options[pair.complement] = 0x00;
    }
}

} // namespace

FamilySetup ApplyFamilySetup(const CurrentChip& chip, const OptionByteBuffer& options) {
    FamilySetup setup{chip, options, {}};
    const auto familyIndex = static_cast<std::size_t>(chip.family);
    if (familyIndex >= kFamilyValues.size()) return setup; // no family: nothing to derive
    const FamilyValues& v = kFamilyValues[familyIndex];
    CurrentChip& c = setup.chip;

    // Must precede FamilyControls, which reads a3Variant to decide whether the watchdog box is
    // shown.
    if (c.family == ChipFamily::CPT) c.a3Variant = IsA3Variant(c.name);
    // Widened to 32 bits because 128 KiB is 131072 bytes, more than a 16-bit value holds.
    const std::uint32_t flashBytes = std::uint32_t{c.flashSizeKB} * 1024;
    c.pageSize = v.pageSize;
    // A 64 KiB FG chip gives 65536 / 256 = 256 pages, one more than a byte could count.
    c.pageCount = static_cast<std::uint16_t>(flashBytes / v.pageSize);
    c.flashStart = v.flashStart;
    // The last byte's address, not one past it: a 32 KiB CPT chip ends at 0x08000000 + 0x8000 - 1
    // = 0x08007FFF.
    c.flashEnd = v.flashStart + flashBytes - 1;
    c.nvmStart = v.nvm.start;
    c.nvmEnd = v.nvm.end;
    if (v.nvmSize) c.nvmSize = *v.nvmSize;
    if (v.optionArea) {
        c.optionAreaStart = v.optionArea->start;
        c.optionAreaEnd = v.optionArea->end;
    }
    if (v.optionDataLength) c.optionDataLength = *v.optionDataLength;
    c.settingsSeeds = v.settingsSeeds;
    FillOptions(setup.options, v.optionFill);
    setup.controls = FamilyControls(c);
    return setup;
}

std::array<std::uint8_t, 6> SeededSettingsBytes(const ChipModel& chip) {
    const auto& s = chip.settingsSeeds;
    // Array index is the block position minus 32, so the seeds for 32, 35, 36 and 37 land at 0, 3,
    // 4 and 5. LKS yields 00 00 00 42 00 00.
    return {s[0], 0x00, 0x00, s[1], s[2], s[3]};
}

ModelFieldChange MCUNameEditChange(CurrentChip& chip, OptionByteBuffer& options) {
    ModelFieldChange change;
    if (!chip.chipSelected) return change; // the start-up placeholder
    change.ran = true;

    ChipControlChanges& c = change.controls;
    // These settings are the starting point for every family; whatever the family sets itself
    // replaces them in the merge below.
    c.optionByteButton = Shown(chip.family == ChipFamily::CPT);
    c.nvmData = {.checked = false, .caption = std::string(kChkBoxNvmCaption)};
    c.watchdog = Shown(false);
    c.readOutProtection = {.visible = chip.family == ChipFamily::LKS, .checked = false};
    c.loadConfigButton = Shown(false);

    change.messageLine = "Chip \"" + chip.name + "\" has been selected!";

    FamilySetup setup = ApplyFamilySetup(chip, options);
    // Chip and options are overwritten with the derived copies, so option bytes edited for the
    // previous model are lost unless the family's fill is Keep, as for LKS.
    chip = setup.chip;
    options = setup.options;
    // The family's changes win property by property. For FG, read-out protection was hidden and
    // unchecked above; the merge makes it visible and leaves it unchecked.
    c.MergeFrom(setup.controls);

    // Shown only for a chip with a data area; hidden again otherwise so a
    // choice made for the previous model cannot stay reachable.
    c.nvmData.visible = chip.nvmSize != 0;
    return change;
}

std::optional<ModelFieldChange> ShowModelName(CurrentChip& chip, OptionByteBuffer& options,
                                              std::string& modelFieldText) {
    // Choosing the model already shown stops here, so its option bytes are not filled again. The
    // start-up placeholder equals no catalogue name, so the first model chosen gets past this
    // test.
    if (modelFieldText == chip.name) return std::nullopt;
    modelFieldText = chip.name;
    return MCUNameEditChange(chip, options);
}

std::string FlashSizeLabel(const ChipModel& chip) {
    char text[32];
    // The longest result, "65535K,EEP=65535B", takes 17 characters and its terminator, well within
    // the buffer. A 64 KiB LKS model gives "64K,EEP=1024B".
    std::snprintf(text, sizeof text, "%uK,EEP=%uB", unsigned{chip.flashSizeKB},
                  unsigned{chip.nvmSize});
    return text;
}

std::string_view WindowCaptionFor(ChipFamily family) {
    const auto index = static_cast<std::size_t>(family);
    return index < kWindowCaptions.size() ? kWindowCaptions[index] : std::string_view{};
}

ChipStartupState ResetChipState(ChipFamily family) {
    ChipStartupState state;
    // While this is false MCUNameEditChange returns at once, so the placeholder text triggers no
    // family set-up.
    state.chip.chipSelected = false;
    state.chip.flashSizeKB = 128;
    state.chip.pageSize = 1024;
    // Agrees with the two values above: 128 KiB in pages of 1024 bytes.
    state.chip.pageCount = 128;
    state.chip.family = family;
    state.chip.familyCode = 0;
    state.chip.modelIndex = 0;
    state.chip.nvmSize = 0;
    state.programmerModelCode = link::kProgrammerModelCode;
    state.settingsBytes = {};
    state.snAddress = kSnAddressAfterReset;
    state.modelFieldText = std::string(kModelFieldPlaceholder);
    state.windowCaption = std::string(WindowCaptionFor(state.chip.family));
    state.controls.loadConfigButton = Shown(true);
    return state;
}

} // namespace korvel::chips
