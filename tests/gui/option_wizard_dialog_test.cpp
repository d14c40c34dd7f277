// The option byte wizard dialog: its 48 bit panels, the pop-up that sets one
// bit, the all-bits buttons, and what OK, Cancel, Escape and the close button
// leave in the option buffer and the NVM image.
#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <array>
#include <gtest/gtest.h>

#include "app/gui/option_wizard_dialog.h"

namespace korvel::testing {
namespace {

using chips::BitPanel;

// The dialog edits the fixture's buffer in place, so a test acts through the widgets and then
// reads the bytes here. Open loads the buffer from nvm, and Finish reports the outcome as message
// lines.
class OptionWizardDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        chip.chipSelected = true;
        chip.family = chips::ChipFamily::CPT;
        chip.name = "CPT2816QN24-A1";
        // The NVM image as an object file without option data leaves it, with
        // the write-protection complements consistent.
        nvm.fill(0xFF);
        // The complement of a write-protection byte sits two bytes after it, so 8 pairs with 10, 9
        // with 11, 12 with 14 and 13 with 15.
        for (std::size_t i : {10, 11, 14, 15})
            nvm[i] = 0x00;
    }

    QLabel* Label(const QString& name) {
        auto* label = dialog.findChild<QLabel*>(name);
        EXPECT_NE(label, nullptr) << name.toStdString();
        return label;
    }
    // The row is an index into kBitPanelRows, where row 0 is Data 0 and rows 2 to 5 are WRP0 to
    // WRP3. Panel(2, 3) is thus WRP0 bit 3.
    QLabel* Panel(int row, int bit) {
        return Label(QString::fromStdString(chips::BitPanelName(BitPanel{row, bit})));
    }
    void Click(const char* name) { dialog.findChild<QAbstractButton*>(name)->click(); }

    // A right click on a panel as the operator does it: the press records the
    // bit, the context menu event opens the pop-up, then an item is chosen.
    void SetBitWithPopup(int row, int bit, const char* item) {
        QLabel* panel = Panel(row, bit);
        QTest::mousePress(panel, Qt::RightButton);
        QTest::mouseRelease(panel, Qt::RightButton);
        // QTest delivers just the press and release to the panel, so the context menu event that a
        // window system would add is built and sent here.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(2, 2),
                                    panel->mapToGlobal(QPoint(2, 2)));
        QCoreApplication::sendEvent(panel, &menuEvent);
        auto* menu = dialog.findChild<QMenu*>("PopupMenu1");
        ASSERT_TRUE(menu->isVisible());
        // trigger() runs the item without closing the menu, so the menu is closed by hand before
        // the next panel is clicked.
        menu->findChild<QAction*>(item)->trigger();
        menu->close();
    }

    chips::CurrentChip chip;
    chips::OptionByteBuffer buffer{};
    std::array<std::uint8_t, 4096> nvm{};
    app::OptionWizardDialog dialog{buffer};
};

TEST_F(OptionWizardDialogTest, BuildsTheBitPanelsOfEveryRow) {
    EXPECT_EQ(dialog.windowTitle(), "Config Option Byte Wizard");
    EXPECT_EQ(dialog.size(), QSize(715, 295));
    for (std::size_t row = 0; row < chips::kBitPanelRows.size(); ++row) {
        const auto& r = chips::kBitPanelRows[row];
        for (int bit = 0; bit < 8; ++bit) {
            QLabel* panel = Panel(static_cast<int>(row), bit);
            ASSERT_NE(panel, nullptr);
            // The buffer is still all zero at this point, so these ones are the panels' initial
            // text and are not read from the buffer.
            EXPECT_EQ(panel->text(), QStringLiteral("Bit%1=1").arg(bit));
            EXPECT_EQ(panel->toolTip(), QString::fromUtf8("用鼠标右键进行设定"));
            // The dialog is not shown in this test, so isVisible() would be false for hidden and
            // shown rows alike.
            EXPECT_EQ(panel->isVisibleTo(&dialog), r.shown) << panel->objectName().toStdString();
        }
        EXPECT_EQ(Label(QString::fromUtf8(r.hexPanel.data()))->text(), "0xFF");
    }
    EXPECT_EQ(dialog.findChildren<QLabel*>(QRegularExpression("^Pnl[DP][0-3]B[0-7]$")).size(), 48);
    // Bit 7 is the leftmost panel of a row.
    dialog.layout()->activate();
    EXPECT_LT(Panel(2, 7)->pos().x(), Panel(2, 0)->pos().x());
    EXPECT_EQ(dialog.findChild<QPushButton*>("ButtonA1")->text(), "Set All to 1 ");
    EXPECT_FALSE(dialog.findChild<QRadioButton*>("GD32xDROP")->isVisibleTo(&dialog));
}

TEST_F(OptionWizardDialogTest, OpenNeedsAChipAndShowsTheNvmImagesOptionBytes) {
    chip.chipSelected = false;
    EXPECT_FALSE(dialog.Open(chip, nvm, "x"));
    chip.chipSelected = true;
    nvm[8] = 0x5A;
    nvm[10] = 0xA5;
    ASSERT_TRUE(dialog.Open(chip, nvm, "CPT2816Cxx-A3"));
    // The title comes from the text passed to Open and not from chip.name, which is CPT2816QN24-A1
    // here.
    EXPECT_EQ(dialog.windowTitle(), "CPT2816Cxx-A3 Option Byte Setup");
    EXPECT_EQ(buffer[8], 0x5A);
    EXPECT_EQ(Label("GD32xOptWP0")->text(), "0x5a");
    // 0x5A is 0101 1010 in binary, so bit 0 is clear and bit 1 is set.
    EXPECT_EQ(Panel(2, 0)->text(), "Bit0=0");
    EXPECT_EQ(Panel(2, 1)->text(), "Bit1=1");
}

TEST_F(OptionWizardDialogTest, PopupItemsSetOneBitAndItsComplementAtOnce) {
    ASSERT_TRUE(dialog.Open(chip, nvm, "CPT2816QN24-A1"));
    SetBitWithPopup(2, 3, "N03"); // WRP0 bit 3 to 0
    // Clearing bit 3 takes 0xFF to 0xF7 and sets the same bit in the complement, 0x00 to 0x08.
    EXPECT_EQ(buffer[8], 0xF7);
    EXPECT_EQ(buffer[10], 0x08);
    EXPECT_EQ(Label("GD32xOptWP0")->text(), "0xf7");
    EXPECT_EQ(Panel(2, 3)->text(), "Bit3=0");
    EXPECT_EQ(Panel(2, 2)->text(), "Bit2=1");

    SetBitWithPopup(3, 7, "N03"); // WRP1 bit 7
    SetBitWithPopup(3, 7, "N110");
    SetBitWithPopup(3, 0, "N03");
    // Bit 7 went to 0 and back, which leaves bit 0 as the one change: byte 9 runs 0xFF, 0x7F,
    // 0xFF, 0xFE.
    EXPECT_EQ(buffer[9], 0xFE);
    EXPECT_EQ(buffer[11], 0x01);
    EXPECT_EQ(Panel(3, 7)->text(), "Bit7=1");
    // The selection outlives the pop-up. The last panel pressed was bit 0 of row 3, so the mask is
    // 1 << 0.
    EXPECT_EQ(dialog.wizard().selectedRow(), 3);
    EXPECT_EQ(dialog.wizard().selectedMask(), 0x01);
}

TEST_F(OptionWizardDialogTest, OkWithAllBitsSetWritesTheLinesAndTheNvmImage) {
    nvm[12] = 0x00; // WRP2 cleared by an earlier object file
    ASSERT_TRUE(dialog.Open(chip, nvm, "CPT2816QN24-A1"));
    Click("ButtonA0");
    EXPECT_EQ(Label("GD32xOptWP3")->text(), "0x00");
    EXPECT_EQ(Panel(5, 4)->text(), "Bit4=0");
    Click("ButtonA1");
    QSignalSpy finished(&dialog, &QDialog::finished);
    Click("BitBtnOK");
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    const chips::WizardFinish finish = dialog.Finish(chip, nvm);
    // This line lists the four values WRP0 to WRP3. The next one lists the eight bytes from 8 to
    // 15, complements included.
    EXPECT_EQ(finish.messageLines[0], "Option Byte Setting: ff ff ff ff ");
    EXPECT_EQ(finish.messageLines[1], "Option Byte Buffer: ff ff 00 00 ff ff 00 00 ");
    EXPECT_TRUE(finish.refreshOptionView);
    EXPECT_EQ(nvm[12], 0xFF);
    EXPECT_EQ(nvm[14], 0x00);
}

TEST_F(OptionWizardDialogTest, CancelAndEscapeRestoreTheBytesOfTheOpening) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        ASSERT_TRUE(dialog.Open(chip, nvm, "CPT2816QN24-A1"));
        const chips::OptionByteBuffer opened = buffer;
        Click("ButtonA0");
        // Without a real change here, the restore check below would pass with nothing to restore.
        ASSERT_NE(buffer, opened);
        if (escape) {
            // QDialog turns Escape into reject(), so the restore must not hang on the click of the
            // Cancel button alone.
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else {
            Click("BitBtnNG");
        }
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(buffer, opened);
    }
}

TEST_F(OptionWizardDialogTest, TheCloseButtonKeepsTheEdits) {
    ASSERT_TRUE(dialog.Open(chip, nvm, "CPT2816QN24-A1"));
    dialog.show();                // not modal: the close event reaches a visible dialog
    SetBitWithPopup(4, 0, "N03"); // WRP2 bit 0
    // QDialog's default close event ends in reject() as Escape does, yet here the edits must stay,
    // so the dialog has to tell the two ways out apart.
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(buffer[12], 0xFE);
    EXPECT_EQ(buffer[14], 0x01);
    const chips::WizardFinish finish = dialog.Finish(chip, nvm);
    EXPECT_EQ(finish.messageLines[0], "Option Byte Setting: ff ff fe ff ");
    EXPECT_EQ(nvm[12], 0xFE);
}

TEST_F(OptionWizardDialogTest, HiddenRowsKeepTheirBehaviour) {
    ASSERT_TRUE(dialog.Open(chip, nvm, "CPT2816QN24-A1"));
    dialog.findChild<QRadioButton*>("GD32xEROP")->click();
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(buffer[1], 0xFF);
    EXPECT_EQ(Label("PanelGD32xROP")->text(), "0x00");
    EXPECT_FALSE(dialog.findChild<QRadioButton*>("GD32xDROP")->isChecked());

    dialog.findChild<QRadioButton*>("RadBtnIWGHW")->click(); // WDG_SW to 0
    EXPECT_EQ(buffer[2], 0xFE);
    // The image holds 0xFF in byte 3, which is no complement of byte 2. A result of 0x01 means the
    // whole complement was worked out anew, not just bit 0.
    EXPECT_EQ(buffer[3], 0x01);
    EXPECT_EQ(Label("GD32xOptUSER")->text(), "0xfe");
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("RadBtnNtRstStb")->isChecked());

    SetBitWithPopup(0, 6, "N03"); // Data 0 bit 6, a hidden panel
    // 0xFF without bit 6, which is 0x40, gives 0xBF.
    EXPECT_EQ(buffer[4], 0xBF);
    EXPECT_EQ(buffer[5], 0x40);
    EXPECT_EQ(Label("GD32xOptD0")->text(), "0xbf");
}

} // namespace
} // namespace korvel::testing
