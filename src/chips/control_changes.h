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

// The controls the chip choice touches, named as the window's controls.
struct ChipControlChanges {
    ControlChange ButtonOpt;        // "Set Option Byte"
    ControlChange ButtonLdCFG;      // "Load Config Data"
    ControlChange CheckBoxOpt;      // "Program Option Byte"
    ControlChange ChkBoxNVM;        // erase and write the data area
    ControlChange ChkBoxEnWDT;      // "Enable WatchDog"
    ControlChange ChkBoxEnROP;      // enable read-out protection
    ControlChange RadioGpVolt;      // interface level, item 0 3.3V, item 1 5.0V
    ControlChange SpdBtnWrtOPB;     // tool button: write option / NVM data
    ControlChange LoadNVMDataFile1; // menu items
    ControlChange SaveNVMDatatoFile1;
    ControlChange ReadOptionByte1;
    ControlChange WriteOptionByte1;

    // Calls f(objectName, change) for every control, in declaration order.
    template <class F> void ForEach(F&& f) const {
        f(std::string_view("ButtonOpt"), ButtonOpt);
        f(std::string_view("ButtonLdCFG"), ButtonLdCFG);
        f(std::string_view("CheckBoxOpt"), CheckBoxOpt);
        f(std::string_view("ChkBoxNVM"), ChkBoxNVM);
        f(std::string_view("ChkBoxEnWDT"), ChkBoxEnWDT);
        f(std::string_view("ChkBoxEnROP"), ChkBoxEnROP);
        f(std::string_view("RadioGpVolt"), RadioGpVolt);
        f(std::string_view("SpdBtnWrtOPB"), SpdBtnWrtOPB);
        f(std::string_view("LoadNVMDataFile1"), LoadNVMDataFile1);
        f(std::string_view("SaveNVMDatatoFile1"), SaveNVMDatatoFile1);
        f(std::string_view("ReadOptionByte1"), ReadOptionByte1);
        f(std::string_view("WriteOptionByte1"), WriteOptionByte1);
    }

    void MergeFrom(const ChipControlChanges& later);
    bool operator==(const ChipControlChanges&) const = default;
};

} // namespace korvel::chips
