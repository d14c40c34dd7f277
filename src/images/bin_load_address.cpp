#include "images/bin_load_address.h"

#include <algorithm>
#include <limits>

#include "images/serial_number_text.h"

namespace korvel::images {

std::string ShowBinLoadAddress(MemoryImage& image, const ImageGeometry& geometry) {
    image.binOffset = 0;
    return FormatAddress(geometry.flashStart);
}

bool AcceptBinLoadAddress(MemoryImage& image, const ImageGeometry& geometry,
                          std::string_view text) {
    const auto address = ReadInteger32Text(text);
    if (!address) return false;
    // Offsets past the 32-bit range are held at its ends: both lie outside
    // the image and are refused by the load.
    const std::int64_t offset = std::int64_t{*address} - geometry.flashStart;
    image.binOffset = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(offset, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
    return true;
}

} // namespace korvel::images
