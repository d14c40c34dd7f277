#pragma once
// Hexadecimal digits for the object-file codecs: a lookup table to read them
// (one load per character, no branches on the character class) and the
// upper-case digits to write them.

#include <array>
#include <cstdint>

namespace korvel::images::detail {

inline constexpr std::uint8_t kNotHex = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeHexValues() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t)
        v = kNotHex;
    for (int c = '0'; c <= '9'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
    return t;
}

inline constexpr std::array<std::uint8_t, 256> kHexValue = MakeHexValues();

inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// Decodes `count` bytes from 2 * count characters. Returns false when any
// character is not a hexadecimal digit; `out` then holds garbage.
inline bool DecodeHexBytes(const char* text, std::size_t count, std::uint8_t* out) {
    std::uint8_t bad = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t hi = kHexValue[static_cast<unsigned char>(text[2 * i])];
        const std::uint8_t lo = kHexValue[static_cast<unsigned char>(text[2 * i + 1])];
        bad |= static_cast<std::uint8_t>(hi | lo); // only kNotHex sets bit 4 and up
        out[i] = static_cast<std::uint8_t>((hi << 4) | (lo & 0x0F));
    }
    return (bad & 0xF0) == 0;
}

} // namespace korvel::images::detail
