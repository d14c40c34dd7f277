/*
 * Converts between grid cells, image indices and chip addresses, and produces the text each cell
 * shows. The three window builders fix where a view starts, how many rows it has and how its
 * indices wrap. The cell functions keep no state: they take that window on each call and check row
 * and column against it, so cells outside it come back empty.
 */
#include "images/hex_view.h"

#include "images/memory_image.h"

namespace korvel::images {
namespace {

constexpr char kLowerHexDigits[] = "0123456789abcdef";

bool IsByteColumn(int column) {
    return column >= 1 && column <= kHexViewBytesPerRow;
}

} // namespace

HexViewWindow FlashViewWindow(std::uint32_t first, std::uint32_t last, std::uint32_t flashStart) {
    HexViewWindow w;
    w.firstAddress = first & ~0xFU;
    // The index counts whole rows from flashStart, while the address is rounded by itself, so the
    // two agree when flashStart is a multiple of 16.
    w.firstIndex = ((first - flashStart) / 16U * 16U) & kViewIndexMask;
    // The 64-bit sum keeps the + 16 from wrapping for very large ranges. For 0x100 to 0x110 it is
    // (16 + 16) / 16 = 2 rows.
    w.rowCount =
        last < first ? 0 : static_cast<std::uint32_t>((std::uint64_t{last} - first + 16) / 16);
    w.indexMask = kViewIndexMask;
    return w;
}

HexViewWindow NvmViewWindow(std::uint32_t nvmStart, std::uint16_t nvmSize) {
    return {nvmStart, 0, static_cast<std::uint32_t>(nvmSize / 16U), 0xFFFFFFFF};
}

HexViewWindow OptionViewWindow(std::uint32_t nvmStart) {
    return {nvmStart, 0, 64, 0xFFFFFFFF};
}

int HexViewColumnWidth(int column) {
    if (column == kHexViewAddressColumn) return kHexViewAddressWidth;
    if (column == kHexViewTextColumn) return kHexViewTextWidth;
    return kHexViewByteWidth;
}

std::string HexViewHeaderText(int column) {
    if (!IsByteColumn(column)) return {};
    return std::string("  ") + kLowerHexDigits[column - 1];
}

std::optional<std::size_t> HexViewCellIndex(const HexViewWindow& window, std::uint32_t row,
                                            int column) {
    if (row >= window.rowCount || !IsByteColumn(column)) return std::nullopt;
    // Summed in 64 bits so that only the mask wraps it: with mask 0xFFFFF and firstIndex 0xFFFF0,
    // row 1 column 1 gives 0x100000, which becomes index 0.
    const std::uint64_t index = std::uint64_t{window.firstIndex} + std::uint64_t{row} * 16 +
                                static_cast<unsigned>(column - 1);
    return static_cast<std::size_t>(index & window.indexMask);
}

std::optional<std::uint32_t> HexViewCellAddress(const HexViewWindow& window, std::uint32_t row,
                                                int column) {
    if (row >= window.rowCount || column < 0 || column >= kHexViewColumns) return std::nullopt;
    const auto rowAddress = static_cast<std::uint32_t>(window.firstAddress + row * 16U);
    return IsByteColumn(column) ? rowAddress + static_cast<std::uint32_t>(column - 1) : rowAddress;
}

std::optional<HexViewCell> HexViewCellOfAddress(const HexViewWindow& window,
                                                std::uint32_t address) {
    if (address < window.firstAddress) return std::nullopt;
    const std::uint32_t delta = address - window.firstAddress;
    // Comparing rows avoids computing the window's end, which might not fit 32 bits. With
    // firstAddress 0x100, address 0x123 gives delta 0x23, so row 2, column 4.
    if (delta / 16 >= window.rowCount) return std::nullopt;
    return HexViewCell{delta / 16, static_cast<int>(delta % 16) + 1};
}

std::string HexViewCellText(std::span<const std::uint8_t> image, const HexViewWindow& window,
                            std::uint32_t row, int column) {
    if (row >= window.rowCount || column < 0 || column >= kHexViewColumns) return {};
    if (column == kHexViewAddressColumn) {
        const std::uint32_t a = window.firstAddress + row * 16U;
        std::string text = "0x00000000";
        // Filled from the right: the lowest digit goes to position 9 and the highest to position
        // 2, leaving the "0x" in place.
        for (int i = 0; i < 8; ++i)
            text[static_cast<std::size_t>(9 - i)] = kLowerHexDigits[(a >> (4 * i)) & 0xF];
        return text;
    }
    if (IsByteColumn(column)) {
        const std::size_t index = *HexViewCellIndex(window, row, column);
        if (index >= image.size()) return {};
        const std::uint8_t b = image[index];
        return {kLowerHexDigits[b >> 4], kLowerHexDigits[b & 0xF]};
    }
    std::string text(16, '.');
    for (int k = 0; k < 16; ++k) {
        const std::size_t index = *HexViewCellIndex(window, row, k + 1);
        // A single index past the image blanks the whole text cell, though byte cells of the same
        // row that lie inside it still show their values.
        if (index >= image.size()) return {};
        const std::uint8_t b = image[index];
        if (b >= 0x20 && b <= 0x7F) text[static_cast<std::size_t>(k)] = static_cast<char>(b);
    }
    return text;
}

} // namespace korvel::images
