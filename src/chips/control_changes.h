#pragma once
// Changes to the main window's controls that choosing a chip makes, as plain
// data: the window applies them to the widgets of the same object name. An
// empty optional leaves that property of the control as it is.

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
    template <class F> void ForEach(F&& f) const {
        f(std::string_view("ButtonOpt"), optionByteButton);
        f(std::string_view("ButtonLdCFG"), loadConfigButton);
        f(std::string_view("CheckBoxOpt"), programOptionByte);
        f(std::string_view("ChkBoxNVM"), nvmData);
        f(std::string_view("ChkBoxEnWDT"), watchdog);
        f(std::string_view("ChkBoxEnROP"), readOutProtection);
        f(std::string_view("RadioGpVolt"), interfaceLevel);
        f(std::string_view("SpdBtnWrtOPB"), writeOptionsButton);
        f(std::string_view("LoadNVMDataFile1"), loadNvmMenuItem);
        f(std::string_view("SaveNVMDatatoFile1"), saveNvmMenuItem);
        f(std::string_view("ReadOptionByte1"), readOptionsMenuItem);
        f(std::string_view("WriteOptionByte1"), writeOptionsMenuItem);
    }

    void MergeFrom(const ChipControlChanges& later);
    bool operator==(const ChipControlChanges&) const = default;
};

} // namespace korvel::chips
