/*
 * Brings a chip UID into one spelling, upper-case hex digits without prefix or separators, or
 * yields nothing when other characters occur.
 */
#include "store/chip_uid.h"

#include <cctype>

namespace korvel::store {

std::optional<std::string> NormalChipUid(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    // Tested after trimming, so " 0x1a:2B-3c" becomes "1A2B3C".
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    std::string digits;
    digits.reserve(text.size());
    for (const char c : text) {
        if (blank(c) || c == ':' || c == '-') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Blank text, a lone "0x" or bare separators end here; an odd number of digits is accepted.
    if (digits.empty()) return std::nullopt;
    return digits;
}

} // namespace korvel::store
