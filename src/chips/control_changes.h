#pragma once
// Changes to the main window's controls that choosing a chip makes, as plain
// data: the window applies them to the widgets of the same object name. An
// empty optional leaves that property of the control as it is.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::chips {

struct ControlChange {
    std::optional<bool> visible = std::nullopt;
    std::optional<bool> enabled = std::nullopt;
    std::optional<bool> checked = std::nullopt;
    std::optional<int> itemIndex = std::nullopt; // radio groups
    std::optional<std::string> caption = std::nullopt;

    // What `later` sets wins; what it leaves alone keeps this change.
    void MergeFrom(const ControlChange& later);
    bool empty() const { return !visible && !enabled && !checked && !itemIndex && !caption; }
    bool operator==(const ControlChange&) const = default;
};

// The controls the chip choice touches, by what they do; ForEach gives each
// its window object name.
struct ChipControlChanges {
    ControlChange optionByteButton;   // "Set Option Byte"
    ControlChange loadConfigButton;   // "Load Config Data"
    ControlChange programOptionByte;  // "Program Option Byte"
    ControlChange nvmData;            // erase and write the data area
    ControlChange watchdog;           // "Enable WatchDog"
    ControlChange readOutProtection;  // enable read-out protection
    ControlChange interfaceLevel;     // interface level, item 0 3.3V, item 1 5.0V
    ControlChange writeOptionsButton; // tool button: write option / NVM data
    ControlChange loadNvmMenuItem;    // menu items
    ControlChange saveNvmMenuItem;
    ControlChange readOptionsMenuItem;
    ControlChange writeOptionsMenuItem;

    // Calls f(objectName, change) for every control, in declaration order.
    template <class F> void ForEach(F&& f) const;

    void MergeFrom(const ChipControlChanges& later);
    bool operator==(const ChipControlChanges&) const = default;
};

// Each control of ChipControlChanges with its window object name, in
// declaration order: what ForEach and MergeFrom walk.
struct ChipControl {
    std::string_view objectName;
    ControlChange ChipControlChanges::*change;
};
inline constexpr std::array<ChipControl, 12> kChipControls{{
    {"ButtonOpt", &ChipControlChanges::optionByteButton},
    {"ButtonLdCFG", &ChipControlChanges::loadConfigButton},
    {"CheckBoxOpt", &ChipControlChanges::programOptionByte},
    {"ChkBoxNVM", &ChipControlChanges::nvmData},
    {"ChkBoxEnWDT", &ChipControlChanges::watchdog},
    {"ChkBoxEnROP", &ChipControlChanges::readOutProtection},
    {"RadioGpVolt", &ChipControlChanges::interfaceLevel},
    {"SpdBtnWrtOPB", &ChipControlChanges::writeOptionsButton},
    {"LoadNVMDataFile1", &ChipControlChanges::loadNvmMenuItem},
    {"SaveNVMDatatoFile1", &ChipControlChanges::saveNvmMenuItem},
    {"ReadOptionByte1", &ChipControlChanges::readOptionsMenuItem},
    {"WriteOptionByte1", &ChipControlChanges::writeOptionsMenuItem},
}};

template <class F> void ChipControlChanges::ForEach(F&& f) const {
    for (const ChipControl& control : kChipControls)
        f(control.objectName, this->*control.change);
}

} // namespace korvel::chips
