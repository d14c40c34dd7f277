/*
 * Lets an operator edit the option record bit by bit while the shown texts follow the bytes. Open
 * fills the buffer for CPT, saves a copy of its start and redraws; the editing handlers then
 * change the buffer at once, not when the dialog closes. OK only recomputes complements, cancel
 * puts the saved bytes back, and Finish reports the outcome and, for CPT, hands the buffer to the
 * NVM image. The buffer belongs to the caller and is held by reference, so its contents outlast
 * one opening.
 */
#include "chips/option_byte_wizard.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace korvel::chips {
namespace {

constexpr std::size_t kNvmExchangeSize = kOptionBufferSize; // NVM image bytes 0-255

std::string HexByte(std::uint8_t value) { // "0x%0.2x"
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", unsigned{value});
    return text;
}

std::string BitCaption(int bit, bool one) {
    return "Bit" + std::to_string(bit) + (one ? "=1" : "=0");
}

std::string ByteList(std::string_view title, const OptionByteBuffer& buffer,
                     std::span<const std::size_t> positions) {
    std::string line(title);
    for (const std::size_t position : positions) {
        char text[4];
        std::snprintf(text, sizeof text, "%02x ", unsigned{buffer[position]});
        line += text;
    }
    return line;
}

} // namespace

std::string BitPanelName(BitPanel panel) {
    if (panel.row < 0 || static_cast<std::size_t>(panel.row) >= kBitPanelRows.size()) return {};
    return std::string(kBitPanelRows[static_cast<std::size_t>(panel.row)].panelPrefix) + "B" +
           std::to_string(panel.bit);
}

std::optional<BitPanel> FindBitPanel(std::string_view objectName) {
    for (std::size_t row = 0; row < kBitPanelRows.size(); ++row) {
        const auto prefix = kBitPanelRows[row].panelPrefix;
        // The exact length keeps the two reads below inside the name. "PnlD1B3" has 5 + 2
        // characters, with 'B' at 5 and '3' at 6, and gives row 1, bit 3.
        if (objectName.size() != prefix.size() + 2 || !objectName.starts_with(prefix)) continue;
        const char b = objectName[prefix.size()];
        const char digit = objectName[prefix.size() + 1];
        if (b == 'B' && digit >= '0' && digit <= '7') {
            return BitPanel{static_cast<int>(row), digit - '0'};
        }
    }
    return std::nullopt;
}

// Every bit caption starts as one to agree with 0xFF; hidden rows keep these texts until they are
// edited.
OptionWizardView::OptionWizardView() {
    for (auto& row : bitPanels) {
        for (int bit = 0; bit < 8; ++bit)
            row[static_cast<std::size_t>(bit)] = BitCaption(bit, true);
    }
    hexPanels.fill("0xFF");
}

bool OptionByteWizard::Open(const CurrentChip& chip, std::span<const std::uint8_t> nvmImage,
                            std::string_view modelFieldText) {
    if (!chip.chipSelected) return false;
    // The NVM image is the CPT option data's home: a newer object file there wins
    // over edits made at an earlier opening.
    if (chip.family == ChipFamily::CPT) {
        // A shorter image replaces only the front; the rest of the buffer keeps what it held.
        const auto count = std::min(nvmImage.size(), kNvmExchangeSize);
        std::copy_n(nvmImage.begin(), count, buffer_.begin());
    }
    view_.caption = std::string(modelFieldText) + std::string(kWizardCaptionSuffix);
    // Taken after the image was copied in, so a cancel returns to the loaded bytes and not to
    // those from before this opening.
    std::copy_n(buffer_.begin(), kOptionBackupSize, backup_.begin());
    Refresh();
    return true;
}

void OptionByteWizard::PanelMouseDown(BitPanel panel) {
    if (panel.row < 0 || static_cast<std::size_t>(panel.row) >= kBitPanelRows.size() ||
        panel.bit < 0 || panel.bit > 7) {
        return;
    }
    selectedRow_ = panel.row;
    // Bit 3 gives 0x08. The result is never zero, which leaves zero to mean that no panel was
    // picked yet.
    selectedMask_ = static_cast<std::uint8_t>(1u << panel.bit);
}

void OptionByteWizard::ApplyPopupItem(bool one) {
    // The pop-up opens only from a panel, so a bit is always recorded by now.
    if (selectedMask_ == 0) return;
    // The mask holds a single bit, so counting the zeros below it gives the bit number back: 0x08
    // gives 3.
    const int bit = std::countr_zero(selectedMask_);
    const auto row = static_cast<std::size_t>(selectedRow_);
    const BitPanelRow& r = kBitPanelRows[row];
    // Clearing bit 3 of 0xFF gives 0xF7, and the complement becomes 0x08; the other seven bits
    // stay.
    const std::uint8_t value =
        one ? static_cast<std::uint8_t>(buffer_[r.valueByte] | selectedMask_)
            : static_cast<std::uint8_t>(buffer_[r.valueByte] & ~selectedMask_);
    SetWithComplement(buffer_, r.valueByte, r.complementByte, value);
    // Written here and not through Refresh, which would skip the data rows.
    view_.hexPanels[row] = HexByte(value);
    view_.bitPanels[row][static_cast<std::size_t>(bit)] = BitCaption(bit, one);
}

void OptionByteWizard::ButtonA0Click() {
    SetAllWriteProtection(buffer_, 0x00);
    Refresh();
}

void OptionByteWizard::ButtonA1Click() {
    SetAllWriteProtection(buffer_, 0xFF);
    Refresh();
}

void OptionByteWizard::GD32xDROPClick() {
    SetWithComplement(buffer_, kOptRdp, kOptNRdp, kRdpOff);
    view_.PanelGD32xROP = "0xA5";
}

void OptionByteWizard::GD32xEROPClick() {
    SetWithComplement(buffer_, kOptRdp, kOptNRdp, kRdpOn);
    view_.PanelGD32xROP = "0x00";
}

// The bit has to be 0 to 7. Clearing bit 2 of 0xFF gives 0xFB with complement 0x04.
void OptionByteWizard::SetUserBit(int bit, bool one) {
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    const std::uint8_t user = one ? static_cast<std::uint8_t>(buffer_[kOptUser] | mask)
                                  : static_cast<std::uint8_t>(buffer_[kOptUser] & ~mask);
    SetWithComplement(buffer_, kOptUser, kOptNUser, user);
    view_.GD32xOptUSER = HexByte(user);
}

bool OptionByteWizard::RadioButtonClick(std::string_view objectName) {
    using Handler = void (OptionByteWizard::*)();
    // Entry i must belong to kOptionRadioButtons[i], as the loop pairs them by index alone. A
    // table left short would still compile and hold null pointers at its end.
    static constexpr std::array<Handler, kOptionRadioButtons.size()> kHandlers = {
        &OptionByteWizard::GD32xDROPClick,    &OptionByteWizard::GD32xEROPClick,
        &OptionByteWizard::RadBtnRstStbClick, &OptionByteWizard::RadBtnNtRstStbClick,
        &OptionByteWizard::RadBtnRstStpClick, &OptionByteWizard::RadBtnNtRstStpClick,
        &OptionByteWizard::RadBtnIWGHWClick,  &OptionByteWizard::RadBtnIWGSWClick,
    };
    for (std::size_t i = 0; i < kOptionRadioButtons.size(); ++i) {
        if (kOptionRadioButtons[i].objectName == objectName) {
            (this->*kHandlers[i])();
            return true;
        }
    }
    return false;
}

// The edits are already in the buffer. This matters for complements that came in mismatched with
// an image and whose row was not edited; RDP, USER and data pairs are left as they are.
void OptionByteWizard::BitBtnOKClick() {
    RecomputeWriteProtectionComplements(buffer_);
}

// Bytes from 128 up need no restoring because no handler here writes past the option record.
void OptionByteWizard::BitBtnNGClick() {
    std::copy(backup_.begin(), backup_.end(), buffer_.begin());
}

WizardFinish OptionByteWizard::Finish(const CurrentChip& chip, std::span<std::uint8_t> nvmImage) {
    static constexpr std::array<std::size_t, 4> kSettingBytes = {kOptWrp0, kOptWrp1, kOptWrp2,
                                                                 kOptWrp3};
    // Positions 8 to 15 in storage order: two values, their complements, then the same for the
    // next two.
    static constexpr std::array<std::size_t, 8> kBufferBytes = {
        kOptWrp0, kOptWrp1, kOptNWrp0, kOptNWrp1, kOptWrp2, kOptWrp3, kOptNWrp2, kOptNWrp3};
    WizardFinish finish;
    finish.messageLines[0] = ByteList("Option Byte Setting: ", buffer_, kSettingBytes);
    finish.messageLines[1] = ByteList("Option Byte Buffer: ", buffer_, kBufferBytes);
    if (chip.family == ChipFamily::CPT) {
        const auto count = std::min(nvmImage.size(), kNvmExchangeSize);
        std::copy_n(buffer_.begin(), count, nvmImage.begin());
        finish.refreshOptionView = true;
    }
    return finish;
}

void OptionByteWizard::Refresh() {
    for (std::size_t row = 0; row < kBitPanelRows.size(); ++row) {
        const BitPanelRow& r = kBitPanelRows[row];
        if (!r.shown) continue; // hidden rows change only through their own edits
        const std::uint8_t value = buffer_[r.valueByte];
        view_.hexPanels[row] = HexByte(value);
        for (int bit = 0; bit < 8; ++bit) {
            view_.bitPanels[row][static_cast<std::size_t>(bit)] =
                BitCaption(bit, (value >> bit) & 1);
        }
    }
}

} // namespace korvel::chips
