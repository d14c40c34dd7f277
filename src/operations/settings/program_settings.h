#pragma once
// The programming settings record: how the units treat a chip (interface
// level, power and reset after programming, blank check, protection, NVM,
// chip detection, count limit, serial number), the controls it is read from
// and shown in, and how the chip choice seeds it.
//
// The serial-number share is the images room's: the record and the form
// extend images::SerialNumberSettings and images::SerialNumberForm, so their
// fields sit flat beside the others under the same names.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "chips/current_chip.h"
#include "chips/family_setup.h"
#include "images/serial_number_form.h"

namespace korvel::operations {

inline constexpr std::uint8_t kSwitchOn = 0x0F; // autoDetect, limitEnable
inline constexpr std::uint8_t kSwitchOff = 0x00;
inline constexpr std::uint32_t kNoCountLimit = 0xFFFFFFFF;
inline constexpr std::uint32_t kCountLimitMax = 999999999; // the count control's range: 0 .. this

// Units the delays travel in, in milliseconds.
inline constexpr int kDetectionDelayUnit = 30; // insertDelay, removeDelay
inline constexpr int kPowerDelayUnit = 10;     // powerUpDelay, powerDownDelay, runShutTime

// modeFlags
inline constexpr std::uint8_t kModeFamilyBits = 0x0C;
inline constexpr std::uint8_t kModeBigEndian = 0x20;
inline constexpr std::uint8_t kModeAlwaysSet = 0x40;
// levelFlags
inline constexpr std::uint8_t kLevelBits = 0x03; // 1 = 5.0 V, 0 = 3.3 V
inline constexpr std::uint8_t kLevel5V = 0x01;
inline constexpr std::uint8_t kLevelProgramOptions = 0x20;
// signalFlags
inline constexpr std::uint8_t kSignalResetBits = 0x03; // the item of resetSignal
inline constexpr std::uint8_t kSignalRunAfter = 0x04;
inline constexpr std::uint8_t kSignalPowerStaysOn = 0x10;
inline constexpr std::uint8_t kSignalRunThenShut = 0x80;
// memoryFlags (kMemoryNvmBits in link/request_layout.h)
inline constexpr std::uint8_t kMemoryWatchdog = 0x10;

struct ProgramSettings : images::SerialNumberSettings {
    std::uint8_t programmerModelCode = 0;
    std::uint8_t modeFlags = 0;
    std::uint8_t levelFlags = 0;
    std::uint8_t signalFlags = 0;
    std::uint8_t memoryFlags = 0;
    std::uint8_t checkFlags = 0;
    std::uint8_t familyFlags = 0;
    std::uint8_t powerUpDelay = 0;   // 10 ms units
    std::uint8_t powerDownDelay = 0; // 10 ms units
    std::uint8_t autoDetect = kSwitchOff;
    std::uint8_t insertDelay = 0;  // 30 ms units
    std::uint8_t removeDelay = 0;  // 30 ms units
    std::uint16_t runShutTime = 0; // 10 ms units
    std::uint8_t limitEnable = kSwitchOff;
    std::uint32_t limitCount = 0;
    // Carried unchanged; only a project file sets them.
    std::uint16_t reservedWord = 0;
    std::uint16_t spareChecksum1 = 0;
    std::uint16_t spareChecksum2 = 0;
    bool includeNvm = false;       // NVM data take part in download, programming, verification
    bool writeOptionsLast = false; // the automatic sequence ends by writing option/NVM data
    bool readChipUid = false;      // a good automatic sequence ends by reading the chip's UID
    bool dataBlocksOnly = false;   // programming and verification send only blocks holding data
    bool operator==(const ProgramSettings&) const = default;
};

struct SpinEditState {
    std::int32_t value = 0;
    bool enabled = true;
    bool operator==(const SpinEditState&) const = default;
};

using images::CheckBoxState;

// Every control the record is read from or shown in, in its design state,
// named for what it holds (settings_controls.h maps the widget names). Visibility is the chip
// choice's business (chips::ChipControlChanges) and is not carried here.
struct SettingsForm : images::SerialNumberForm {
    int interfaceLevel = 1;                // interface level: item 0 "3.3V", 1 "5.0V"
    CheckBoxState programOptionByte{true}; // "Program Option Byte" (hidden)
    CheckBoxState stopWhenNotBlank{};      // stop with an error when not blank
    CheckBoxState readOutProtection{};     // enable read-out protection (hidden)
    CheckBoxState nvmData{};               // erase and write the data area (hidden)
    CheckBoxState watchdog{};              // "Enable WatchDog" (hidden)
    int resetSignal = 0;                   // reset signal: items 0, 1, 2
    CheckBoxState runWhenDone{};           // start the chip when programming is done
    CheckBoxState powerOffWhenDone{true};  // power output off when programming is done
    CheckBoxState runThenShut{};           // "Run and then Shut"
    SpinEditState powerUpDelayMs{100};     // ms, 100 .. 2000
    SpinEditState powerDownDelayMs{100};   // ms, 10 .. 2000
    SpinEditState runTimeMs{500};          // ms, 100 .. 2000
    CheckBoxState countLimitOn{};          // limit the total count
    SpinEditState countLimit{0, false};    // 0 .. 999999999, only while the limit is on
    CheckBoxState autoDetection{};         // automatic chip detection
    SpinEditState insertDelayMs{500};      // ms, 300 .. 1500; enabled at design
    SpinEditState removeDelayMs{500};      // ms, 300 .. 2000; enabled at design
    CheckBoxState recordChipUid{};         // "Record chip UID"
    CheckBoxState dataBlocksOnly{};        // "只编程有效数据块"
    bool operator==(const SettingsForm&) const = default;
};

// What choosing a chip does to the controls the record reads: check states
// and the interface level. For a front end without widgets (the command
// line), which starts from the design form.
void ApplyChipControls(SettingsForm& form, const chips::ChipControlChanges& changes);

// The count page's click reactions (form holds the box's new state).
// countLimitOn: countLimit usable exactly while checked, limitEnable follows.
void CountLimitClicked(SettingsForm& form, ProgramSettings& settings);
// autoDetection: the two detection times usable exactly while checked.
void AutoDetectionClicked(SettingsForm& form);

struct SettingsRefresh {
    // Reading the part limit unchecked countLimitOn (limit on with a count
    // of 0): the form passed in was changed and must be shown again.
    bool formChanged = false;
    // The serial-number field that is not a number, when the refresh stopped
    // there: its control name, its caption and its text, and the message that
    // names them. Empty when the refresh completed.
    std::string_view failedControl;
    std::string_view failedCaption;
    std::string failedText;
    std::string message;
    bool ok() const { return failedControl.empty(); }
};

// Reads the controls into the record, in the record's order. The form is
// taken by reference because reading the part limit unchecks countLimitOn
// (with its click reaction) when the limit is on with a count of 0;
// formChanged says so.
// A serial-number text that is not a number stops the refresh at that field
// with the fields before it updated; the caller then starts nothing and shows
// the message.
SettingsRefresh RefreshSettings(SettingsForm& form, chips::ChipFamily family,
                                ProgramSettings& settings);

// Puts a record (from a project file) back into the controls, running the
// click reactions a set check box runs. `decimalDisplay` is the project's
// choice for serialDecimal. resetSignal keeps its item.
void ShowSettings(const ProgramSettings& settings, bool decimalDisplay, SettingsForm& form);

// The start-up reset's share: the model code, bytes 32..37 of the chip block
// (modeFlags .. familyFlags) and snAddress as the reset left them.
void SeedSettings(ProgramSettings& settings, const chips::ChipStartupState& reset);

// The family set-up's share: modeFlags .. familyFlags from the chip's seeds.
void SeedSettings(ProgramSettings& settings, const chips::ChipModel& chip);

} // namespace korvel::operations
