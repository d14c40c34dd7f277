/*
 * Fills one text field of a packet in place; the field is clamped to the packet's end first, so
 * the copy and the zero fill need no further bounds checks.
 */
#include "link/text_field.h"

#include <algorithm>

namespace korvel::link {

void PutTextField(std::span<std::uint8_t> packet, std::size_t offset, std::size_t width,
                  std::string_view text) {
    if (offset >= packet.size()) return;
    // In a 512-byte packet, offset 508 with width 16 gives a field of 4 bytes.
    const std::span<std::uint8_t> field =
        packet.subspan(offset, std::min(width, packet.size() - offset));
    if (text.empty()) text = "?";
    const std::size_t n = std::min(text.size(), field.size());
    std::copy_n(text.begin(), n, field.begin());
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), std::uint8_t{0});
}

} // namespace korvel::link
