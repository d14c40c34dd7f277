// The chip and image commands of the main window end to end on fake ports:
// choosing the model through its dialog, loading object, binary and NVM data
// files through the file chooser, refusing a damaged file, and saving in the
// three formats, read back with the core's readers.
#include <QAction>
#include <QCheckBox>

#include "app/gui/bin_offset_dialog.h"
#include "image_flow_fixture.h"
#include "images/image_load.h"
#include "images/image_messages.h"
#include "images/serial_number_text.h"

namespace korvel::testing {
namespace {

// The ACC checksum of an LKS 32 KiB flash holding `data` from address 0 and
// 0xFF elsewhere: the two's complement of the byte sum.
std::uint16_t AccOf32KiB(const std::vector<std::uint8_t>& data) {
    std::uint32_t sum = 0xFFu * static_cast<std::uint32_t>(0x8000 - data.size());
    for (std::uint8_t b : data)
        sum += b;
    return static_cast<std::uint16_t>(0x10000 - (sum & 0xFFFF));
}

QString Hex4(std::uint32_t value) {
    return QString("0x%1").arg(value, 4, 16, QLatin1Char('0'));
}

TEST_F(ImageFlowTest, ChoosingAModelShowsItAndAnotherModelDropsTheLoadedData) {
    ChooseChip(""); // No before any model was chosen
    EXPECT_EQ(Find<QLineEdit>("MCUNameEdit")->text(), "");
    EXPECT_EQ(Find<QLabel>("lbFlashSize")->text(), "128K,EEP=0B");
    EXPECT_EQ(window->windowTitle(), "Korvel200CPT Programmer Wizard");
    EXPECT_FALSE(window->state().chip.chipSelected);

    ChooseChip("LKS32MC088C6Tx ");
    EXPECT_EQ(Find<QLineEdit>("MCUNameEdit")->text(), "LKS32MC088C6Tx ");
    EXPECT_EQ(Find<QLabel>("lbFlashSize")->text(), "32K,EEP=1024B");
    EXPECT_EQ(window->windowTitle(), "Korvel200CPT Programmer Wizard") << "set once at start-up";
    EXPECT_FALSE(Find<QWidget>("ChkBoxNVM")->isHidden());
    EXPECT_FALSE(Find<QWidget>("ChkBoxEnROP")->isHidden());
    EXPECT_TRUE(Find<QWidget>("ButtonOpt")->isHidden());
    const QString selected = "Chip \"LKS32MC088C6Tx \" has been selected!";
    EXPECT_EQ(LinesEndingWith(selected), 1);

    LoadFile("a.hex", HexFile(Pattern(64)));
    ASSERT_TRUE(window->state().image.imageLoaded);
    ASSERT_EQ(Rows("HexViewer"), 2048);

    // The same model again: the change handler does not run, the data stay.
    ChooseChip("LKS32MC088C6Tx ");
    EXPECT_EQ(LinesEndingWith(selected), 1);
    EXPECT_TRUE(window->state().image.imageLoaded);
    EXPECT_EQ(Rows("HexViewer"), 2048);

    ChooseChip("CPT2816QN24-A1");
    EXPECT_FALSE(window->state().image.imageLoaded);
    EXPECT_EQ(Rows("HexViewer"), 0); // cut to its header row
    EXPECT_FALSE(Find<QWidget>("ButtonOpt")->isHidden());
    EXPECT_EQ(Find<QLabel>("lbFlashSize")->text(), "32K,EEP=0B");
    EXPECT_EQ(window->windowTitle(), "Korvel200CPT Programmer Wizard");
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(ImageFlowTest, HexFileShowsItsRangeChecksumsPanelsAndGrid) {
    ChooseChip("LKS32MC088C6Tx ");
    const std::vector<std::uint8_t> data = Pattern(0x1234, 3); // 0x0000 .. 0x1233
    const QString path = LoadFile("a.hex", HexFile(data));

    ASSERT_EQ(openRequests.size(), 1u);
    EXPECT_EQ(openRequests[0].filter, images::kOpenDialogFilter);
    EXPECT_EQ(openRequests[0].filterIndex, 5);
    EXPECT_EQ(openRequests[0].defaultExtension, "*.BIN");
    EXPECT_TRUE(boxes.isEmpty());

    const std::uint16_t acc = AccOf32KiB(data);
    const auto& image = window->state().image;
    EXPECT_EQ(image.flashAcc, acc);
    EXPECT_EQ(LinesEndingWith("File \"" + path + "\" has been loaded!"), 1);
    EXPECT_EQ(LinesEndingWith(Q("目标文件首地址 = 0x0000.")), 1);
    EXPECT_EQ(LinesEndingWith(Q("目标文件尾地址 = 0x1233.")), 1);
    EXPECT_EQ(LinesEndingWith(Q("主 Flash ACC CheckSum = ") + Hex4(acc)), 1);
    EXPECT_EQ(LinesEndingWith(Q("主 Flash CRC CheckSum = ") + Hex4(image.flashCrc)), 1);
    EXPECT_EQ(Panel(0), Q("文件校验和：") + Hex4(acc));
    EXPECT_EQ(Panel(1), Q("芯片校验和：") + Hex4(acc));
    EXPECT_EQ(Panel(2), path);
    EXPECT_EQ(Find<QLineEdit>("ProductEdit")->text(), "a.hex");
    EXPECT_EQ(window->state().productName, "a.hex");

    // 2048 rows over the 32 KiB from address 0; unloaded bytes show the fill.
    ASSERT_EQ(Rows("HexViewer"), 2048);
    EXPECT_EQ(Cell("HexViewer", 0, 0), "0x00000000");
    EXPECT_EQ(Cell("HexViewer", 0x123, 4), QString("%1").arg(data[0x1233], 2, 16, QChar('0')));
    EXPECT_EQ(Cell("HexViewer", 0x123, 5), "ff");
    EXPECT_EQ(Cell("HexViewer", 2047, 0), "0x00007ff0");
    // LKS has an NVM area: its view is refreshed too, all 0xFF.
    EXPECT_TRUE(Tabs()->isTabVisible(NvmTab()));
    EXPECT_EQ(Tabs()->tabText(NvmTab()), "NVM Data");
    EXPECT_EQ(Rows("EEPDataView"), 64);
    EXPECT_FALSE(Find<QCheckBox>("ChkBoxNVM")->isChecked());

    // "Load More" lays a second file over the first and keeps its name.
    LoadFile("b.hex", HexFile({0xA5, 0x5A}, 0x2000), "SpdBtnLoadMore");
    EXPECT_EQ(image.mainImage[0x2000], 0xA5);
    EXPECT_EQ(image.mainImage[0x1233], data[0x1233]);
    EXPECT_EQ(Panel(2), path);
    EXPECT_EQ(Find<QLineEdit>("ProductEdit")->text(), "a.hex");
    EXPECT_EQ(Cell("HexViewer", 0x200, 1), "a5");

    // F3 opens the same chooser; cancelling it changes nothing.
    EXPECT_EQ(Find<QAction>("Execute1")->shortcut(), QKeySequence(Qt::Key_F3));
    nextOpen = {};
    const std::size_t linesBefore = window->engine().log().lines().size();
    Find<QAction>("Execute1")->trigger();
    EXPECT_EQ(openRequests.size(), 3u);
    EXPECT_EQ(window->engine().log().lines().size(), linesBefore);
}

TEST_F(ImageFlowTest, DamagedFileIsRefusedWithOneBoxAndChangesNothing) {
    ChooseChip("LKS32MC088C6Tx ");
    LoadFile("good.hex", HexFile(Pattern(0x100)));
    const auto& image = window->state().image;
    const std::vector<std::uint8_t> before(image.mainImage.begin(),
                                           image.mainImage.begin() + 0x8000);
    const QStringList panels = {Panel(0), Panel(1), Panel(2)};

    std::string damaged = HexFile(Pattern(0x40, 9));
    damaged[damaged.find("\r\n", damaged.find("\r\n") + 2) + 12] ^= 1; // line 3: bad checksum
    LoadFile("bad.hex", damaged);

    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains("bad.hex")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("line 3")) << boxes[0].toStdString();
    EXPECT_EQ(std::vector<std::uint8_t>(image.mainImage.begin(), image.mainImage.begin() + 0x8000),
              before);
    EXPECT_TRUE(image.imageLoaded);
    EXPECT_EQ((QStringList{Panel(0), Panel(1), Panel(2)}), panels);
    EXPECT_EQ(Find<QLineEdit>("ProductEdit")->text(), "good.hex");
    EXPECT_EQ(Rows("HexViewer"), 2048);
    EXPECT_EQ(LinesEndingWith("has been loaded!"), 1);
}

TEST_F(ImageFlowTest, BinaryFileGoesWhereTheLoadAddressDialogSays) {
    ChooseChip("CPT2816QN24-A1"); // flash 0x08000000 .. 0x08007FFF
    const std::vector<std::uint8_t> data = Pattern(100, 1);
    struct Case {
        const char* name;
        const char* typed; // nullptr: the dialog is closed without OK
        bool loaded;
        std::size_t index;
        const char* endLine;
    };
    const Case cases[] = {
        {"not a number", "0x80G0", false, 0, nullptr},
        {"typed address", "0x08004000", true, 0x4000, "目标文件尾地址 = 0x8004063."},
        {"closed", nullptr, true, 0, "目标文件尾地址 = 0x8000063."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        answer = [&c](QDialog& dialog) {
            auto* bin = qobject_cast<app::BinOffsetDialog*>(&dialog);
            if (bin == nullptr) return static_cast<int>(QDialog::Rejected);
            EXPECT_EQ(bin->findChild<QLineEdit*>("EditOfsAddr")->text(), "0x08000000");
            if (c.typed == nullptr) return static_cast<int>(QDialog::Rejected);
            bin->findChild<QLineEdit*>("EditOfsAddr")->setText(c.typed);
            bin->BitBtn1Click();
            return bin->result();
        };
        LoadFile("data.BIN", std::string(data.begin(), data.end()));
        const auto& image = window->state().image;
        EXPECT_EQ(image.imageLoaded, c.loaded);
        if (!c.loaded) {
            EXPECT_EQ(boxes, QStringList{Q(images::ConversionErrorText(c.typed))});
            EXPECT_EQ(LinesEndingWith("has been loaded!"), 0);
            continue;
        }
        EXPECT_TRUE(boxes.isEmpty());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), image.mainImage.begin() + c.index));
        EXPECT_EQ(LinesEndingWith(Q(c.endLine)), 1);
        // CPT shows its option area in the NVM view after every load.
        EXPECT_EQ(Tabs()->tabText(NvmTab()), "Option Data");
        EXPECT_EQ(Rows("EEPDataView"), 64);
    }
}

TEST_F(ImageFlowTest, SaveWritesTheFormatOfTheFilterEntryChosen) {
    ChooseChip("LKS32MC088C6Tx ");
    nextSave = {workDir.filePath("early.bin"), 1};
    Find<QAction>("SaveFile1")->trigger(); // no data loaded: said, nothing written
    EXPECT_FALSE(QFile::exists(nextSave.path));
    EXPECT_EQ(boxes, QStringList{QString::fromUtf8(images::kNothingToSaveText.data())});
    boxes.clear();

    LoadFile("a.hex", HexFile(Pattern(0x300, 5)));
    const auto& image = window->state().image;
    const std::vector<std::uint8_t> flash(image.mainImage.begin(),
                                          image.mainImage.begin() + 0x8000);
    EXPECT_EQ(Find<QAction>("SaveFile1")->shortcut(), QKeySequence(Qt::Key_F2));

    struct Case {
        int filterIndex;
        const char* readAs; // the reader's extension; empty: raw binary
    };
    for (const Case& c : {Case{1, ""}, Case{2, ".hex"}, Case{3, ".s19"}}) {
        SCOPED_TRACE(c.filterIndex);
        // The name ends in .bin every time: the filter entry decides.
        nextSave = {workDir.filePath(QString("saved%1.bin").arg(c.filterIndex)), c.filterIndex};
        Find<QAction>("SaveFile1")->trigger();
        QFile file(nextSave.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (*c.readAs == '\0') {
            EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), flash);
            continue;
        }
        images::MemoryImage other;
        const auto report =
            images::LoadObjectData(other, operations::GeometryOf(window->state().chip),
                                   images::LoadKind::Fresh, std::string("read") + c.readAs,
                                   std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             static_cast<std::size_t>(bytes.size())));
        ASSERT_FALSE(report.messageBox) << *report.messageBox;
        EXPECT_EQ(
            std::vector<std::uint8_t>(other.mainImage.begin(), other.mainImage.begin() + 0x8000),
            flash);
    }
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(ImageFlowTest, NvmDataFileShowsTheTabAndSavesAsBinary) {
    ChooseChip("SC32F5232JV1G"); // NVM 0x000 .. 0x1FF
    ASSERT_FALSE(Tabs()->isTabVisible(NvmTab()));
    const std::vector<std::uint8_t> data = Pattern(512, 2);
    nextOpen = {WriteFile("nvm.bin", std::string(data.begin(), data.end())), 1};
    Find<QAbstractButton>("ButtonLdCFG")->click();

    const auto& image = window->state().image;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), image.nvmImage.begin()));
    EXPECT_TRUE(Tabs()->isTabVisible(NvmTab()));
    EXPECT_EQ(Tabs()->tabText(NvmTab()), "NVM Data");
    EXPECT_EQ(Rows("EEPDataView"), 32);
    EXPECT_EQ(Cell("EEPDataView", 31, 0), "0x000001f0");
    EXPECT_EQ(Cell("EEPDataView", 0, 2), "09");
    EXPECT_TRUE(Find<QCheckBox>("ChkBoxNVM")->isChecked()); // data switch NVM programming on
    EXPECT_EQ(LinesEndingWith(Q(images::NvmAccText(image.nvmAcc))), 1);
    EXPECT_FALSE(image.imageLoaded); // NVM data are no object data

    // The grid's pop-up menu: a cancelled load changes nothing.
    nextOpen = {};
    window->findChild<QAction*>("LoadFileOTP")->trigger();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), image.nvmImage.begin()));

    // Saved as 512 raw bytes whatever filter entry was chosen.
    nextSave = {workDir.filePath("nvm_out.hex"), 2};
    window->findChild<QAction*>("SaveBuffer1")->trigger();
    QFile saved(nextSave.path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), data);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(ImageFlowTest, LoadsAskForAChipBeforeAnyFileDialog) {
    for (const char* button : {"SpdBtnOpen", "SpdBtnLoadMore", "ButtonLdCFG"})
        Find<QAbstractButton>(button)->click();
    EXPECT_EQ(boxes, QStringList(3, Q("请先选择芯片型号！")));
    EXPECT_TRUE(openRequests.empty());
    EXPECT_FALSE(window->state().image.imageLoaded);
}

} // namespace
} // namespace korvel::testing
