#pragma once
// What choosing a model does beyond the per-model values: the geometry and
// settings seeds of its family, the initial option bytes, and the changes to
// the main window's controls. Pure functions; the window applies the result.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chips/control_changes.h"
#include "chips/current_chip.h"
#include "chips/option_bytes.h"

namespace korvel::chips {

inline constexpr std::string_view kModelFieldPlaceholder = "请选择目标MCU的型号...";
inline constexpr std::uint32_t kSnAddressAfterReset = 0x00FFFFFF;
// nvmData as designed, and again whenever a model is chosen.
inline constexpr std::string_view kChkBoxNvmCaption = "擦写数据区";

struct FamilySetup {
    CurrentChip chip;
    OptionByteBuffer options;
    ChipControlChanges controls;
};

// The family's values applied to a copy of chip and options (fields the family
// does not set keep their values), and the family's control changes.
FamilySetup ApplyFamilySetup(const CurrentChip& chip, const OptionByteBuffer& options);

// Chip-block bytes 32 to 37 (modeFlags ... familyFlags) as a new chip seeds
// them: the four seeds in their places, bytes 33 and 34 cleared.
std::array<std::uint8_t, 6> SeededSettingsBytes(const ChipModel& chip);

struct ModelFieldChange {
    // False while no chip is selected: nothing changed. When true the caller
    // also clears the object-data-loaded flag and cuts the flash view to its
    // header row (the data must be loaded again for the new model).
    bool ran = false;
    std::string messageLine; // time-stamped general message: Chip "<name>" has been selected!
    ChipControlChanges controls;
};

// Change handler of the model field (MCUNameEditChange): applies the family
// set-up to chip and options and returns what the window must show.
ModelFieldChange MCUNameEditChange(CurrentChip& chip, OptionByteBuffer& options);

// Sets the model field's text to chip.name. The change handler runs only when
// the text differs from what was shown; its result is returned then.
std::optional<ModelFieldChange> ShowModelName(CurrentChip& chip, OptionByteBuffer& options,
                                              std::string& modelFieldText);

// Caption of the size label lbFlashSize: "%dK,EEP=%dB".
std::string FlashSizeLabel(const ChipModel& chip);

// The window caption of a family, e.g. "Korvel200CPT Programmer Wizard".
std::string_view WindowCaptionFor(ChipFamily family);

struct ChipStartupState {
    CurrentChip chip; // not selected, 128 KiB, 1024-byte pages, the family asked for, codes 0
    std::uint8_t programmerModelCode = 0;
    std::array<std::uint8_t, 6> settingsBytes{}; // chip-block bytes 32 to 37
    std::uint32_t snAddress = 0;
    std::string modelFieldText; // the placeholder; the change handler then does nothing
    std::string windowCaption;
    ChipControlChanges controls; // loadConfigButton shown
};

// The chip state of a freshly shown main window: CPT with its caption, or the
// family chosen at start-up with that family's caption (the chip selection
// list follows the chip's family). The caller also clears the two load flags
// of the images (object data loaded, data from an object file).
ChipStartupState ResetChipState(ChipFamily family = ChipFamily::CPT);

} // namespace korvel::chips
