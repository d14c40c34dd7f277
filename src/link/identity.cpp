/*
 * Decides whether a decoded packet is an identity reply with the expected prefix, and whether its
 * version token is older than the firmware file's. The reply's characters go into a cleaned local
 * copy first; the prefix test, the stored text and the token search all use that copy, and a
 * refused packet leaves `text` as it was.
 */
#include "link/identity.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "link/byte_order.h"
#include "link/packet_header.h"

namespace korvel::link {

std::uint8_t CheckIdentity(std::span<const std::uint8_t> packet, IdentityText& text,
                           std::size_t textOffset,
                           const std::array<char, kVersionTokenMax>& firmwareFileVersion) {
    if (packet.size() < kPacketHeaderSize || packet[0] != kIdentifyBody[0] ||
        packet[1] != kIdentifyBody[1] || packet[2] != kIdentifyBody[2])
        return kIdentityNotAReply;
    const std::size_t n = GetLe16(packet, kHeaderLength);
    if (n == 0) return kIdentityNotAReply;

    // n + 1 characters from the offset; control and non-ASCII bytes end the text.
    std::array<char, 0x10000 + 1> chars{};
    // With n at most 0xFFFF the span is at most 0x10000, one less than the array, so a zero always
    // remains for strlen to stop at.
    const std::size_t span = n + 1;
    for (std::size_t i = 0; i < span; ++i) {
        const std::size_t at = textOffset + i;
        const std::uint8_t b = at < packet.size() ? packet[at] : 0;
        chars[i] = (b < 0x20 || b >= 0x80) ? '\0' : static_cast<char>(b);
    }
    const std::string_view identity(chars.data(), std::strlen(chars.data()));
    const std::string_view expected(text.data(), strnlen(text.data(), text.size()));
    if (identity.substr(0, expected.size()) != expected) return kIdentityForeign;

    // This overwrites the expected prefix, so the caller has to restore it before another check.
    text.fill('\0');
    const std::size_t keep = std::min(identity.size(), kIdentityTextMax);
    std::copy_n(identity.data(), keep, text.data());

    // The version token: the first "V" right after a space, up to a space or
    // comma, at most 8 characters, searched over all n + 1 characters.
    std::size_t tokenLength = 0;
    const char* token = nullptr;
    for (std::size_t i = 1; i < span; ++i) {
        if (chars[i] == 'V' && chars[i - 1] == ' ') {
            token = &chars[i];
            while (i + tokenLength < span && tokenLength < kVersionTokenMax &&
                   token[tokenLength] != ' ' && token[tokenLength] != ',')
                ++tokenLength;
            break;
        }
    }

    if (firmwareFileVersion[0] == '\0') return kIdentityAccepted;
    // A token that was found holds at least its "V"; length 0 means there was none.
    if (tokenLength == 0) return kIdentityOlderFirmware;
    for (std::size_t i = 0; i < tokenLength; ++i) {
        const auto a = static_cast<unsigned char>(token[i]);
        const auto b = static_cast<unsigned char>(firmwareFileVersion[i]);
        // The first difference decides: "V1.05" against "V1.06" differs at index 4, and '5' < '6'
        // means older.
        if (a != b) return a < b ? kIdentityOlderFirmware : kIdentityAccepted;
    }
    return kIdentityAccepted;
}

} // namespace korvel::link
