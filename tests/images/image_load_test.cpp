/*
 * Drives the loading of object files from bytes to report. A load picks a reader by file
 * extension, places the data by the chip's geometry, fills the rest of the image, computes
 * checksums and returns a report with log lines, status panels and view windows. The memory image
 * carries the state between calls: a fresh load starts it over, a further load adds to it, and a
 * refused one must leave it untouched. For raw binaries the load address has to be set in the
 * image beforehand. The last tests load the NVM image separately.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "image_test_support.h"
#include "images/bin_load_address.h"
#include "images/hex_view.h"
#include "images/image_checksums.h"
#include "images/image_load.h"
#include "images/image_messages.h"
#include "images/object_writers.h"

using namespace korvel::images;
using namespace korvel::testing;

namespace {

// Returns a view and copies nothing, so the string must outlive its use. A temporary passed inside
// a load call is fine, since it lives until the end of that full expression.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Lines that are not plain get a "> " prefix, so one comparison checks both the wording and the
// kind of each line.
std::vector<std::string> Texts(const ImageReport& r) {
    std::vector<std::string> t;
    for (const ReportLine& l : r.lines)
        t.push_back((l.plain ? "" : "> ") + l.text);
    return t;
}

// Goes from address to cell to text, as the grid does, so it checks the window together with the
// image. The report must have a flash view, because it is dereferenced without a check.
std::string ViewCell(const MemoryImage& image, const ImageReport& r, std::uint32_t address) {
    const auto cell = HexViewCellOfAddress(*r.flashView, address);
    if (!cell) return "<not shown>";
    return HexViewCellText(image.mainImage, *r.flashView, cell->row, cell->column);
}

// An LKS chip (flash 0 .. 0x7FFF) and a HEX file covering 0x0000 .. 0x1233.
TEST(LoadObjectFile, HexFileOnLksReportsRangeChecksumsAndViews) {
    const ImageGeometry g = LksGeometry(32);
    const auto data = PatternBytes(0x1234, 5);
    const std::string path = "/work/fw/app.hex";
    MemoryImage image;
    const ImageReport r =
        LoadObjectData(image, g, LoadKind::Fresh, path, Bytes(WriteIntelHex(data, 0)));

    // The expected content is the whole 32 KiB flash, with 0xFF after the 0x1234 bytes of the
    // file. The checksums below cover this full area and not just the bytes the file supplied.
    std::vector<std::uint8_t> expected(0x8000, 0xFF);
    std::copy(data.begin(), data.end(), expected.begin());
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), image.mainImage.begin()));
    const std::uint16_t crc = ImageCrc(expected), acc = AccFromSum(ImageByteSum(expected));
    // The file has no NVM data, so the NVM checksums are those of 1024 erased bytes.
    const std::vector<std::uint8_t> nvm(1024, 0xFF);
    const std::uint16_t nvmCrc = ImageCrc(nvm), nvmAcc = AccFromSum(ImageByteSum(nvm));
    const std::string sep(kSeparator);
    EXPECT_EQ(Texts(r),
              (std::vector<std::string>{
                  "> File \"/work/fw/app.hex\" has been loaded!", sep, "> 目标文件首地址 = 0x0000.",
                  "> 目标文件尾地址 = 0x1233.", sep, "> 目标Flash首地址 = 0x0000.",
                  "> 目标Flash尾地址 = 0x7fff.", sep, "> 主 Flash CRC CheckSum = " + Hex4(crc),
                  "> 主 Flash ACC CheckSum = " + Hex4(acc), sep, sep,
                  "> 目标EEP/NVM Data首地址 = 0x0000.", "> 目标EEP/NVM Data尾地址 = 0x03ff.",
                  "> NVM CRC CheckSum = " + Hex4(nvmCrc), "> NVM ACC CheckSum = " + Hex4(nvmAcc)}));
    EXPECT_FALSE(r.messageBox);
    EXPECT_EQ(r.statusPanels[0], "文件校验和：" + Hex4(acc));
    EXPECT_EQ(r.statusPanels[1], "芯片校验和：" + Hex4(acc));
    EXPECT_EQ(r.statusPanels[2], path);
    EXPECT_EQ(r.productName, "app.hex");
    EXPECT_TRUE(image.imageLoaded);
    EXPECT_EQ(image.loadedStart, 0U);
    EXPECT_EQ(image.loadedEnd, 0x1233U);
    EXPECT_EQ(image.flashCrc, crc);
    EXPECT_EQ(image.flashAcc, acc);

    ASSERT_TRUE(r.flashView);
    // 0x8000 bytes at 16 per row make 2048 rows.
    EXPECT_EQ(r.flashView->rowCount, 2048U);
    EXPECT_EQ(r.flashView->firstAddress, 0U);
    char text[3];
    std::snprintf(text, sizeof text, "%02x", data[0x1233]);
    // 0x1233 is the last byte of the file and the next address is the first filled one, so the
    // pair pins down where the data end.
    EXPECT_EQ(ViewCell(image, r, 0x1233), text);
    EXPECT_EQ(ViewCell(image, r, 0x1234), "ff");
    ASSERT_TRUE(r.nvmView);
    EXPECT_EQ(r.nvmView->caption, "NVM Data");
    EXPECT_EQ(r.nvmView->window->rowCount, 64U);
    // The NVM area holds nothing but fill here, so its programming option stays off.
    EXPECT_EQ(r.nvmView->chkBoxNvm, false);
    EXPECT_FALSE(r.optionArea);
}

TEST(LoadObjectFile, FgImageShowsZeroFillAndNoNvmView) {
    const ImageGeometry g = FgGeometry();
    MemoryImage image;
    // A value that is neither data nor fill makes the extent of the zero fill visible afterwards.
    std::fill(image.mainImage.begin(), image.mainImage.end(), 0x5A); // whatever came before
    const std::vector<std::uint8_t> data = {0x12};
    const ImageReport r =
        LoadObjectData(image, g, LoadKind::Fresh, "fg.hex", Bytes(WriteIntelHex(data, 0x08000100)));
    ASSERT_FALSE(r.messageBox) << *r.messageBox;
    EXPECT_EQ(ViewCell(image, r, 0x080000FF), "00");
    EXPECT_EQ(ViewCell(image, r, 0x08000100), "12");
    EXPECT_EQ(ViewCell(image, r, 0x0800FFFF), "00");
    EXPECT_EQ(image.mainImage[0x3FFFF], 0x00) << "fill reaches 256 KiB";
    EXPECT_EQ(image.mainImage[0x40000], 0x5A) << "and no further";
    // The NVM image is cleared as well, although this chip's report has no view of it.
    EXPECT_TRUE(
        std::all_of(image.nvmImage.begin(), image.nvmImage.end(), [](auto b) { return b == 0; }));
    EXPECT_FALSE(r.nvmView);
}

TEST(LoadObjectFile, RawBinaryGoesToTheLoadAddress) {
    const ImageGeometry g = CptGeometry();
    const auto data = PatternBytes(100, 9);
    struct Case {
        const char* address;
        std::size_t index;
    };
    // The low four bits of the load address are cleared.
    for (const Case c : {Case{"0x08000000", 0}, Case{"0x08004000", 0x4000},
                         Case{" $8004005", 0x4000}, Case{"134234112", 0x4000}}) {
        MemoryImage image;
        // Showing the dialog resets the load offset to the flash start, so it has to come before
        // the accepted address and not after it.
        EXPECT_EQ(ShowBinLoadAddress(image, g), "0x08000000");
        // The stored offset is the address minus the flash start with the low four bits cleared. "
        // $8004005" becomes 0x08004000 and so 0x4000; decimal 134234112 is that same address.
        ASSERT_TRUE(AcceptBinLoadAddress(image, g, c.address));
        const ImageReport r = LoadObjectData(image, g, LoadKind::Fresh, "C:\\fw\\app.BIN", data);
        ASSERT_FALSE(r.messageBox) << *r.messageBox;
        // The name is cut after the last backslash as well, and the upper-case extension is still
        // taken as a binary.
        EXPECT_EQ(r.productName, "app.BIN");
        EXPECT_TRUE(std::equal(data.begin(), data.end(),
                               image.mainImage.begin() + static_cast<std::ptrdiff_t>(c.index)));
        EXPECT_EQ(image.mainImage[c.index + 100], 0xFF);
        EXPECT_EQ(image.loadedStart, 0x08000000U + c.index) << c.address;
        // The end address is inclusive: 100 bytes from the start end at start + 99.
        EXPECT_EQ(image.loadedEnd, 0x08000000U + c.index + 99) << c.address;
    }
}

TEST(LoadObjectFile, LoadAddressDialog) {
    const ImageGeometry g = CptGeometry();
    MemoryImage image;
    image.binOffset = 0x1230;
    ShowBinLoadAddress(image, g);
    EXPECT_EQ(image.binOffset, 0) << "closed without OK: load at the flash start";
    image.binOffset = 0x40;
    EXPECT_FALSE(AcceptBinLoadAddress(image, g, "0x0800g000"));
    EXPECT_FALSE(AcceptBinLoadAddress(image, g, ""));
    EXPECT_EQ(image.binOffset, 0x40) << "not a number: unchanged";
    ASSERT_TRUE(AcceptBinLoadAddress(image, g, "0x07FFFFF0"));
    // 0x07FFFFF0 - 0x08000000 = -16. The dialog takes an address below the flash; it is the load
    // that refuses the data later.
    EXPECT_EQ(image.binOffset, -16);
    // As a signed 32-bit number 0xFFFFFFF0 would read as -16 and look like an address just below
    // the image. The offset has to stay positive so that the load names the right limit.
    ASSERT_TRUE(AcceptBinLoadAddress(image, LksGeometry(), "0xFFFFFFF0"));
    EXPECT_GT(image.binOffset, 0) << "far beyond the image, not below it";
}

TEST(LoadObjectFile, CptFileWithOptionData) {
    const ImageGeometry g = CptGeometry();
    std::vector<std::uint8_t> option(32);
    for (std::size_t i = 0; i < option.size(); ++i)
        option[i] = static_cast<std::uint8_t>(i);
    // The end record of the first part is removed, since a HEX file ends at that record and the
    // option data come after it.
    const std::string text = WithoutEnd(WriteIntelHex(PatternBytes(64, 1), 0x08000000)) +
                             WriteIntelHex(option, 0x08010000);
    MemoryImage image;
    const ImageReport r = LoadObjectData(image, g, LoadKind::Fresh, "cpt.hex", Bytes(text));
    ASSERT_FALSE(r.messageBox) << *r.messageBox;
    // The loaded range spans both parts: 0x08010000 + 32 - 1 = 0x0801001F.
    EXPECT_EQ(image.loadedEnd, 0x0801001FU);
    // Data from 0x08010000 on go to the NVM image starting at index 0, not to the main image at a
    // distance of 64 KiB.
    EXPECT_TRUE(std::equal(option.begin(), option.end(), image.nvmImage.begin()));
    EXPECT_EQ(image.nvmImage[32], 0xFF);
    ASSERT_TRUE(r.optionArea);
    EXPECT_TRUE(std::equal(option.begin(), option.end(), r.optionArea->optionBytes.begin()));
    EXPECT_EQ(r.optionArea->optionDataLength, 32);
    ASSERT_TRUE(r.nvmView);
    EXPECT_EQ(r.nvmView->caption, "Option Data");
    EXPECT_EQ(r.nvmView->window->rowCount, 64U);
    // Row 1, column 16 is index 16 + 15 = 31, the last option byte.
    EXPECT_EQ(HexViewCellText(image.nvmImage, *r.nvmView->window, 1, 16), "1f");
    EXPECT_EQ(HexViewCellText(image.nvmImage, *r.nvmView->window, 0, 0), "0x08010000");

    // Without data past the flash the option area is left alone.
    MemoryImage plain;
    const ImageReport p = LoadObjectData(plain, g, LoadKind::Fresh, "cpt.hex",
                                         Bytes(WriteIntelHex(PatternBytes(64, 1), 0x08000000)));
    EXPECT_FALSE(p.optionArea);
    // The option view is shown in either case; what is missing without option data is the option
    // area of the report.
    EXPECT_EQ(p.nvmView->caption, "Option Data");
}

// The length runs up to the last byte that is not 0xFF, rounded up to a multiple of 16: index 15
// gives 16 and index 16 gives 32. It is kept in one byte, so from index 240 on the rounded value
// 256 becomes 0, the same as for a blank area.
TEST(LoadObjectFile, OptionDataLengthRounding) {
    struct Case {
        int highest; // -1: every byte 0xFF
        std::uint8_t length;
    };
    for (const Case c : {Case{-1, 0}, Case{0, 16}, Case{15, 16}, Case{16, 32}, Case{239, 240},
                         Case{240, 0}, Case{255, 0}}) {
        std::array<std::uint8_t, 256> bytes;
        bytes.fill(0xFF);
        if (c.highest >= 0) bytes[static_cast<std::size_t>(c.highest)] = 0x00;
        EXPECT_EQ(OptionDataLength(bytes), c.length) << c.highest;
    }
}

TEST(LoadObjectFile, LoadingMoreKeepsTheFirstFilesBytesAndName) {
    const ImageGeometry g = LksGeometry(32);
    MemoryImage image;
    const std::vector<std::uint8_t> a = {1, 2, 3}, b = {9, 8};
    ASSERT_FALSE(LoadObjectData(image, g, LoadKind::Fresh, "a.hex", Bytes(WriteIntelHex(a, 0x100)))
                     .messageBox);
    const ImageReport r =
        LoadObjectData(image, g, LoadKind::More, "b.s19", Bytes(WriteSRecord(b, 0x200)));
    ASSERT_FALSE(r.messageBox) << *r.messageBox;
    EXPECT_EQ(r.lines.front().text, "File \"b.s19\" has been loaded!");
    // An unset name or panel means that the one on display stays, so the first file remains the
    // named one.
    EXPECT_FALSE(r.productName);
    EXPECT_FALSE(r.statusPanels[2]);
    // A further load must not run the fill again, or the bytes of the first file would be lost.
    EXPECT_EQ(image.mainImage[0x100], 1);
    EXPECT_EQ(image.mainImage[0x102], 3);
    EXPECT_EQ(image.mainImage[0x201], 8);
    EXPECT_EQ(image.loadedStart, 0x200U) << "the range of the last file";
    EXPECT_EQ(image.loadedEnd, 0x201U);
}

TEST(LoadObjectFile, ExtensionChoosesTheReader) {
    const ImageGeometry g = ScGeometry(64);
    // The same valid S-record text is used for every path, so the extension alone decides whether
    // it is read. Case does not matter, and a dot in a folder name is not taken for an extension.
    const std::string srec = WriteSRecord(std::vector<std::uint8_t>{0x77}, 0x10);
    struct Case {
        const char* path;
        bool read;
    };
    for (const Case c : {Case{"x.S28", true}, Case{"x.s19", true}, Case{"dir.v2/x.S37", true},
                         Case{"x.SREC", false}, Case{"x.S49", false}, Case{"x.mot", false},
                         Case{"noext", false}}) {
        MemoryImage image;
        const ImageReport r = LoadObjectData(image, g, LoadKind::Fresh, c.path, Bytes(srec));
        EXPECT_EQ(image.imageLoaded, c.read) << c.path;
        // A refused path leaves the zero the new image started with, which also shows that no 0xFF
        // fill was done before the refusal.
        EXPECT_EQ(image.mainImage[0x10], c.read ? 0x77 : 0x00) << c.path;
        EXPECT_EQ(r.messageBox.has_value(), !c.read) << c.path;
    }
    EXPECT_EQ(ObjectFormatFromPath("a.HeX"), ObjectFormat::IntelHex);
    EXPECT_EQ(ObjectFormatFromPath("a.bin"), ObjectFormat::Binary);
}

// A refused file changes nothing: not the images, the range, the flag, the
// name, the checksums nor the views.
TEST(LoadObjectFile, RefusedFileLeavesEverythingAsItWas) {
    const ImageGeometry g = LksGeometry(32);
    MemoryImage image;
    const auto first = PatternBytes(256, 3);
    ASSERT_FALSE(
        LoadObjectData(image, g, LoadKind::Fresh, "good.hex", Bytes(WriteIntelHex(first, 0)))
            .messageBox);
    // A full copy taken after a good load, so every later comparison is against real data and not
    // against defaults.
    const MemoryImage before = image;

    std::string bad = WriteIntelHex(std::vector<std::uint8_t>(64, 0x00), 0x1000);
    // Finds the line end before the third record, skips the line end and colon, then the eight
    // digits of length, address and type and the first data byte. The data are zeros, so the digit
    // '0' becomes '1': still a hex digit, which makes the checksum the thing that fails.
    bad[bad.find("\r\n:", bad.find("\r\n") + 1) + 3 + 10] ^= 1; // a digit of the third record
    // Both kinds are tried because a fresh load normally clears the image; a bad record found
    // halfway must not leave it cleared.
    for (LoadKind kind : {LoadKind::Fresh, LoadKind::More}) {
        const ImageReport r = LoadObjectData(image, g, kind, "/tmp/bad.hex", Bytes(bad));
        ASSERT_TRUE(r.messageBox);
        EXPECT_EQ(*r.messageBox, "File \"/tmp/bad.hex\" was not loaded: line 3: checksum error.");
        EXPECT_EQ(Texts(r), std::vector<std::string>{"> " + *r.messageBox});
        EXPECT_FALSE(r.productName);
        EXPECT_FALSE(r.flashView);
        EXPECT_FALSE(r.statusPanels[0] || r.statusPanels[1] || r.statusPanels[2]);
        EXPECT_EQ(image.mainImage, before.mainImage);
        EXPECT_EQ(image.nvmImage, before.nvmImage);
        EXPECT_EQ(image.loadedStart, before.loadedStart);
        EXPECT_EQ(image.loadedEnd, before.loadedEnd);
        EXPECT_EQ(image.flashCrc, before.flashCrc);
        EXPECT_TRUE(image.imageLoaded);
    }

    // A new image shows the other side of the rule: the loaded flag is not set by an attempt that
    // fails.
    MemoryImage fresh;
    const ImageReport r = LoadObjectData(fresh, g, LoadKind::Fresh, "bad.hex", Bytes(bad));
    EXPECT_FALSE(fresh.imageLoaded) << "a refused first file loads nothing";
}

// Limits of the 4 MiB image are reported ahead of the flash check: three bytes at offset -16 miss
// the chip's flash altogether, yet the message names the start of the image. Text formats add the
// line at fault, while a binary has none to give.
TEST(LoadObjectFile, DataTheImageCannotHoldIsRefused) {
    struct Case {
        const char* name;
        ImageGeometry geometry;
        std::string path;
        std::string text;
        std::int32_t binOffset;
        std::string message;
    };
    // The two upper cases run just past the end: two bytes at 0x3FFFFF put the second at 0x400000,
    // and 0x3FFFF5 + 17 = 0x400006.
    const std::vector<Case> cases = {
        {"below flash start", CptGeometry(), "a.hex",
         WriteIntelHex(std::vector<std::uint8_t>{1}, 0x07FFFFFF), 0,
         "File \"a.hex\" was not loaded: line 2: data below the start of the image."},
        {"beyond 4 MiB", LksGeometry(), "a.s37",
         WriteSRecord(std::vector<std::uint8_t>{1, 2}, 0x3FFFFF), 0,
         "File \"a.s37\" was not loaded: line 2: data beyond the end of the image."},
        {"binary below", CptGeometry(), "a.bin", "xyz", -16,
         "File \"a.bin\" was not loaded: data below the start of the image."},
        {"binary beyond", LksGeometry(), "a.bin", std::string(17, 'x'), 0x3FFFF5,
         "File \"a.bin\" was not loaded: data beyond the end of the image."},
        {"empty binary", LksGeometry(), "a.bin", "", 0,
         "File \"a.bin\" was not loaded: the file holds no data."},
        {"unknown type", LksGeometry(), "a.srec", "S1", 0,
         "File \"a.srec\" was not loaded: the file type is not one that can be read (.HEX, .S19, "
         ".S28, .S37, .BIN)."},
    };
    for (const Case& c : cases) {
        MemoryImage image;
        image.binOffset = c.binOffset;
        const ImageReport r =
            LoadObjectData(image, c.geometry, LoadKind::Fresh, c.path, Bytes(c.text));
        EXPECT_EQ(r.messageBox, c.message) << c.name;
        EXPECT_FALSE(image.imageLoaded) << c.name;
    }
    // A binary that ends exactly at the end of the image fits (on a chip
    // whose flash reaches that far).
    MemoryImage image;
    // 0x3FFFF0 + 16 = 0x400000, exactly the size of the image, so the last byte lands on its last
    // index.
    image.binOffset = 0x3FFFF0;
    EXPECT_FALSE(LoadObjectData(image, LksGeometry(4096), LoadKind::Fresh, "a.bin",
                                std::vector<std::uint8_t>(16, 1))
                     .messageBox);
    EXPECT_EQ(image.mainImage.back(), 1);
}

// A file whose data miss the chip's flash would have a blank chip
// programmed; one that misses it in part is loaded with a warning.
TEST(LoadObjectFile, DataOutsideTheChipsFlash) {
    struct File {
        std::string path;
        std::string contents;
        std::int32_t binOffset = 0;
    };
    // Joins several separate chunks into one file. Each chunk loses its own end record and a
    // single one closes the whole, so the reader does not stop after the first chunk.
    auto hex = [](std::vector<std::pair<std::uint32_t, std::size_t>> chunks) {
        std::string text;
        for (const auto& [address, size] : chunks)
            text += WithoutEnd(WriteIntelHex(PatternBytes(size, address), address));
        return File{"f.hex", text + ":00000001FF\r\n"};
    };
    auto srec = [](std::uint32_t address, std::size_t size) {
        return File{"f.s37", WriteSRecord(PatternBytes(size, address), address)};
    };
    auto bin = [](std::int32_t offset, std::size_t size) {
        return File{"f.bin", std::string(size, 'x'), offset};
    };
    using Warnings = std::optional<std::vector<std::string>>; // unset: the file is refused
    // Three expectations are told apart: unset means refused, an empty list means loaded without a
    // warning, and a filled list gives the exact warnings in order.
    const Warnings refused, none = std::vector<std::string>{};
    auto warning = [](const char* data, const char* flash) {
        return std::string("Warning: data at ") + data + " lie outside the chip's flash (" + flash +
               ") and will not be programmed.";
    };
    // Both limits are inclusive, as in the warnings, where 0x8000 is the first address outside
    // this flash.
    const char* lks = "0x0000–0x7fff";
    const char* cpt = "0x8000000–0x8007fff";
    struct Case {
        const char* name;
        ImageGeometry geometry;
        File file;
        Warnings warnings;
    };
    // A load needs at least one byte in the flash or the option area. 0x20 bytes at 0x7FF0 end at
    // 0x800F, so 0x8000 to 0x800F is warned about. Separate chunks outside are merged into one
    // range from lowest to highest, gap included: 0x10000 to 0x20007. On CPT the option area
    // splits that range, so data before it and after it get a warning each.
    const std::vector<Case> cases = {
        {"wholly above the flash", LksGeometry(32), hex({{0x10000, 64}}), refused},
        {"from the first byte past the flash", LksGeometry(32), srec(0x8000, 16), refused},
        {"binary placed past the flash", LksGeometry(32), bin(0x8000, 100), refused},
        {"CPT: between flash and option area", CptGeometry(), hex({{0x08008000, 16}}), refused},
        {"exactly the flash", LksGeometry(32), hex({{0x0, 0x8000}}), none},
        {"last byte of the flash", LksGeometry(32), hex({{0x7FFF, 1}}), none},
        {"across the end", LksGeometry(32), hex({{0x7FF0, 0x20}}),
         Warnings{{warning("0x8000–0x800f", lks)}}},
        {"a far part", LksGeometry(32), hex({{0x100, 16}, {0x20000, 8}, {0x10000, 4}}),
         Warnings{{warning("0x10000–0x20007", lks)}}},
        {"binary across the end", LksGeometry(32), bin(0x7FF0, 0x20),
         Warnings{{warning("0x8000–0x800f", lks)}}},
        {"CPT: option area only", CptGeometry(), hex({{0x08010000, 32}}), none},
        {"CPT: around the option area", CptGeometry(),
         hex({{0x08000000, 16}, {0x08008000, 16}, {0x08010000, 32}, {0x08010400, 2}}),
         Warnings{{warning("0x8008000–0x800800f", cpt), warning("0x8010400–0x8010401", cpt)}}},
    };
    for (const Case& c : cases) {
        for (LoadKind kind : {LoadKind::Fresh, LoadKind::More}) {
            SCOPED_TRACE(std::string(c.name) + (kind == LoadKind::Fresh ? " (fresh)" : " (more)"));
            MemoryImage image;
            // A good first load gives the image recognisable content, range and checksums, so a
            // refused second file can be shown to have changed none of them.
            ASSERT_FALSE(
                LoadObjectData(image, c.geometry, LoadKind::Fresh, "first.hex",
                               Bytes(WriteIntelHex(PatternBytes(32, 7), c.geometry.flashStart)))
                    .messageBox);
            image.binOffset = c.file.binOffset;
            // Taken after the first load, because the state to keep is the one just before the
            // file under test.
            const MemoryImage before = image;
            const ImageReport r =
                LoadObjectData(image, c.geometry, kind, c.file.path, Bytes(c.file.contents));
            if (!c.warnings) {
                const std::string text =
                    "File \"" + c.file.path + "\" was not loaded: no data inside the chip's flash.";
                EXPECT_EQ(r.messageBox, text);
                EXPECT_EQ(Texts(r), std::vector<std::string>{"> " + text});
                // A refusal reports nothing to redraw: with these fields unset the window keeps
                // what it shows.
                EXPECT_FALSE(r.flashView || r.nvmView || r.productName || r.optionArea);
                EXPECT_FALSE(r.statusPanels[0] || r.statusPanels[1] || r.statusPanels[2]);
                EXPECT_EQ(image.mainImage, before.mainImage);
                EXPECT_EQ(image.nvmImage, before.nvmImage);
                EXPECT_EQ(image.loadedStart, before.loadedStart);
                EXPECT_EQ(image.loadedEnd, before.loadedEnd);
                EXPECT_EQ(image.flashCrc, before.flashCrc);
                continue;
            }
            ASSERT_FALSE(r.messageBox) << *r.messageBox;
            // The warnings follow the loaded range, as time-stamped message lines.
            auto isWarning = [](const ReportLine& l) { return l.text.starts_with("Warning"); };
            // The line with the file's end address is the anchor, as the warnings have to come
            // straight after it.
            const auto end = std::find_if(r.lines.begin(), r.lines.end(), [](const ReportLine& l) {
                return l.text.starts_with("目标文件尾地址");
            });
            ASSERT_NE(end, r.lines.end());
            std::vector<std::string> warnings;
            // Collects the unbroken run of warnings and stops at the first other line.
            for (auto it = end + 1; it != r.lines.end() && isWarning(*it); ++it) {
                EXPECT_FALSE(it->plain);
                warnings.push_back(it->text);
            }
            EXPECT_EQ(warnings, *c.warnings);
            // Counting over the whole report proves that no warning stands outside that run.
            EXPECT_EQ(std::count_if(r.lines.begin(), r.lines.end(), isWarning),
                      static_cast<std::ptrdiff_t>(warnings.size()));
        }
    }
}

TEST(LoadObjectFile, UnreadableFileIsRefused) {
    TempDir dir;
    MemoryImage image;
    const std::string path = (dir / "missing.hex").string();
    const ImageReport r = LoadObjectFile(image, LksGeometry(), LoadKind::Fresh, path);
    ASSERT_TRUE(r.messageBox);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The reason that follows comes from the failed read and is left open.
    EXPECT_EQ(r.messageBox->rfind("File \"" + path + "\" was not loaded: ", 0), 0U)
        << *r.messageBox;
    EXPECT_FALSE(image.imageLoaded);

    WriteText(dir / "ok.S19", WriteSRecord(std::vector<std::uint8_t>{5}, 0x20));
    EXPECT_FALSE(LoadObjectFile(image, LksGeometry(), LoadKind::Fresh, (dir / "ok.S19").string())
                     .messageBox);
    // The counterpart to the missing file: the same entry point reads a real file from disk and
    // puts its byte at the address it names.
    EXPECT_EQ(image.mainImage[0x20], 5);
}

TEST(LoadObjectFile, SelectChipFirst) {
    // This report is a message box alone, with no log line, unlike a refused file, which gives
    // both.
    const ImageReport r = SelectChipFirstReport();
    EXPECT_EQ(r.messageBox, "请先选择芯片型号！");
    EXPECT_TRUE(r.lines.empty());
}

TEST(LoadNvmData, FillsFromTheFileAndRefreshesTheNvmView) {
    const ImageGeometry g = ScGeometry();
    struct Case {
        const char* path;
        std::string text;
        std::size_t index;
    };
    const std::vector<std::uint8_t> data = {0x10, 0x20, 0x30};
    // Addresses in an NVM file are used directly as indices into the 4096-byte image, and a binary
    // starts at 0. Three bytes at 0xFFD end on 0xFFF, the last index.
    for (const Case& c : std::vector<Case>{{"n.hex", WriteIntelHex(data, 0x40), 0x40},
                                           {"n.S19", WriteSRecord(data, 0xFFD), 0xFFD},
                                           {"n.bin", std::string(data.begin(), data.end()), 0}}) {
        MemoryImage image;
        // These values are planted to show that loading NVM data leaves the flag and range of the
        // main image alone.
        image.imageLoaded = true;
        image.loadedStart = 0x11;
        // Zeros stand for older content, so the count of 0xFF below shows that the image is erased
        // before the data go in.
        image.nvmImage.fill(0x00);
        const ImageReport r = LoadNvmData(image, g, c.path, Bytes(c.text));
        ASSERT_FALSE(r.messageBox) << *r.messageBox;
        EXPECT_EQ(image.nvmImage[c.index], 0x10) << c.path;
        EXPECT_EQ(image.nvmImage[c.index + 2], 0x30) << c.path;
        // None of the three data bytes is 0xFF, so exactly 4096 - 3 erased bytes must remain.
        EXPECT_EQ(std::count(image.nvmImage.begin(), image.nvmImage.end(), 0xFF), 4096 - 3)
            << c.path;
        EXPECT_TRUE(image.imageLoaded);
        EXPECT_EQ(image.loadedStart, 0x11U);
        EXPECT_FALSE(r.productName);
        ASSERT_TRUE(r.nvmView);
        // This chip has 512 bytes of NVM, and 512 / 16 = 32 rows.
        EXPECT_EQ(r.nvmView->window->rowCount, 32U);
        // Data past the 512 shown bytes does not switch NVM programming on.
        EXPECT_EQ(r.nvmView->chkBoxNvm, c.index < 512) << c.path;
        // The checksum covers the chip's 512 bytes and not the whole buffer, so the data at 0xFFD
        // have no effect on it.
        EXPECT_EQ(image.nvmCrc, ImageCrc(std::span(image.nvmImage).first(512)));
        EXPECT_EQ(r.lines.back().text, "NVM ACC CheckSum = " + Hex4(image.nvmAcc));
    }
}

TEST(LoadNvmData, RefusesWhatTheNvmImageCannotHold) {
    const ImageGeometry g = LksGeometry();
    MemoryImage image;
    // A value that is not the erase value reveals a fill done before the file was accepted.
    image.nvmImage.fill(0x42);
    // Two bytes at 0xFFF need index 0x1000, and 4097 bytes are one too many; both exceed the
    // 4096-byte image. The third file is refused for its extension.
    for (const auto& [path, text] : std::vector<std::pair<std::string, std::string>>{
             {"n.hex", WriteIntelHex(std::vector<std::uint8_t>{1, 2}, 0xFFF)},
             {"n.bin", std::string(4097, 'x')},
             {"n.dat", "1234"},
         }) {
        const ImageReport r = LoadNvmData(image, g, path, Bytes(text));
        EXPECT_TRUE(r.messageBox) << path;
        EXPECT_FALSE(r.nvmView) << path;
        EXPECT_EQ(image.nvmImage[0], 0x42) << path;
    }
    // Exactly 4096 bytes still fit, so the limit is the size of the buffer and the last byte
    // reaches index 4095.
    EXPECT_FALSE(LoadNvmData(image, g, "n.bin", Bytes(std::string(4096, 'x'))).messageBox);
    EXPECT_EQ(image.nvmImage[4095], 'x');
}

} // namespace
