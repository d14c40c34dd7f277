#pragma once
// The logic of the option byte wizard (TCfgCPTxOptForm): the operator edits
// the write-protection bytes bit by bit through 48 bit panels, one mechanism
// driven by the row table below. The dialog mirrors view() and forwards its
// events to the handlers of the same names.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chips/current_chip.h"
#include "chips/option_bytes.h"

namespace korvel::chips {

inline constexpr std::string_view kWizardDesignCaption = "Config Option Byte Wizard";
inline constexpr std::string_view kWizardCaptionSuffix = " Option Byte Setup";
inline constexpr std::string_view kBitPanelHint = "用鼠标右键进行设定";
inline constexpr std::string_view kClearAllCaption = "Clear All to 0";
inline constexpr std::string_view kSetAllCaption = "Set All to 1 "; // the space is part of it
inline constexpr std::size_t kOptionBackupSize = 128;

// One row of eight bit panels, in selectedRow order. Panel names are
// panelPrefix + "B" + bit, e.g. "PnlP0B7".
struct BitPanelRow {
    std::string_view rowCaption;
    std::string_view panelPrefix;
    std::size_t valueByte;
    std::size_t complementByte;
    std::string_view hexPanel;
    bool shown; // the data rows exist with their behaviour but are never shown
};

inline constexpr std::array<BitPanelRow, 6> kBitPanelRows = {{
    {"Data 0", "PnlD0", kOptData0, kOptNData0, "GD32xOptD0", false},
    {"Data 1", "PnlD1", kOptData1, kOptNData1, "GD32xOptD1", false},
    {"WRP0", "PnlP0", kOptWrp0, kOptNWrp0, "GD32xOptWP0", true},
    {"WRP1", "PnlP1", kOptWrp1, kOptNWrp1, "GD32xOptWP1", true},
    {"WPR2", "PnlP2", kOptWrp2, kOptNWrp2, "GD32xOptWP2", true},
    {"WPR3", "PnlP3", kOptWrp3, kOptNWrp3, "GD32xOptWP3", true},
}};

struct BitPanel {
    int row; // index into kBitPanelRows
    int bit; // 0 ... 7
};

std::string BitPanelName(BitPanel panel);
// The panel of an object name such as "PnlD1B3"; nullopt for any other name.
std::optional<BitPanel> FindBitPanel(std::string_view objectName);

// The radio buttons of the hidden RDP and USER rows.
struct OptionRadioButton {
    std::string_view objectName;
    std::string_view caption;
    std::string_view rowCaption;
    bool checkedAtDesign;
};

inline constexpr std::array<OptionRadioButton, 8> kOptionRadioButtons = {{
    {"GD32xDROP", "Disable Read Out Protection", "RDP", true},
    {"GD32xEROP", "Enable Read Out Protection", "RDP", false},
    {"RadBtnRstStb", "0 : Reset generated when Entering Standby.", "nRST_STDBY", false},
    {"RadBtnNtRstStb", "1 : No reset generated.", "nRST_STDBY", true},
    {"RadBtnRstStp", "0 : Reset generated when Entering Stop.", "nRST_STOP", false},
    {"RadBtnNtRstStp", "1 : No reset generated.", "nRST_STOP", true},
    {"RadBtnIWGHW", "0 : Hardware watchdog.", "WDG_SW", false},
    {"RadBtnIWGSW", "1 : Software watcchdog.", "WDG_SW", true},
}};

// The texts the dialog shows.
struct OptionWizardView {
    std::string caption{kWizardDesignCaption};
    std::array<std::array<std::string, 8>, kBitPanelRows.size()> bitPanels; // [row][bit]
    std::array<std::string, kBitPanelRows.size()> hexPanels;
    std::string PanelGD32xROP = "0xA5";
    std::string GD32xOptUSER = "0xFF";

    OptionWizardView();
};

struct WizardFinish {
    std::array<std::string, 2> messageLines; // general message lines, in order
    bool refreshOptionView = false;          // CPT: the NVM image took the buffer back
};

class OptionByteWizard {
public:
    explicit OptionByteWizard(OptionByteBuffer& buffer) : buffer_(buffer) {}

    // ButtonOptClick up to the showing of the dialog. False when no chip is
    // selected: the dialog is not shown and Finish is not called. For CPT the
    // buffer first takes bytes 0-255 of the NVM image.
    bool Open(const CurrentChip& chip, std::span<const std::uint8_t> nvmImage,
              std::string_view modelFieldText);

    // Mouse-down with any button on a bit panel: records its row and bit.
    void PanelMouseDown(BitPanel panel);
    // Pop-up items "0" and "1": clear or set the recorded bit.
    void N03Click() { ApplyPopupItem(false); }
    void N110Click() { ApplyPopupItem(true); }

    void ButtonA0Click(); // "Clear All to 0"
    void ButtonA1Click(); // "Set All to 1 "

    void GD32xDROPClick();
    void GD32xEROPClick();
    void RadBtnRstStbClick() { SetUserBit(2, false); }
    void RadBtnNtRstStbClick() { SetUserBit(2, true); }
    void RadBtnRstStpClick() { SetUserBit(1, false); }
    void RadBtnNtRstStpClick() { SetUserBit(1, true); }
    void RadBtnIWGHWClick() { SetUserBit(0, false); }
    void RadBtnIWGSWClick() { SetUserBit(0, true); }
    // The handler of a radio button by object name; false for an unknown name.
    bool RadioButtonClick(std::string_view objectName);

    void BitBtnOKClick(); // complements recomputed; the dialog then closes
    void BitBtnNGClick(); // the bytes as they were at opening; the dialog then closes
    // The window's close button keeps the edits: no handler.

    // After the dialog closed, however: the two information lines, and for
    // CPT the buffer's bytes 0-255 back into the NVM image.
    WizardFinish Finish(const CurrentChip& chip, std::span<std::uint8_t> nvmImage);

    const OptionWizardView& view() const { return view_; }
    int selectedRow() const { return selectedRow_; }
    std::uint8_t selectedMask() const { return selectedMask_; }

private:
    void ApplyPopupItem(bool one);
    void SetUserBit(int bit, bool one);
    void Refresh();

    OptionByteBuffer& buffer_;
    std::array<std::uint8_t, kOptionBackupSize> backup_{};
    int selectedRow_ = 0; // kept from one opening to the next
    std::uint8_t selectedMask_ = 0;
    OptionWizardView view_;
};

} // namespace korvel::chips
