#pragma once
// The constant-data dialog TConfigSNForm ("Config S/N Constant") and the main
// window's ButtonCfgSN that opens it. The dialog copies its widgets into a
// ConfigSNForm before calling in and applies what comes back; the field names
// are the widgets' objectNames.

#include <optional>
#include <string>
#include <string_view>

#include "images/constant_data.h"

namespace korvel::images {

// Design of the dialog (dialog border, centred on the main window, created
// once and reused).
inline constexpr std::string_view kConfigSNCaption = "Config S/N Constant";
inline constexpr int kConfigSNClientWidth = 422;
inline constexpr int kConfigSNClientHeight = 299;
inline constexpr std::string_view kAddrEditSNLabel = "数据存储首地址：   ";
inline constexpr std::string_view kAddrEditSNDesignText = "0x00000000";
inline constexpr int kAddrEditSNMaxLength = 10;
inline constexpr std::string_view kRadioGrpSNCaption = " SN地址区域 ";
inline constexpr std::string_view kRadioGroupFMCaption = "数据格式";
inline constexpr std::string_view kStringFormatItem = "字符串数据";
inline constexpr std::string_view kHexFormatItem = "16进制数据";
inline constexpr std::string_view kEditDataSNLabel = "数据内容(16进制格式以空格分隔）：   ";
inline constexpr int kEditDataSNMaxLength = 255; // the field also turns letters to upper case
inline constexpr std::string_view kChkBoxSNEndinCaption = "数据保存为大端模式"; // never shown

struct ConfigSNForm {
    std::string AddrEditSN{kAddrEditSNDesignText};
    ConstantDataArea RadioGrpSN = ConstantDataArea::MainFlash;
    ConstantDataFormat RadioGroupFM = ConstantDataFormat::String;
    std::string EditDataSN;
    bool operator==(const ConfigSNForm&) const = default;
};

// ButtonCfgSN: the message box (a warning) to show instead of the dialog, or
// empty when the dialog may open.
std::string ButtonCfgSNClick(bool chipSelected, bool imageLoaded);

// On showing, and on a click of a RadioGrpSN item: AddrEditSN proposes the
// first address of the chosen area, as "0x%0.8x".
ConfigSNForm FormShow(ConfigSNForm form, const ConstantDataChip& chip);
ConfigSNForm RadioGrpSNClick(ConfigSNForm form, const ConstantDataChip& chip);

enum class ConfigSNFocus { None, AddrEditSN, EditDataSN };

struct ConfigSNOkResult {
    std::string message; // a box to show first; empty when none
    bool closeDialog = false;
    ConfigSNFocus focus = ConfigSNFocus::None;
    // What to write (WriteConstantData), present only on success. The view of
    // the area's image is then refreshed (the flash view over flashStart ..
    // flashEnd for the main area), and its checksums no longer describe it.
    std::optional<ConstantDataPlacement> placement;
};

// BitBtnOK. Data text with nothing to place, a bad hexadecimal token or data
// outside the area: a message, the dialog stays open with the focus on the
// field to mend, nothing is placed. An address that is not a number: the
// conversion error, nothing is placed, and the dialog closes.
ConfigSNOkResult BitBtnOKClick(const ConfigSNForm& form, const ConstantDataChip& chip);

} // namespace korvel::images
