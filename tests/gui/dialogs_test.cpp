// The chip selection, load-address, read-address and constant-data dialogs,
// driven through their widgets without exec(): what they show, what OK,
// No/Cancel and bad input leave in the core state, and the boxes they ask for.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include "app/gui/bin_offset_dialog.h"
#include "app/gui/chip_select_dialog.h"
#include "app/gui/constant_data_dialog.h"
#include "app/gui/read_address_dialog.h"
#include "images/constant_data_messages.h"
#include "images/serial_number_text.h"

namespace korvel::testing {
namespace {

using chips::ChipFamily;

// Finds a child by type and object name at any depth. ASSERT_NE cannot be used in a function that
// returns a value, so a missing name is recorded as a failure and null goes back to the caller.
template <typename T> T* Child(const QWidget& dialog, const char* name) {
    auto* child = dialog.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Works for push buttons and radio buttons alike through their common base. click() runs the
// connected handlers before it returns, so the tests can check the outcome on the next line.
void Click(const QWidget& dialog, const char* button) {
    Child<QAbstractButton>(dialog, button)->click();
}

// Passes the length along because a string_view need not end in a zero byte.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// ---- TChipSelForm ----

TEST(ChipSelectDialog, OpensOnTheChipsFamilyWithItsFirstModelSelected) {
    // The family is set before the dialog is built, since the constructor picks the list and the
    // checked radio button from it.
    chips::CurrentChip chip;
    chip.family = ChipFamily::SC;
    app::ChipSelectDialog dialog(chip);
    EXPECT_EQ(dialog.windowTitle(), "ChipSelForm");
    auto* list = Child<QListWidget>(dialog, "ListBoxCP");
    ASSERT_EQ(list->count(), 36);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(list->item(0)->text(), "SC32F5232JV1G");
    auto* sc = Child<QRadioButton>(dialog, "RadioButtonSC");
    EXPECT_TRUE(sc->isChecked());
    EXPECT_EQ(sc->text(), QString::fromUtf8("士兰微"));
    for (const char* name :
         {"RadioButtonLKS", "RadioButtonCPT", "RadioButtonFG", "RadioButtonSC"}) {
        // Hidden buttons still react to click() from code, which is how the tests below change the
        // family.
        EXPECT_TRUE(Child<QRadioButton>(dialog, name)->isHidden()) << name;
    }
}

// Picks a family and a row, then confirms, and checks that every property of the model arrives in
// the chip together. The chip must stay unselected until OK.
TEST(ChipSelectDialog, OkAssignsTheModelOfTheFamilyAndRowChosen) {
    struct Case {
        const char* radioButton;
        int row;
        const char* name;
        ChipFamily family;
        std::uint8_t familyCode;
        std::uint16_t flashSizeKB;
        std::uint16_t nvmSize;
    };
    // The two LKS rows differ in flash size, 32 and 64, so the size has to come from the model and
    // not from its family. The blank at the end of the LKS names is part of the name and is
    // compared too.
    const Case cases[] = {
        {"RadioButtonLKS", 0, "LKS32MC088C6Tx ", ChipFamily::LKS, 0x00, 32, 1024},
        {"RadioButtonLKS", 21, "LKS32MC089R8Qx ", ChipFamily::LKS, 0x00, 64, 1024},
        {"RadioButtonCPT", 6, "CPT2816Cxx-A3", ChipFamily::CPT, 0x40, 32, 0},
        {"RadioButtonFG", 1, "FG8590Q48xx", ChipFamily::FG, 0x10, 64, 0},
        {"RadioButtonSC", 5, "SC32F52128LF1G", ChipFamily::SC, 0x80, 128, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chips::CurrentChip chip; // CPT, as after the start-up reset
        chip.family = ChipFamily::CPT;
        app::ChipSelectDialog dialog(chip);
        // The spy has to exist before the click, as it records just the signals sent after its
        // construction.
        QSignalSpy finished(&dialog, &QDialog::finished);
        Click(dialog, c.radioButton);
        // The row counts within the list of the family shown, so the family has to be clicked
        // first.
        Child<QListWidget>(dialog, "ListBoxCP")->setCurrentRow(c.row);
        EXPECT_FALSE(chip.chipSelected); // nothing reaches the chip before OK
        Click(dialog, "BitBtnOK");

        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(chip.chipSelected);
        EXPECT_EQ(chip.name, c.name);
        EXPECT_EQ(chip.family, c.family);
        EXPECT_EQ(chip.familyCode, c.familyCode);
        EXPECT_EQ(chip.modelIndex, c.row);
        EXPECT_EQ(chip.flashSizeKB, c.flashSizeKB);
        EXPECT_EQ(chip.nvmSize, c.nvmSize);
    }
}

// Shows another family and then tries both ways out: OK without a row, which must not close the
// dialog, and No, which closes it. The family looked at in between must not reach the chip.
TEST(ChipSelectDialog, NoAndAnOkWithoutSelectionLeaveTheChipAsItWas) {
    chips::CurrentChip chip;
    chip.family = ChipFamily::CPT;
    chip.name = "CPT2816QN16-A1";
    chip.chipSelected = true;
    // A copy, because the dialog works on the chip itself.
    const chips::CurrentChip before = chip;

    app::ChipSelectDialog dialog(chip);
    QSignalSpy finished(&dialog, &QDialog::finished);
    Click(dialog, "RadioButtonFG");
    // Clicking the radio button refills the list at once, here with the two FG models.
    EXPECT_EQ(Child<QListWidget>(dialog, "ListBoxCP")->count(), 2);
    // Row -1 takes the selection away, which a user cannot see as a row of the list.
    Child<QListWidget>(dialog, "ListBoxCP")->setCurrentRow(-1);
    Click(dialog, "BitBtnOK"); // nothing selected: nothing to confirm, the dialog stays
    EXPECT_EQ(finished.count(), 0);

    Click(dialog, "BitBtnNO");
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(chip.family, before.family); // the family shown does not stick
    EXPECT_EQ(chip.name, before.name);
    EXPECT_EQ(chip.flashSizeKB, before.flashSizeKB);
}

// ---- TFormOfsAddr ----

TEST(BinOffsetDialog, ShowsTheFlashStartAndTakesTheTypedAddress) {
    // The dialog writes its result into this image's binOffset, and error texts go to the
    // callback, which collects them here.
    images::MemoryImage image;
    QStringList boxes;
    app::BinOffsetDialog dialog(image, [&](const QString& text) { boxes << text; });
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("设置BIN文件偏移地址"));
    images::ImageGeometry cpt;
    cpt.family = images::ImageFamily::CPT;
    cpt.flashStart = 0x08000000;
    cpt.flashEnd = 0x08007FFF;

    // The offset is the typed address less the flash start: 0x08008000 - 0x08000000 = 0x8000.
    // Hexadecimal may begin with 0x, x or $, with blanks before it; other text is decimal, so
    // 134217744, which is 0x08000010, gives 0x10. The first case lies one past flashEnd and is
    // still accepted here.
    struct Case {
        const char* text;
        std::int32_t binOffset;
    };
    // The dialog is reused from one load to the next.
    for (const Case& c : {Case{"0x08008000", 0x8000}, Case{"  $08000100", 0x100},
                          Case{"134217744", 0x10}, Case{"x08000000", 0}}) {
        SCOPED_TRACE(c.text);
        // A leftover value, so that the zero checked below must come from FormShow().
        image.binOffset = 1234;
        dialog.FormShow(cpt);
        auto* edit = Child<QLineEdit>(dialog, "EditOfsAddr");
        EXPECT_EQ(edit->text(), "0x08000000");
        EXPECT_EQ(image.binOffset, 0); // closed without OK: loads at the flash start
        edit->setText(c.text);
        Click(dialog, "BitBtn1");
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(image.binOffset, c.binOffset);
    }
    EXPECT_TRUE(boxes.isEmpty());
}

// Bad text closes the dialog with a result of its own. The caller needs it, because a dialog
// closed without OK still loads at the flash start, whereas this must stop the load.
TEST(BinOffsetDialog, TextThatIsNoNumberShowsTheConversionErrorAndAbandons) {
    images::MemoryImage image;
    QStringList boxes;
    app::BinOffsetDialog dialog(image, [&](const QString& text) { boxes << text; });
    dialog.FormShow(images::ImageGeometry{});
    Child<QLineEdit>(dialog, "EditOfsAddr")->setText("0x80G0");
    QSignalSpy finished(&dialog, &QDialog::finished);
    Click(dialog, "BitBtn1");
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(dialog.result(), app::BinOffsetDialog::NotANumber);
    // The offset keeps the zero that FormShow() gave it.
    EXPECT_EQ(image.binOffset, 0);
    EXPECT_EQ(boxes, QStringList{Text(images::ConversionErrorText("0x80G0"))});
}

// ---- TSetAddressForm ----

TEST(ReadAddressDialog, ShowsTheValuesAndOkStoresAnAlignedAddressAndLength) {
    // OK clears the low four bits of the address: $1F is 31 and becomes 0x10, while 4096 is 0x1000
    // already and stays. The lengths are multiples of the spin box's step of 16.
    struct Case {
        const char* text;
        int length;
        std::uint32_t readAddress;
    };
    for (const Case& c : {Case{"0x08010005", 4096, 0x08010000}, Case{"4096", 16, 0x1000},
                          Case{" $1F", 272, 0x10}}) {
        SCOPED_TRACE(c.text);
        // Fresh values for every case, so the text and length shown at opening do not depend on
        // the case before.
        images::ReadAddressValues values{0x00002340, 256};
        app::ReadAddressDialog dialog(values, nullptr);
        EXPECT_EQ(dialog.windowTitle(), "Specify Read Address");
        auto* edit = Child<QLineEdit>(dialog, "EditAddr");
        auto* spin = Child<QSpinBox>(dialog, "SpinEditRD");
        EXPECT_EQ(edit->text(), "0x00002340");
        EXPECT_EQ(spin->value(), 256);
        EXPECT_EQ(spin->minimum(), 16);
        EXPECT_EQ(spin->maximum(), 4096);
        EXPECT_EQ(spin->singleStep(), 16);
        edit->setText(c.text);
        spin->setValue(c.length);
        Click(dialog, "BitBtnOK");
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(values.readAddress, c.readAddress);
        EXPECT_EQ(values.readLength, c.length);
    }
}

// Tries the two ways to leave without storing: closing the dialog after typing a valid address,
// and pressing OK on a bad one. Both must leave address and length at zero, even though the spin
// box cannot show zero.
TEST(ReadAddressDialog, ValuesStayWhenClosedWithoutOkOrOnABadAddress) {
    images::ReadAddressValues values; // zero at start-up
    QStringList boxes;
    {
        app::ReadAddressDialog dialog(values, [&](const QString& text) { boxes << text; });
        // The stored length 0 lies below the spin box's minimum, so 16 is shown. The stored value
        // stays 0 unless OK succeeds.
        EXPECT_EQ(Child<QSpinBox>(dialog, "SpinEditRD")->value(), 16); // kept inside 16..4096
        Child<QLineEdit>(dialog, "EditAddr")->setText("0x1000");
        dialog.reject();
    }
    EXPECT_EQ(values.readAddress, 0u);
    EXPECT_EQ(values.readLength, 0u);

    app::ReadAddressDialog dialog(values, [&](const QString& text) { boxes << text; });
    // A prefix without digits is no number, so OK fails as a whole and the valid length 64 is not
    // stored either.
    Child<QLineEdit>(dialog, "EditAddr")->setText("0x");
    Child<QSpinBox>(dialog, "SpinEditRD")->setValue(64);
    Click(dialog, "BitBtnOK");
    EXPECT_EQ(dialog.result(), app::ReadAddressDialog::NotANumber);
    EXPECT_EQ(values.readAddress, 0u);
    EXPECT_EQ(values.readLength, 0u);
    EXPECT_EQ(boxes, QStringList{Text(images::ConversionErrorText("0x"))});
}

// ---- TConfigSNForm ----

class ConstantDataDialogTest : public ::testing::Test {
protected:
    // First come the first and last flash address, then the address proposed for the NVM area. For
    // sc both areas begin at 0, so a data byte's address alone does not tell which image it
    // belongs to.
    const images::ConstantDataChip cpt{0x08000000, 0x08007FFF, 0x08010000, 0};
    const images::ConstantDataChip sc{0x00000000, 0x00007FFF, 0x00000000, 512};
    images::MemoryImage image;
    QStringList boxes;
    // Declared after image and boxes, which it refers to: members are built in this order and
    // destroyed in reverse, so both outlive the dialog. GoogleTest makes a new fixture for every
    // test, so no placement or box carries over.
    app::ConstantDataDialog dialog{image, [this](const QString& text) { boxes << text; }};

    QLineEdit* AddrEditSN() { return Child<QLineEdit>(dialog, "AddrEditSN"); }
    QLineEdit* EditDataSN() { return Child<QLineEdit>(dialog, "EditDataSN"); }
};

// FormShow() proposes the flash start, and switching the area replaces the address by that area's
// start, in both directions.
TEST_F(ConstantDataDialogTest, DesignAndTheAddressProposedPerArea) {
    EXPECT_EQ(dialog.windowTitle(), "Config S/N Constant");
    EXPECT_EQ(dialog.size(), QSize(422, 299));
    EXPECT_TRUE(Child<QWidget>(dialog, "ChkBoxSNEndin")->isHidden());
    EXPECT_EQ(EditDataSN()->maxLength(), 255);

    dialog.FormShow(cpt);
    EXPECT_EQ(AddrEditSN()->text(), "0x08000000");
    Click(dialog, "RadioGrpSNItem1");
    EXPECT_EQ(AddrEditSN()->text(), "0x08010000");
    Click(dialog, "RadioGrpSNItem0");
    EXPECT_EQ(AddrEditSN()->text(), "0x08000000");
}

TEST_F(ConstantDataDialogTest, TypedLettersTurnUpperCase) {
    EditDataSN()->setFocus();
    // Sends real key events, so the text passes through the edit's typing path. Digits and blanks
    // come out unchanged, and X shows that letters outside hexadecimal are not held back.
    QTest::keyClicks(EditDataSN(), "ab 1f x");
    EXPECT_EQ(EditDataSN()->text(), "AB 1F X");
}

// Writes hexadecimal bytes for one chip and then characters for another with the same dialog, so
// FormShow() has to replace the chip's addresses and forget the earlier placement.
TEST_F(ConstantDataDialogTest, OkWritesHexOrStringDataIntoTheImage) {
    dialog.FormShow(cpt);
    // The image is indexed from the flash start: 0x08001000 - 0x08000000 = 0x1000.
    AddrEditSN()->setText("0x08001000");
    Click(dialog, "RadioGroupFMItem1");
    EditDataSN()->setText("12 34 AB");
    Click(dialog, "BitBtnOK");
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(image.mainImage[0x1000], 0x12);
    EXPECT_EQ(image.mainImage[0x1001], 0x34);
    EXPECT_EQ(image.mainImage[0x1002], 0xAB);
    // A new image holds zeros, so this byte shows that nothing but zero was put behind the three
    // data bytes.
    EXPECT_EQ(image.mainImage[0x1003], 0x00);
    ASSERT_TRUE(dialog.placement().has_value());
    EXPECT_EQ(dialog.placement()->area, images::ConstantDataArea::MainFlash);

    // Reused with string data at the flash start of another chip.
    dialog.FormShow(sc);
    // Cleared by FormShow(), so a caller cannot take the last placement for a new one.
    EXPECT_FALSE(dialog.placement().has_value());
    Click(dialog, "RadioGroupFMItem0");
    // The address is left as proposed, 0x00000000 for sc, so the characters land at index 0. As
    // hexadecimal the same text would be the single byte 0xAB.
    EditDataSN()->setText("AB");
    Click(dialog, "BitBtnOK");
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(image.mainImage[0], 'A');
    EXPECT_EQ(image.mainImage[1], 'B');
    EXPECT_TRUE(boxes.isEmpty());
}

// No format is chosen here: the dialog starts with string data, so OK is stored as its two
// character codes.
TEST_F(ConstantDataDialogTest, NvmAreaDataGoToTheNvmImage) {
    dialog.FormShow(sc);
    Click(dialog, "RadioGrpSNItem1");
    AddrEditSN()->setText("0x10");
    EditDataSN()->setText("OK");
    Click(dialog, "BitBtnOK");
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.placement()->area, images::ConstantDataArea::Nvm);
    EXPECT_EQ(image.nvmImage[0x10], 'O');
    EXPECT_EQ(image.nvmImage[0x11], 'K');
    // The sc flash starts at 0 as well, so data sent to the wrong area would show up at this same
    // index.
    EXPECT_EQ(image.mainImage[0x10], 0x00);
}

// The two errors are handled differently. Missing data show a box and put the focus on the data
// field with the dialog still open; an address that is no number shows a box and closes the dialog
// with NotANumber.
TEST_F(ConstantDataDialogTest, EmptyDataKeepTheDialogOpenAndBadAddressClosesIt) {
    dialog.FormShow(cpt);
    QSignalSpy finished(&dialog, &QDialog::finished);
    Click(dialog, "BitBtnOK");
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(dialog.focusWidget(), EditDataSN());
    EXPECT_EQ(boxes, QStringList{Text(images::kEnterValidData)});

    const std::vector<std::uint8_t> before(image.mainImage.begin(), image.mainImage.begin() + 64);
    AddrEditSN()->setText("0x0800100Z");
    EditDataSN()->setText("12 ");
    Click(dialog, "BitBtnOK");
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(dialog.result(), app::ConstantDataDialog::NotANumber);
    // The box about the missing data is still first in the list, so the new one is looked up at
    // the end.
    EXPECT_EQ(boxes.last(), Text(images::ConversionErrorText("0x0800100Z")));
    EXPECT_FALSE(dialog.placement().has_value());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), image.mainImage.begin()));
}

TEST_F(ConstantDataDialogTest, CancelWritesNothing) {
    dialog.FormShow(cpt);
    // With the proposed address 0x08000000 this would go to index 0 of the image, the byte checked
    // below.
    EditDataSN()->setText("55");
    Click(dialog, "BitBtnCancel");
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.placement().has_value());
    EXPECT_EQ(image.mainImage[0], 0x00);
}

} // namespace
} // namespace korvel::testing
