// The main window's option byte wizard, constant data, serial-number controls
// and read-address dialog, with the dialogs driven by the test.
#include <QAction>
#include <QCheckBox>
#include <QSpinBox>

#include "app/gui/constant_data_dialog.h"
#include "app/gui/option_wizard_dialog.h"
#include "app/gui/read_address_dialog.h"
#include "image_flow_fixture.h"
#include "images/constant_data_messages.h"
#include "images/image_messages.h"
#include "images/serial_number_text.h"
#include "operations/commands/batch.h"

namespace korvel::testing {
namespace {

// Two passes through one wizard on one loaded file: the first confirms it untouched, the second
// presses ButtonA0 before OK. The log lines, the core's option bytes, the NVM image and the grid
// are then compared for the same bytes.
TEST_F(ImageFlowTest, OptionWizardForACptChipWritesItsLinesAndShowsTheOptionArea) {
    window->ButtonOptClick(); // no chip: nothing opens
    EXPECT_TRUE(dialogs.empty());

    ChooseChip("CPT2816QN24-A1");
    // The 0x0800 goes with the chip's flash start at 0x08000000, so the object file lies inside
    // the CPT flash and loads without option data.
    LoadFile("a.hex", HexFile(Pattern(32), 0, 0x0800));
    ASSERT_TRUE(window->state().image.imageLoaded);
    // Choosing the chip ran a dialog too; forgetting it makes the sizes and indexes below count
    // wizard openings.
    dialogs.clear();
    // The runner below captures this function by reference, so assigning a new one later changes
    // what happens in the wizard without installing the runner again.
    std::function<void(app::OptionWizardDialog&)> edit = [](app::OptionWizardDialog&) {};
    answer = [&edit](QDialog& dialog) {
        auto* wizard = qobject_cast<app::OptionWizardDialog*>(&dialog);
        // Any other dialog that turns up is declined, so it cannot change the state under test.
        if (wizard == nullptr) return static_cast<int>(QDialog::Rejected);
        EXPECT_EQ(wizard->windowTitle(), "CPT2816QN24-A1 Option Byte Setup");
        edit(*wizard);
        // The runner stands in for exec(): it calls the OK handler itself and hands back the
        // result the dialog was left with.
        wizard->BitBtnOKClick();
        return wizard->result();
    };
    // An object file without option data: the family's write protection off.
    Find<QAbstractButton>("ButtonOpt")->click();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(LinesEndingWith("Option Byte Setting: ff ff ff ff "), 1);
    // The buffer holds the setting two bytes at a time, with the complement of both behind them:
    // ff ff becomes ff ff 00 00. Four setting bytes therefore give eight buffer bytes.
    EXPECT_EQ(LinesEndingWith("Option Byte Buffer: ff ff 00 00 ff ff 00 00 "), 1);

    edit = [](app::OptionWizardDialog& wizard) { wizard.ButtonA0Click(); };
    Find<QAbstractButton>("ButtonOpt")->click();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0], dialogs[1]); // one wizard, reused
    EXPECT_EQ(LinesEndingWith("Option Byte Setting: 00 00 00 00 "), 1);
    EXPECT_EQ(LinesEndingWith("Option Byte Buffer: 00 00 ff ff 00 00 ff ff "), 1);
    // The bytes went back into the NVM image, and its view shows them.
    const auto& state = window->state();
    // Index 8 holds a setting byte and index 10 its complement, hence 00 here and FF two bytes
    // further on.
    EXPECT_EQ(state.optionBytes[8], 0x00);
    EXPECT_EQ(state.image.nvmImage[8], 0x00);
    EXPECT_EQ(state.image.nvmImage[10], 0xFF);
    EXPECT_EQ(Tabs()->tabText(NvmTab()), "Option Data");
    EXPECT_TRUE(Tabs()->isTabVisible(NvmTab()));
    // 64 rows of 16 bytes show 1024 bytes of the option area.
    EXPECT_EQ(Rows("EEPDataView"), 64);
    EXPECT_EQ(Cell("EEPDataView", 0, 0), "0x08010000");
    // Column 0 is the address, so byte n of a row stands in column n + 1: byte 8 in column 9, byte
    // 10 in column 11.
    EXPECT_EQ(Cell("EEPDataView", 0, 9), "00");
    EXPECT_EQ(Cell("EEPDataView", 0, 11), "ff");
    EXPECT_TRUE(boxes.isEmpty());
}

// Places data in the flash, then in the NVM, then cancels. The first two steps refresh different
// things: flash data reach the grid but leave the file's checksums alone, while NVM data also log
// a new NVM checksum and tick ChkBoxNVM.
TEST_F(ImageFlowTest, ConstantDataArePlacedAndShownWithoutTouchingTheFileChecksums) {
    ChooseChip("LKS32MC088C6Tx ");
    dialogs.clear();
    Find<QAbstractButton>("ButtonCfgSN")->click(); // no data loaded yet
    EXPECT_EQ(boxes, QStringList{Q(images::kSelectChipAndLoadFirst)});
    EXPECT_TRUE(dialogs.empty());
    boxes.clear();

    std::vector<std::uint8_t> flash = Pattern(0x100, 4);
    LoadFile("a.hex", HexFile(flash));
    // Captured by reference below, so filling it in before a click decides what the next dialog is
    // given.
    images::ConfigSNForm typed;
    answer = [&typed](QDialog& dialog) {
        auto* constant = qobject_cast<app::ConstantDataDialog*>(&dialog);
        if (constant == nullptr) return static_cast<int>(QDialog::Rejected);
        constant->setForm(typed);
        constant->BitBtnOKClick();
        return constant->result();
    };

    // 0x100 is the first address behind the loaded pattern, so the three bytes replace 0xFF fill.
    // Their sum is 0xF1 where the fill gave 0x2FD, so a checksum taken again from the image would
    // differ from the file's.
    typed = {"0x00000100", images::ConstantDataArea::MainFlash, images::ConstantDataFormat::Hex,
             "12 34 AB "};
    Find<QAbstractButton>("ButtonCfgSN")->click();
    const auto& image = window->state().image;
    EXPECT_EQ(image.mainImage[0x100], 0x12);
    EXPECT_EQ(image.mainImage[0x102], 0xAB);
    // Address 0x100 is row 0x10 at 16 bytes a row, and its first byte stands in column 1, after
    // the address.
    EXPECT_EQ(Cell("HexViewer", 0x10, 1), "12");
    EXPECT_EQ(Cell("HexViewer", 0x10, 3), "ab");
    // The flash checksums stay those of the loaded file.
    std::uint32_t sum = 0xFFu * static_cast<std::uint32_t>(0x8000 - flash.size());
    for (std::uint8_t b : flash)
        sum += b;
    // Two's complement of the low 16 bits of the sum. When those bits are zero the subtraction
    // gives 0x10000, which the cast turns into 0.
    const auto acc = static_cast<std::uint16_t>(0x10000 - (sum & 0xFFFF));
    EXPECT_EQ(image.flashAcc, acc);
    EXPECT_EQ(Panel(0), Q(images::FileChecksumPanelText(acc)));

    typed = {"0x00000010", images::ConstantDataArea::Nvm, images::ConstantDataFormat::String, "OK"};
    Find<QAbstractButton>("ButtonCfgSN")->click();
    EXPECT_EQ(image.nvmImage[0x10], 'O');
    EXPECT_EQ(image.nvmImage[0x11], 'K');
    EXPECT_EQ(Cell("EEPDataView", 1, 1), "4f");
    EXPECT_EQ(LinesEndingWith(Q(images::NvmAccText(image.nvmAcc))), 1);
    EXPECT_TRUE(Find<QCheckBox>("ChkBoxNVM")->isChecked());

    // Cancel writes nothing and refreshes nothing.
    answer = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
    // An unchanged line count after the click shows that the cancelled dialog logged nothing,
    // neither a placement nor a checksum.
    const std::size_t lines = window->engine().log().lines().size();
    Find<QAbstractButton>("ButtonCfgSN")->click();
    EXPECT_EQ(window->engine().log().lines().size(), lines);
    EXPECT_TRUE(boxes.isEmpty());
}

// The first click enables the serial-number fields and the second disables them again. The
// conversion part then works on the disabled edit, which still takes setText() from code.
TEST_F(ImageFlowTest, SerialNumberControlsFollowTheirCheckBoxes) {
    auto* enable = Find<QCheckBox>("CheckBoxSN");
    const char* fields[] = {"SNEdit1", "GainEdit", "AddrEdit", "SNOrderChk", "ChkBoxPCSN"};
    enable->click();
    for (const char* name : fields)
        EXPECT_TRUE(Find<QWidget>(name)->isEnabled()) << name;
    enable->click();
    for (const char* name : fields)
        EXPECT_FALSE(Find<QWidget>(name)->isEnabled()) << name;

    auto* edit = Find<QLineEdit>("SNEdit1");
    auto* decimal = Find<QCheckBox>("ChkBoxSNDP");
    edit->setText("0x0000FFFF");
    decimal->click();
    EXPECT_EQ(edit->text(), "65535");
    decimal->click();
    // The way back always writes eight lower-case digits, so the FFFF typed above returns as ffff.
    EXPECT_EQ(edit->text(), "0x0000ffff");
    EXPECT_TRUE(boxes.isEmpty());

    // Text that is no number is left as typed, and the box quotes it.
    edit->setText("12G");
    decimal->click();
    EXPECT_EQ(boxes, QStringList{Q(images::ConversionErrorText("12G"))});
    EXPECT_EQ(edit->text(), "12G");
}

// The cases build on one another: the window's state carries over, so every dialog must open on
// the address the case before it left, and the last case expects the values of the second.
TEST_F(ImageFlowTest, ReadAddressDialogKeepsItsValuesInTheState) {
    struct Case {
        const char* typed;
        int length;
        images::ReadAddressValues after;
        bool box;
    };
    // Addresses are rounded down to a multiple of 16, so 0x08010005 gives 0x08010000. Text without
    // a prefix is decimal: 4096 is 0x1000.
    const Case cases[] = {
        {"0x08010005", 272, {0x08010000, 272}, false},
        {"4096", 16, {0x1000, 16}, false},
        {"0xZZ", 4096, {0x1000, 16}, true}, // not a number: values kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        boxes.clear();
        // Copied before the trigger, because OK overwrites the values in the state.
        const images::ReadAddressValues before = window->state().readAddress;
        answer = [&c, before](QDialog& dialog) {
            auto* read = qobject_cast<app::ReadAddressDialog*>(&dialog);
            if (read == nullptr) return static_cast<int>(QDialog::Rejected);
            EXPECT_EQ(read->findChild<QLineEdit*>("EditAddr")->text(),
                      QString("0x%1").arg(before.readAddress, 8, 16, QChar('0')));
            read->findChild<QLineEdit*>("EditAddr")->setText(c.typed);
            read->findChild<QSpinBox*>("SpinEditRD")->setValue(c.length);
            read->BitBtnOKClick();
            return read->result();
        };
        window->findChild<QAction*>("ReadAddress1")->trigger();
        EXPECT_EQ(window->state().readAddress.readAddress, c.after.readAddress);
        EXPECT_EQ(window->state().readAddress.readLength, c.after.readLength);
        EXPECT_EQ(boxes.size(), c.box ? 1 : 0);
        // The read it started waits for a unit; the next dialog waits for it.
        operations::StopBatch(window->session());
    }
}

} // namespace
} // namespace korvel::testing
