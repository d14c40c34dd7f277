#pragma once
// Loading object files into the images: "Load Object File", "Load More Data"
// and "Load NVM Data File", after the shell has run its dialogs.
//
// A file is read completely into a staging area first; only a file that read
// cleanly changes the images. A refused file leaves the images, the loaded
// range, imageLoaded and the object file name as they were, and the report
// carries a box and a message line naming the file, the line and the reason.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "images/image_report.h"
#include "images/memory_image.h"

namespace korvel::images {

// OpenDialog1, shared by every load here.
inline constexpr std::string_view kOpenDialogFilter =
    "All Files (*.*)|*.*|All Binary Files (*.Bin)|*.Bin|All Intel Hex Files (*.Hex)|*.Hex|All "
    "Motorola Hex Files(*.S19)|*.S19;|All Hex/Binary Files (*.Hex,*.S1*,*.Bin)|*.Hex;*.S1*;*.Bin";
inline constexpr int kOpenDialogFilterIndex = 5; // 1-based: the last entry
inline constexpr std::string_view kOpenDialogDefaultExtension = "*.BIN";

enum class LoadKind : std::uint8_t {
    Fresh, // FileOpenBtnClick: the images are filled first, the file names the product
    More,  // SpdBtnLoadMoreClick: laid over the images as they are
};

// The box shown when no chip model is selected; nothing is loaded.
ImageReport SelectChipFirstReport();

// Loads an object file whose contents are given. The format follows the
// extension of `path` (ObjectFormatFromPath); a raw binary goes to
// image.binOffset (low four bits cleared), which the load-address dialog set.
// A file with no data inside the chip's flash (for CPT, nor in the option
// area) is refused, a first file and a further one alike; data partly
// outside it are loaded, and the report warns which addresses lie outside.
ImageReport LoadObjectData(MemoryImage& image, const ImageGeometry& geometry, LoadKind kind,
                           std::string_view path, std::span<const std::uint8_t> contents);

// The same, reading the file first; a file that cannot be read is refused.
ImageReport LoadObjectFile(MemoryImage& image, const ImageGeometry& geometry, LoadKind kind,
                           const std::string& path);

// Loads an NVM data file: HEX and S-record data at address - flashStart, a
// raw binary from index 0, at most the 4096 bytes of the NVM image. On
// success the NVM image is 0xFF where the file brings nothing, and the NVM
// view and checksums are refreshed; imageLoaded, the loaded range and the
// object file name do not change.
ImageReport LoadNvmData(MemoryImage& image, const ImageGeometry& geometry, std::string_view path,
                        std::span<const std::uint8_t> contents);
ImageReport LoadNvmDataFile(MemoryImage& image, const ImageGeometry& geometry,
                            const std::string& path);

// optionDataLength for a CPT option area: the highest index whose byte is not
// 0xFF rounded up to a multiple of 16, kept in one byte (0 when all bytes are
// 0xFF, and also when that index lies in 240..255).
std::uint8_t OptionDataLength(std::span<const std::uint8_t, 256> optionBytes);

} // namespace korvel::images
