#pragma once
// The application's memory images: the main-flash image and the NVM image,
// the range of the last object file and the checksums of both images.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "images/zeroed_buffer.h"

namespace korvel::images {

inline constexpr std::size_t kMainImageSize = 0x400000; // 4 MiB
inline constexpr std::size_t kNvmImageSize = 4096;
inline constexpr std::size_t kFillSize = 0x40000; // the part of mainImage a fresh load fills
// The flash view, the CPT option copy and the constant-data writer take
// main-image indices modulo 1 MiB.
inline constexpr std::uint32_t kViewIndexMask = 0xFFFFF;

// The chip families, numbered as the chip catalogue numbers them.
enum class ImageFamily : std::uint8_t { LKS = 0, CPT = 1, FG = 2, SC = 3 };

// What the images need to know of the selected chip.
struct ImageGeometry {
    ImageFamily family = ImageFamily::LKS;
    std::uint32_t flashStart = 0;
    std::uint32_t flashEnd = 0;
    std::uint32_t nvmStart = 0;
    std::uint32_t nvmEnd = 0;
    std::uint16_t nvmSize = 0; // 0: no NVM area the program handles
};

// The byte unwritten places hold: 0x00 for FG, 0xFF for the other families.
constexpr std::uint8_t FillValue(ImageFamily family) {
    return family == ImageFamily::FG ? 0x00 : 0xFF;
}

struct MemoryImage {
    ZeroedBuffer mainImage{kMainImageSize};
    std::array<std::uint8_t, kNvmImageSize> nvmImage{};
    std::uint32_t loadedStart = 0; // lowest address the last object file brought
    std::uint32_t loadedEnd = 0;   // highest address the last object file brought
    std::int32_t binOffset = 0;    // load address of a raw binary minus flashStart
    bool imageLoaded = false;
    std::uint16_t flashCrc = 0;
    std::uint16_t flashAcc = 0;
    std::uint16_t nvmCrc = 0;
    std::uint16_t nvmAcc = 0;
};

// Fills main-image indices 0 .. kFillSize - 1 and the whole NVM image with
// the family's fill value, as a fresh object-file load does.
void InitialDataBuffer(MemoryImage& image, ImageFamily family);

// The main-image indices flashStart .. flashEnd occupy; false when the
// geometry does not fit the image (the range is then unusable).
struct IndexRange {
    std::size_t first = 0;
    std::size_t last = 0;
};
bool FlashIndexRange(const ImageGeometry& geometry, IndexRange& range);

enum class ObjectFormat : std::uint8_t { IntelHex, SRecord, Binary, Unknown };

// The reader a file name selects, by its extension in upper case: ".HEX";
// an S-record extension "S" + "1".."3" + a decimal digit (".S19", ".S28",
// ".S37"); ".BIN"; anything else is Unknown (".SREC" included).
ObjectFormat ObjectFormatFromPath(std::string_view path);

} // namespace korvel::images
