/*
 * Checks how a hex view turns an address range into a grid and reads its cells. A window holds the
 * first address, the matching image index, the row count and an index mask; cell texts, indices
 * and addresses are all worked out from it. In each row column 0 is the address, columns 1 to 16
 * are bytes and column 17 is their text.
 */
#include <gtest/gtest.h>

#include <vector>

#include "images/hex_view.h"
#include "images/memory_image.h"

using namespace korvel::images;

namespace {

// The first address is rounded down to a multiple of 16, while the row count comes from the length
// rounded up: 0x1008 to 0x1018 is 17 bytes, hence 2 rows. A last address just below the first
// gives no rows.
TEST(HexView, FlashWindowArithmetic) {
    struct Case {
        std::uint32_t first, last, flashStart;
        HexViewWindow window;
    };
    for (const Case& c : {
             Case{0, 0x1FFFF, 0, {0, 0, 8192, kViewIndexMask}}, // 128 KiB
             Case{0x08000000, 0x08007FFF, 0x08000000, {0x08000000, 0, 2048, kViewIndexMask}},
             Case{0x08000005, 0x08000014, 0x08000000, {0x08000000, 0, 1, kViewIndexMask}},
             Case{0x1008, 0x1018, 0, {0x1000, 0x1000, 2, kViewIndexMask}},
             Case{0x10, 0x0F, 0, {0x10, 0x10, 0, kViewIndexMask}},
         }) {
        EXPECT_EQ(FlashViewWindow(c.first, c.last, c.flashStart), c.window) << std::hex << c.first;
    }
    EXPECT_EQ(NvmViewWindow(0x08010000, 512).rowCount, 32U);
    // The option window has a fixed 64 rows, and its mask keeps every index bit, so its indices do
    // not wrap at 1 MiB.
    EXPECT_EQ(OptionViewWindow(0x08010000), (HexViewWindow{0x08010000, 0, 64, 0xFFFFFFFF}));
}

TEST(HexView, CellTexts) {
    std::vector<std::uint8_t> image(0x100000 + 64, 0xFF);
    // These bytes probe the limits of the text column: 0x7F is shown as it is, while 0x1F, 0x80,
    // 0x0A and 0xFF become dots.
    const char* text = "Hi!\x7F";
    for (int i = 0; i < 4; ++i)
        image[0x20 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(text[i]);
    image[0x24] = 0x1F;
    image[0x25] = 0x80;
    image[0x2F] = 0x0A;
    const HexViewWindow w = FlashViewWindow(0x08000000, 0x0800FFFF, 0x08000000);

    EXPECT_EQ(HexViewCellText(image, w, 2, 0), "0x08000020");
    EXPECT_EQ(HexViewCellText(image, w, 2, 1), "48");
    EXPECT_EQ(HexViewCellText(image, w, 2, 16), "0a");
    EXPECT_EQ(HexViewCellText(image, w, 2, 17), "Hi!\x7F............");
    EXPECT_EQ(HexViewCellText(image, w, 4095, 0), "0x0800fff0");
    EXPECT_EQ(HexViewCellText(image, w, 4096, 1), "") << "past the last row";
    EXPECT_EQ(HexViewCellText(image, w, 0, 18), "");

    // Indices wrap at 1 MiB: a window starting at 0xFFFF0 shows index 0 in row 1.
    const HexViewWindow wrap = FlashViewWindow(0xFFFF0, 0x10000F, 0);
    // Row 1 begins at 0xFFFF0 + 16 = 0x100000, which the mask reduces to 0. The index is checked
    // by itself because the image holds 0xFF at both places.
    EXPECT_EQ(HexViewCellIndex(wrap, 1, 1), 0U);
    EXPECT_EQ(HexViewCellText(image, wrap, 1, 1), "ff");

    // A byte outside the image reads as an empty cell, never past the buffer.
    const std::vector<std::uint8_t> small(16, 0);
    EXPECT_EQ(HexViewCellText(small, NvmViewWindow(0, 32), 1, 1), "");
    EXPECT_EQ(HexViewCellText(small, NvmViewWindow(0, 32), 1, 17), "");
}

TEST(HexView, HeadersAndWidths) {
    EXPECT_EQ(HexViewHeaderText(0), "");
    EXPECT_EQ(HexViewHeaderText(1), "  0");
    EXPECT_EQ(HexViewHeaderText(16), "  f");
    EXPECT_EQ(HexViewHeaderText(17), "");
    EXPECT_EQ(HexViewColumnWidth(0), 70);
    EXPECT_EQ(HexViewColumnWidth(8), 25);
    EXPECT_EQ(HexViewColumnWidth(17), 130);
}

TEST(HexView, AddressAndCellMapBothWays) {
    const HexViewWindow w = FlashViewWindow(0x08000000, 0x08007FFF, 0x08000000);
    for (const std::uint32_t a :
         {0x08000000U, 0x08000001U, 0x0800000FU, 0x08000010U, 0x08007FFFU}) {
        const auto cell = HexViewCellOfAddress(w, a);
        ASSERT_TRUE(cell) << std::hex << a;
        EXPECT_EQ(HexViewCellAddress(w, cell->row, cell->column), a);
    }
    // Offset 0x13 is byte 3 of row 1, shown in column 4 because the address takes column 0.
    EXPECT_EQ(HexViewCellOfAddress(w, 0x08000013), (HexViewCell{1, 4}));
    EXPECT_FALSE(HexViewCellOfAddress(w, 0x07FFFFFF));
    EXPECT_FALSE(HexViewCellOfAddress(w, 0x08008000));
    EXPECT_EQ(HexViewCellAddress(w, 3, 17), 0x08000030U) << "text column: the row address";
    // The address column stands for no byte, so it has no image index.
    EXPECT_FALSE(HexViewCellIndex(w, 0, 0));
}

} // namespace
