#pragma once
// The serial-number controls of the settings page "序列号设置": their click
// reactions, the way their texts reach the settings record and come back from
// it, and the advance of the value after a good chip. The window copies its
// widgets into a SerialNumberForm before calling in and the returned form back
// into the widgets afterwards; the fields say what they hold, and the table of
// settings controls (operations/settings/settings_controls.h) gives each its
// widget name.

#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::images {

struct CheckBoxState {
    bool checked = false;
    bool enabled = true;
    bool operator==(const CheckBoxState&) const = default;
};

struct EditState {
    std::string text;
    bool enabled = true;
    bool operator==(const EditState&) const = default;
};

inline constexpr std::string_view kSerialNumberPageCaption = "序列号设置";
inline constexpr std::string_view kSerialNumbersCaption = "添加序列号功能";
inline constexpr std::string_view kSerialNumbersHint = "序列号只存储于Flash区域！";
inline constexpr std::string_view kSerialStartLabel = "序列号1初值：";
inline constexpr std::string_view kSerialIncrementLabel = "序列号增量：";
inline constexpr std::string_view kSerialAddressLabel = "序列号地址：";
inline constexpr std::string_view kSerialBigEndianCaption = "大端模式(Big Endian)";
inline constexpr std::string_view kOnlineSerialCaption = "允许联机序列号";
inline constexpr std::string_view kSerialDecimalCaption = "序列号十进制显示";
inline constexpr std::string_view kFixedSerialDataCaption = "设置固定SN初始数据";

inline constexpr std::string_view kSerialStartDesignText = "0x00000000";
inline constexpr std::string_view kSerialIncrementDesignText = "0x01";
inline constexpr std::string_view kSerialAddressDesignText = "0x0000FFF0";
// Longest texts the edits accept.
inline constexpr int kSerialStartMaxLength = 10;
inline constexpr int kSerialIncrementMaxLength = 4;
inline constexpr int kSerialAddressMaxLength = 10;

// Design state: serial numbers off, the fields disabled.
struct SerialNumberForm {
    CheckBoxState serialNumbersOn{false, true};
    EditState serialStart{std::string(kSerialStartDesignText), false};
    EditState serialIncrement{std::string(kSerialIncrementDesignText), false};
    EditState serialAddress{std::string(kSerialAddressDesignText), false};
    CheckBoxState serialBigEndian{true, false};
    CheckBoxState onlineSerial{false, false};
    CheckBoxState serialDecimal{false, true};
    bool operator==(const SerialNumberForm&) const = default;
};

inline constexpr std::uint8_t kSnEnabled = 0x0F;
inline constexpr std::uint8_t kSnDisabled = 0x00;
inline constexpr std::uint8_t kSnLength = 4;

// The serial-number fields of the settings record, as the units receive them.
struct SerialNumberSettings {
    std::uint8_t snEnable = kSnDisabled;
    std::uint8_t snLength = 0;
    std::uint16_t snIncrement = 0;
    std::uint32_t snAddress = 0;
    std::uint32_t snValue = 0;
    bool operator==(const SerialNumberSettings&) const = default;
};

struct SerialNumbersClickResult {
    SerialNumberForm form;
    std::uint8_t snEnable; // 0x0F checked, 0x00 not
};

// serialNumbersOn was clicked (form holds its new state): the four fields and
// onlineSerial are enabled exactly while it is checked.
SerialNumbersClickResult SerialNumbersClicked(SerialNumberForm form);

struct FormResult {
    SerialNumberForm form;
    std::string error; // a message box to show; empty when none
};

// serialDecimal was clicked (form holds its new state): serialStart is rewritten in
// the chosen notation. Text that is not a number leaves the form as it was and
// returns the conversion error.
FormResult SerialDecimalClicked(SerialNumberForm form);

struct SerialNumberRefresh {
    SerialNumberSettings settings;
    std::string error; // conversion error of the first field that is not a number
};

// The serial-number share of the settings refresh before every operation, in
// its order: snLength and snEnable; snIncrement from serialIncrement (read even while
// serial numbers are off); with serialNumbersOn checked, snValue from serialStart (low
// 32 bits of a 64-bit reading) and snAddress from serialAddress; otherwise snValue 0
// and snAddress unchanged. At a field that is not a number the refresh stops
// there (fields before it are updated) and the operation must not start.
SerialNumberRefresh RefreshSerialNumberSettings(const SerialNumberForm& form,
                                                SerialNumberSettings settings);

// Puts a loaded record back into the controls. `bigEndian` is bit 5 of
// modeFlags, `decimalDisplay` the choice the project file kept.
SerialNumberForm ShowSerialNumberSettings(SerialNumberForm form,
                                          const SerialNumberSettings& settings, bool bigEndian,
                                          bool decimalDisplay);

// snValue + snIncrement, the increment unsigned, the sum kept to 32 bits.
constexpr std::uint32_t NextSerialNumber(std::uint32_t snValue, std::uint16_t snIncrement) {
    return snValue + snIncrement;
}

struct AdvanceSerialResult {
    SerialNumberForm form;
    std::uint32_t snValue;
};

// After a good chip on line: only with both onlineSerial and serialNumbersOn checked,
// snValue advances and serialStart shows it in the notation of serialDecimal.
AdvanceSerialResult AdvanceSerial(SerialNumberForm form, std::uint32_t snValue,
                                  std::uint16_t snIncrement);

} // namespace korvel::images
