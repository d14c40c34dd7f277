#pragma once
// The serial-number controls of the settings page "序列号设置": their click
// reactions, the way their texts reach the settings record and come back from
// it, and the advance of the value after a good chip. The window copies its
// widgets into a SerialNumberForm before calling in and the returned form back
// into the widgets afterwards; the field names are the widgets' objectNames.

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
inline constexpr std::string_view kCheckBoxSNCaption = "添加序列号功能";
inline constexpr std::string_view kCheckBoxSNHint = "序列号只存储于Flash区域！";
inline constexpr std::string_view kSNEdit1Label = "序列号1初值：";
inline constexpr std::string_view kGainEditLabel = "序列号增量：";
inline constexpr std::string_view kAddrEditLabel = "序列号地址：";
inline constexpr std::string_view kSNOrderChkCaption = "大端模式(Big Endian)";
inline constexpr std::string_view kChkBoxPCSNCaption = "允许联机序列号";
inline constexpr std::string_view kChkBoxSNDPCaption = "序列号十进制显示";
inline constexpr std::string_view kButtonCfgSNCaption = "设置固定SN初始数据";

inline constexpr std::string_view kSNEdit1DesignText = "0x00000000";
inline constexpr std::string_view kGainEditDesignText = "0x01";
inline constexpr std::string_view kAddrEditDesignText = "0x0000FFF0";
// Longest texts the edits accept.
inline constexpr int kSNEdit1MaxLength = 10;
inline constexpr int kGainEditMaxLength = 4;
inline constexpr int kAddrEditMaxLength = 10;

// Design state: serial numbers off, the fields disabled.
struct SerialNumberForm {
    CheckBoxState CheckBoxSN{false, true};
    EditState SNEdit1{std::string(kSNEdit1DesignText), false};
    EditState GainEdit{std::string(kGainEditDesignText), false};
    EditState AddrEdit{std::string(kAddrEditDesignText), false};
    CheckBoxState SNOrderChk{true, false};
    CheckBoxState ChkBoxPCSN{false, false};
    CheckBoxState ChkBoxSNDP{false, true};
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

struct CheckBoxSNClickResult {
    SerialNumberForm form;
    std::uint8_t snEnable; // 0x0F checked, 0x00 not
};

// CheckBoxSN was clicked (form holds its new state): the four fields and
// ChkBoxPCSN are enabled exactly while it is checked.
CheckBoxSNClickResult CheckBoxSNClick(SerialNumberForm form);

struct FormResult {
    SerialNumberForm form;
    std::string error; // a message box to show; empty when none
};

// ChkBoxSNDP was clicked (form holds its new state): SNEdit1 is rewritten in
// the chosen notation. Text that is not a number leaves the form as it was and
// returns the conversion error.
FormResult ChkBoxSNDPClick(SerialNumberForm form);

struct SerialNumberRefresh {
    SerialNumberSettings settings;
    std::string error; // conversion error of the first field that is not a number
};

// The serial-number share of the settings refresh before every operation, in
// its order: snLength and snEnable; snIncrement from GainEdit (read even while
// serial numbers are off); with CheckBoxSN checked, snValue from SNEdit1 (low
// 32 bits of a 64-bit reading) and snAddress from AddrEdit; otherwise snValue 0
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

// After a good chip on line: only with both ChkBoxPCSN and CheckBoxSN checked,
// snValue advances and SNEdit1 shows it in the notation of ChkBoxSNDP.
AdvanceSerialResult AdvanceSerial(SerialNumberForm form, std::uint32_t snValue,
                                  std::uint16_t snIncrement);

} // namespace korvel::images
