/*
 * Parses integers from edit-field text and formats values for those fields. ReadIntegerText does
 * the parsing and ReadInteger32Text narrows its result; both return nothing on bad text, for which
 * ConversionErrorText builds the message. Hexadecimal output can be read back, since the parser
 * accepts its 0x prefix.
 */
#include "images/serial_number_text.h"

#include <cstdio>
#include <limits>

#include "images/hex_digits.h"

namespace korvel::images {
std::optional<std::int64_t> ReadIntegerText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        i += 1;
    } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        i += 1;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Catches empty text as well as a sign or prefix with nothing behind it, such as "-" or "0x".
    if (i == text.size()) return std::nullopt; // no digits

    std::uint64_t value = 0;
    if (hex) {
        for (; i < text.size(); ++i) {
            const std::uint8_t digit = detail::kHexValue[static_cast<unsigned char>(text[i])];
            if (digit == detail::kNotHex) return std::nullopt;
            // The shift would push a set top nibble out, so a 17th significant digit is refused,
            // while leading zeros cost nothing.
            if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) return std::nullopt;
            value = (value << 4) | static_cast<std::uint64_t>(digit);
        }
        // All 64 bits are usable in hexadecimal; the sign applies afterwards.
        const std::uint64_t result = negative ? (~value + 1) : value;
        return static_cast<std::int64_t>(result);
    }

    // A negative number may be one larger in magnitude: 9223372036854775808 is accepted only with
    // a minus sign.
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 63 : std::uint64_t{std::numeric_limits<std::int64_t>::max()};
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the next value cannot pass limit. For a positive number,
        // 922337203685477580 still takes a 7 but not an 8.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return static_cast<std::int64_t>(negative ? (~value + 1) : value);
}

std::optional<std::uint32_t> ReadInteger32Text(std::string_view text) {
    const auto value = ReadIntegerText(text);
    if (!value) return std::nullopt;
    // The range admits signed and unsigned readings alike: "-1" and "4294967295" both give
    // 0xFFFFFFFF, while "4294967296" is refused.
    if (*value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::string ConversionErrorText(std::string_view text) {
    // Appended, not concatenated: GCC 12's -Wrestrict misfires on the
    // operator+ chain at -O3.
    std::string out = "'";
    out += text;
    out += "' is not a valid integer value";
    return out;
}

std::string FormatSerialNumber(std::uint32_t value, bool decimal) {
    if (!decimal) return FormatAddress(value);
    char buffer[16];
    // The cast makes the argument match %lu whatever type uint32_t is; the longest result, ten
    // digits and the terminator, fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%lu", static_cast<unsigned long>(value));
    return buffer;
}

std::string FormatAddress(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08lx", static_cast<unsigned long>(value));
    return buffer;
}

std::string FormatIncrement(std::uint16_t value) {
    char buffer[16];
    // Two digits are a minimum, not a limit: 1 gives 0x01 and 0x1234 keeps all four.
    std::snprintf(buffer, sizeof buffer, "0x%02x", static_cast<unsigned>(value));
    return buffer;
}

} // namespace korvel::images
