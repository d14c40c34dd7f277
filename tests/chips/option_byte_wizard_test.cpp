/*
 * Exercises the option byte editor on one shared buffer and an NVM image. For a CPT chip, opening
 * copies the image's first 256 bytes into the buffer. Choosing a panel and then 0 or 1 edits the
 * buffer at once; OK recomputes the write protection complements, and Cancel puts the opening
 * bytes back. Finish comes last however the dialog was closed: it returns the message lines and,
 * for CPT, copies the buffer back into the image.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chips/option_byte_wizard.h"

using namespace korvel::chips;

namespace {

// An NVM image whose first 256 bytes hold the option record with consistent
// complements and a recognisable tail.
std::vector<std::uint8_t> NvmImageWithOptions() {
    // Bytes 0 to 15 start as 0xFF, so the complements of 8, 9, 12 and 13 are the 0x00 written
    // below. From 16 on each byte holds its own index, which exposes a copy that stops early or
    // lands at a wrong offset.
    std::vector<std::uint8_t> nvm(4096, 0xFF);
    for (std::size_t i = 16; i < 256; ++i)
        nvm[i] = static_cast<std::uint8_t>(i);
    nvm[10] = nvm[11] = nvm[14] = nvm[15] = 0x00;
    return nvm;
}

struct Wizard : ::testing::Test {
    Wizard() {
        chip.chipSelected = true;
        chip.family = ChipFamily::CPT;
        chip.name = "CPT2816QN24-A1";
    }

    void Open() { ASSERT_TRUE(wizard.Open(chip, nvm, chip.name)); }

    // The order matters: the panel click records row and mask, and the button click after it
    // applies to the recorded bit. N110Click writes 1 and N03Click writes 0.
    void SetBit(std::string_view panel, bool one) {
        const auto p = FindBitPanel(panel);
        ASSERT_TRUE(p) << panel;
        wizard.PanelMouseDown(*p);
        one ? wizard.N110Click() : wizard.N03Click();
    }

    CurrentChip chip;
    OptionByteBuffer buffer{};
    std::vector<std::uint8_t> nvm = NvmImageWithOptions();
    // Edits go straight into this buffer, so it has to be declared before the wizard and outlive
    // it.
    OptionByteWizard wizard{buffer};
};

// Each row of panels: which bytes and which hex panel it drives.
struct PanelRow {
    std::string_view prefix;
    int row;
    std::size_t value, complement;
    std::string_view hexPanel;
};
// A value and its complement are neighbours in the data rows (4 and 5) but two apart in the write
// protection rows (8 and 10), so both offsets are spelled out.
constexpr PanelRow kRows[] = {
    {"PnlD0", 0, 4, 5, "GD32xOptD0"},    {"PnlD1", 1, 6, 7, "GD32xOptD1"},
    {"PnlP0", 2, 8, 10, "GD32xOptWP0"},  {"PnlP1", 3, 9, 11, "GD32xOptWP1"},
    {"PnlP2", 4, 12, 14, "GD32xOptWP2"}, {"PnlP3", 5, 13, 15, "GD32xOptWP3"},
};

} // namespace

TEST_F(Wizard, EveryBitPanelEditsItsBitAndComplementOnly) {
    Open();
    for (const auto& r : kRows) {
        ASSERT_EQ(kBitPanelRows[static_cast<std::size_t>(r.row)].hexPanel, r.hexPanel);
        for (int bit = 0; bit < 8; ++bit) {
            const std::string name = std::string(r.prefix) + "B" + std::to_string(bit);
            SCOPED_TRACE(name);
            ASSERT_EQ(BitPanelName({r.row, bit}), name);
            const auto mask = static_cast<std::uint8_t>(1u << bit);
            const OptionByteBuffer before = buffer;

            SetBit(name, false);
            EXPECT_EQ(wizard.selectedRow(), r.row);
            EXPECT_EQ(wizard.selectedMask(), mask);
            // Comparing the whole buffer shows that no third byte moved. The complement is taken
            // from the entire value: byte 5 starts at 0xFF, and clearing bit 0 of byte 4 gives
            // 0xFE and 0x01, not byte 5 with one bit flipped.
            OptionByteBuffer expected = before;
            expected[r.value] = static_cast<std::uint8_t>(before[r.value] & ~mask);
            expected[r.complement] = static_cast<std::uint8_t>(~expected[r.value]);
            ASSERT_EQ(buffer, expected);
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", unsigned{expected[r.value]});
            const auto row = static_cast<std::size_t>(r.row);
            EXPECT_EQ(wizard.view().hexPanels[row], hex);
            EXPECT_EQ(wizard.view().bitPanels[row][static_cast<std::size_t>(bit)],
                      "Bit" + std::to_string(bit) + "=0");

            SetBit(name, true);
            EXPECT_EQ(buffer[r.value], before[r.value] | mask);
            EXPECT_EQ(buffer[r.complement], static_cast<std::uint8_t>(~buffer[r.value]));
            EXPECT_EQ(wizard.view().bitPanels[row][static_cast<std::size_t>(bit)],
                      "Bit" + std::to_string(bit) + "=1");
        }
    }
}

TEST_F(Wizard, ClearingWrp0Bit3ShowsAtOnce) {
    Open();
    SetBit("PnlP0B3", false);
    EXPECT_EQ(buffer[8], 0xF7);
    EXPECT_EQ(buffer[10], 0x08) << "complement before OK";
    EXPECT_EQ(wizard.view().hexPanels[2], "0xf7");
    EXPECT_EQ(wizard.view().bitPanels[2][3], "Bit3=0");
    EXPECT_EQ(wizard.view().bitPanels[2][2], "Bit2=1");
    EXPECT_EQ(wizard.view().hexPanels[3], "0xff");
}

TEST_F(Wizard, MouseDownAloneChangesNothing) {
    Open();
    const OptionByteBuffer before = buffer;
    wizard.PanelMouseDown({5, 7});
    EXPECT_EQ(buffer, before);
    EXPECT_EQ(wizard.selectedRow(), 5);
    EXPECT_EQ(wizard.selectedMask(), 0x80);
}

// A name is a listed prefix, then B and one digit from 0 to 7, with nothing before or after.
// "PnlP0B10" fails although it begins with the valid "PnlP0B1".
TEST(WizardPanels, NamesOutsideTheTableAreNotPanels) {
    for (const char* name : {"PnlP4B0", "PnlP0B8", "PnlP0B", "xPnlP0B1", "PnlD0C1", "PnlP0B10"}) {
        EXPECT_FALSE(FindBitPanel(name)) << name;
    }
    EXPECT_EQ(FindBitPanel("PnlD1B5")->row, 1);
    EXPECT_EQ(FindBitPanel("PnlD1B5")->bit, 5);
}

// Both buttons cover rows 2 to 5, the write protection bytes, and write the complements in the
// same click. Rows 0 and 1 keep even the capitals of the initial "0xFF", whereas a refreshed panel
// reads "0xff".
TEST_F(Wizard, ClearAllAndSetAll) {
    Open();
    wizard.ButtonA0Click();
    for (std::size_t i : {8, 9, 12, 13})
        EXPECT_EQ(buffer[i], 0x00) << i;
    for (std::size_t i : {10, 11, 14, 15})
        EXPECT_EQ(buffer[i], 0xFF) << i;
    for (std::size_t row = 2; row < 6; ++row) {
        EXPECT_EQ(wizard.view().hexPanels[row], "0x00");
        EXPECT_EQ(wizard.view().bitPanels[row][7], "Bit7=0");
    }
    EXPECT_EQ(wizard.view().hexPanels[0], "0xFF") << "hidden rows keep their captions";
    EXPECT_EQ(wizard.view().bitPanels[0][0], "Bit0=1");
    EXPECT_EQ(buffer[4], 0xFF) << "data bytes untouched";

    wizard.ButtonA1Click();
    for (std::size_t i : {8, 9, 12, 13})
        EXPECT_EQ(buffer[i], 0xFF) << i;
    for (std::size_t i : {10, 11, 14, 15})
        EXPECT_EQ(buffer[i], 0x00) << i;
    EXPECT_EQ(wizard.view().hexPanels[5], "0xff");
    EXPECT_EQ(wizard.view().bitPanels[5][0], "Bit0=1");
}

TEST_F(Wizard, CancelRestoresTheBytesOfTheOpening) {
    // A value other than the blank 0xFF, with its matching complement, tells restoring the opened
    // bytes from merely filling the buffer.
    nvm[8] = 0x3C;
    nvm[10] = 0xC3;
    Open();
    const OptionByteBuffer opened = buffer;
    wizard.ButtonA0Click();
    SetBit("PnlD1B2", false);
    wizard.GD32xEROPClick();
    wizard.RadBtnIWGHWClick();
    wizard.BitBtnNGClick();
    EXPECT_EQ(buffer, opened);

    const WizardFinish finish = wizard.Finish(chip, nvm);
    EXPECT_EQ(finish.messageLines[0], "Option Byte Setting: 3c ff ff ff ");
    EXPECT_EQ(std::vector<std::uint8_t>(nvm.begin(), nvm.begin() + 256),
              std::vector<std::uint8_t>(opened.begin(), opened.end()));
}

// In a blank image the complements read 0xFF as well, until OK turns them into 0x00. The first
// message line lists bytes 8, 9, 12 and 13; the second lists bytes 8 to 15 in order.
TEST_F(Wizard, OkAfterACptSelectionWithoutOptionData) {
    std::fill(nvm.begin(), nvm.end(), 0xFF); // no option data: the image's blank value
    Open();
    wizard.BitBtnOKClick();
    const WizardFinish finish = wizard.Finish(chip, nvm);
    EXPECT_EQ(finish.messageLines[0], "Option Byte Setting: ff ff ff ff ");
    EXPECT_EQ(finish.messageLines[1], "Option Byte Buffer: ff ff 00 00 ff ff 00 00 ");
    EXPECT_TRUE(finish.refreshOptionView);
    EXPECT_EQ(nvm[10], 0x00) << "recomputed complements reach the NVM image";
    EXPECT_EQ(nvm[255], 0xFF);
}

// Byte 10 becomes ~0x0F = 0xF0 and byte 15 becomes ~0x81 = 0x7E. Byte 5 keeps its 0x00 although
// byte 4 holds 0x12.
TEST_F(Wizard, OkRecomputesOnlyTheWriteProtectionComplements) {
    nvm[8] = 0x0F;
    nvm[10] = 0x00; // inconsistent in the loaded data
    nvm[13] = 0x81;
    nvm[15] = 0x00;
    nvm[4] = 0x12;
    nvm[5] = 0x00;
    Open();
    wizard.BitBtnOKClick();
    EXPECT_EQ(buffer[10], 0xF0);
    EXPECT_EQ(buffer[11], 0x00);
    EXPECT_EQ(buffer[15], 0x7E);
    EXPECT_EQ(buffer[5], 0x00) << "data complements are not the OK button's business";
}

TEST_F(Wizard, CloseButtonKeepsEditsAndStillWritesTheLines) {
    Open();
    SetBit("PnlP2B0", false);
    // No edit is waiting for OK: the click has already changed bytes 12 and 14, and Finish copies
    // the buffer as it stands.
    const WizardFinish finish = wizard.Finish(chip, nvm); // neither OK nor Cancel
    EXPECT_EQ(buffer[12], 0xFE);
    EXPECT_EQ(buffer[14], 0x01);
    EXPECT_EQ(nvm[12], 0xFE);
    EXPECT_EQ(nvm[14], 0x01);
    EXPECT_EQ(finish.messageLines[0], "Option Byte Setting: ff ff fe ff ");
    EXPECT_EQ(finish.messageLines[1], "Option Byte Buffer: ff ff 00 00 fe ff 01 00 ");
}

// Clearing bit 6 turns 0xFF into 0xBF. Reopening with a replaced image drops that edit, because
// the image is copied over the buffer; the selected row and mask are kept apart from the bytes and
// stay.
TEST_F(Wizard, OpeningTakesTheNvmImageOverEarlierEdits) {
    Open();
    SetBit("PnlP1B6", false);
    wizard.BitBtnOKClick();
    wizard.Finish(chip, nvm);
    EXPECT_EQ(nvm[9], 0xBF);

    nvm = NvmImageWithOptions(); // a new object file replaced the option data
    nvm[200] = 0x77;
    Open();
    EXPECT_EQ(buffer[9], 0xFF);
    EXPECT_EQ(buffer[200], 0x77);
    EXPECT_EQ(wizard.view().hexPanels[3], "0xff");
    EXPECT_EQ(wizard.selectedRow(), 3) << "the recorded panel survives a reopening";
    EXPECT_EQ(wizard.selectedMask(), 0x40);
}

// The image is filled with 0x11 so that a copy in either direction would show: byte 0 of the
// buffer would lose its 0xFF, or byte 13 of the image would become 0x7F.
TEST_F(Wizard, OtherFamiliesKeepTheBufferApartFromTheNvmImage) {
    chip.family = ChipFamily::FG;
    buffer.fill(0xFF);
    buffer[10] = buffer[11] = buffer[14] = buffer[15] = 0x00;
    nvm.assign(4096, 0x11);
    Open();
    EXPECT_EQ(buffer[0], 0xFF) << "no copy from the NVM image";
    SetBit("PnlP3B7", false);
    const WizardFinish finish = wizard.Finish(chip, nvm);
    EXPECT_FALSE(finish.refreshOptionView);
    EXPECT_EQ(nvm[13], 0x11) << "no copy into the NVM image";
    EXPECT_EQ(buffer[13], 0x7F);
}

TEST_F(Wizard, NothingWithoutASelectedChip) {
    chip.chipSelected = false;
    EXPECT_FALSE(wizard.Open(chip, nvm, chip.name));
    EXPECT_EQ(buffer, OptionByteBuffer{});
    EXPECT_EQ(wizard.view().caption, "Config Option Byte Wizard");
}

// 0x5A is 01011010 in binary, so bit 0 shows 0 and bit 1 shows 1.
TEST_F(Wizard, CaptionAndDisplayOnOpening) {
    chip.name = "CPT2816Cxx-A3";
    nvm[9] = 0x5A;
    Open();
    EXPECT_EQ(wizard.view().caption, "CPT2816Cxx-A3 Option Byte Setup");
    EXPECT_EQ(wizard.view().hexPanels[3], "0x5a");
    EXPECT_EQ(wizard.view().bitPanels[3][0], "Bit0=0");
    EXPECT_EQ(wizard.view().bitPanels[3][1], "Bit1=1");
    EXPECT_EQ(wizard.view().hexPanels[1], "0xFF") << "hidden rows are not refreshed";
    EXPECT_EQ(wizard.view().PanelGD32xROP, "0xA5");
}

TEST_F(Wizard, HiddenRdpAndUserRows) {
    Open();
    EXPECT_TRUE(wizard.RadioButtonClick("GD32xEROP"));
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(buffer[1], 0xFF);
    EXPECT_EQ(wizard.view().PanelGD32xROP, "0x00");
    EXPECT_TRUE(wizard.RadioButtonClick("GD32xDROP"));
    EXPECT_EQ(buffer[0], 0xA5);
    EXPECT_EQ(buffer[1], 0x5A);
    EXPECT_EQ(wizard.view().PanelGD32xROP, "0xA5");

    const struct {
        std::string_view clear, set;
        std::uint8_t mask;
    } userRows[] = {
        {"RadBtnRstStb", "RadBtnNtRstStb", 0x04},
        {"RadBtnRstStp", "RadBtnNtRstStp", 0x02},
        {"RadBtnIWGHW", "RadBtnIWGSW", 0x01},
    };
    for (const auto& u : userRows) {
        SCOPED_TRACE(std::string(u.clear));
        // Each pair starts from 0xF7 again, so one result does not feed the next. With mask 0x04,
        // clearing gives 0xF3 and the complement 0x0C, and setting gives 0xF7 back.
        buffer[2] = 0xF7;
        EXPECT_TRUE(wizard.RadioButtonClick(u.clear));
        EXPECT_EQ(buffer[2], 0xF7 & ~u.mask);
        EXPECT_EQ(buffer[3], static_cast<std::uint8_t>(~buffer[2]));
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", unsigned{buffer[2]});
        EXPECT_EQ(wizard.view().GD32xOptUSER, hex);
        EXPECT_TRUE(wizard.RadioButtonClick(u.set));
        EXPECT_EQ(buffer[2], 0xF7 | u.mask);
        EXPECT_EQ(buffer[3], static_cast<std::uint8_t>(~buffer[2]));
    }
    // The return value tells whether the name was handled as a radio button, and the OK button's
    // name is not.
    EXPECT_FALSE(wizard.RadioButtonClick("BitBtnOK"));
}
