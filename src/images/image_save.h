#pragma once
// Saving the images: "Save Memory to File" (binary, Intel HEX or S-record by
// the filter entry chosen, not by the extension typed) and "Save NVM Data to
// File" (always binary). A save writes a temporary file and renames it, so an
// existing file is replaced whole or not at all; a failure is reported with
// a box and a message line, success silently.

#include <cstdint>
#include <optional>
#include <string>

#include "images/image_report.h"
#include "images/memory_image.h"

namespace korvel::images {

// The box of a main-flash save with nothing loaded; nothing is written.
ImageReport NothingToSaveReport();

// The entries of SaveDialog1's filter, numbered as the dialog numbers them.
enum class SaveFormat : std::uint8_t { Binary = 1, IntelHex = 2, SRecord = 3 };

inline constexpr std::string_view kSaveDialogFilter =
    "All Binary Files(*.BIN)|*.BIN|Intel Hex Files(*.HEX)|*.HEX|Motorola S-record "
    "Files(*.mot)|*.S19";
inline constexpr std::string_view kSaveDialogDefaultExtension = "*.bin";

// The format of the filter entry chosen in the save dialog (1-based); an
// entry the dialog does not have saves binary, as the first entry does.
SaveFormat SaveFormatForFilter(int filterIndex);

// What a main-flash save writes: the flash of the selected chip,
// flashStart..flashEnd, fill included. Nothing when that range does not fit
// the image.
std::optional<std::string> EncodeMainImage(const MemoryImage& image, const ImageGeometry& geometry,
                                           SaveFormat format);

// What an NVM save writes: the first nvmSize bytes of the NVM image (none
// when nvmSize is 0).
std::string EncodeNvmImage(const MemoryImage& image, const ImageGeometry& geometry);

// Refused with a box when nothing is loaded (no object file, no chip read).
ImageReport SaveMainImage(const MemoryImage& image, const ImageGeometry& geometry,
                          SaveFormat format, const std::string& path);
ImageReport SaveNvmImage(const MemoryImage& image, const ImageGeometry& geometry,
                         const std::string& path);

} // namespace korvel::images
