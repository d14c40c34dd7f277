#pragma once
// The load-address dialog of a raw binary file (TFormOfsAddr, "设置BIN文件偏移地址").

#include <string>
#include <string_view>

#include "images/memory_image.h"

namespace korvel::images {

inline constexpr std::string_view kBinLoadAddressCaption = "设置BIN文件偏移地址";
inline constexpr std::string_view kBinLoadAddressLabel = "设置BIN文件偏移地址：";

// On showing: EditOfsAddr shows flashStart as "0x%0.8x", and binOffset is set
// to 0, so that a dialog closed without OK loads at the flash start.
std::string ShowBinLoadAddress(MemoryImage& image, const ImageGeometry& geometry);

// OK: binOffset := the address in the text - flashStart. Returns false, with
// binOffset unchanged, when the text is not a number; the shell then shows
// ConversionErrorText and abandons the load.
bool AcceptBinLoadAddress(MemoryImage& image, const ImageGeometry& geometry, std::string_view text);

} // namespace korvel::images
