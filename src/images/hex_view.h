#pragma once
// The arithmetic of the two hex grids, free of any widget: which rows a view
// has, what each cell says, and where an address sits. The grids are models
// over the images; a refresh only replaces the HexViewWindow.
//
// Columns: 0 the row address, 1..16 the bytes at row address + 0..15, 17 the
// same bytes as text. Row 0 of the widget is the fixed header row; row
// numbers here count the data rows from 0.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace korvel::images {

inline constexpr int kHexViewColumns = 18;
inline constexpr int kHexViewAddressColumn = 0;
inline constexpr int kHexViewTextColumn = 17;
inline constexpr int kHexViewBytesPerRow = 16;
inline constexpr int kHexViewAddressWidth = 70;
inline constexpr int kHexViewByteWidth = 25;
inline constexpr int kHexViewTextWidth = 130;
inline constexpr int kHexViewRowHeight = 20;

// Which bytes of which image a view shows.
struct HexViewWindow {
    std::uint32_t firstAddress = 0; // address shown in row 0
    std::uint32_t firstIndex = 0;   // image index of the first byte of row 0
    std::uint32_t rowCount = 0;
    std::uint32_t indexMask = 0xFFFFFFFF; // image indices wrap with this mask
    bool operator==(const HexViewWindow&) const = default;
};

// The main-flash view over addresses first..last: ceil((last - first + 1) / 16)
// rows from first with its low four bits cleared; indices modulo 1 MiB.
HexViewWindow FlashViewWindow(std::uint32_t first, std::uint32_t last, std::uint32_t flashStart);

// The NVM view: nvmSize / 16 rows from nvmStart over the NVM image.
HexViewWindow NvmViewWindow(std::uint32_t nvmStart, std::uint16_t nvmSize);

// The CPT option view: the 1024-byte option area, 64 rows from nvmStart.
HexViewWindow OptionViewWindow(std::uint32_t nvmStart);

// Column widths and header texts ("  0" .. "  f" over the byte columns,
// empty over the address and text columns).
int HexViewColumnWidth(int column);
std::string HexViewHeaderText(int column);

// The text of a data cell: the row address as "0x%0.8x", a byte as "%0.2x",
// or the row's bytes as text (0x20..0x7F as the character, others "."). A
// cell outside the window, or a byte outside the image, gives "".
std::string HexViewCellText(std::span<const std::uint8_t> image, const HexViewWindow& window,
                            std::uint32_t row, int column);

// The image index of a byte cell (columns 1..16), if it lies in the window.
std::optional<std::size_t> HexViewCellIndex(const HexViewWindow& window, std::uint32_t row,
                                            int column);
// The address a cell stands for (the row address for columns 0 and 17).
std::optional<std::uint32_t> HexViewCellAddress(const HexViewWindow& window, std::uint32_t row,
                                                int column);

struct HexViewCell {
    std::uint32_t row = 0;
    int column = 0;
    bool operator==(const HexViewCell&) const = default;
};
// The byte cell that shows an address, if the window shows it.
std::optional<HexViewCell> HexViewCellOfAddress(const HexViewWindow& window, std::uint32_t address);

} // namespace korvel::images
