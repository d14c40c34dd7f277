/*
 * Prepares the image buffers for a load, turns a chip's flash bounds into main-image indices and
 * picks a reader from a file name; the three functions share no state.
 */
#include "images/memory_image.h"

#include <algorithm>
#include <string>

namespace korvel::images {

void InitialDataBuffer(MemoryImage& image, ImageFamily family) {
    const std::uint8_t fill = FillValue(family);
    std::fill_n(image.mainImage.begin(), std::min(kFillSize, image.mainImage.size()), fill);
    image.nvmImage.fill(fill);
}

bool FlashIndexRange(const ImageGeometry& geometry, IndexRange& range) {
    if (geometry.flashEnd < geometry.flashStart) return false;
    const std::size_t last = geometry.flashEnd - geometry.flashStart;
    // last is inclusive, so kMainImageSize itself is already outside: with flashStart 0, an end of
    // 0x3FFFFF passes, while 0x400000 is refused and range stays untouched.
    if (last >= kMainImageSize) return false;
    range = {0, last};
    return true;
}

ObjectFormat ObjectFormatFromPath(std::string_view path) {
    // Looking for the dot only behind the last separator keeps a dotted folder from counting as an
    // extension: "dir.hex/fw" gives Unknown.
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return ObjectFormat::Unknown;
    std::string ext(name.substr(dot));
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');

    if (ext == ".HEX") return ObjectFormat::IntelHex;
    if (ext == ".BIN") return ObjectFormat::Binary;
    if (ext.size() == 4 && ext[1] == 'S' && ext[2] >= '1' && ext[2] <= '3' && ext[3] >= '0' &&
        ext[3] <= '9')
        return ObjectFormat::SRecord;
    return ObjectFormat::Unknown;
}

} // namespace korvel::images
