#include "images/image_checksums.h"

#include <array>

namespace korvel::images {
namespace {

constexpr std::uint16_t kPolynomial = 0x1021;

// Slice-by-4 tables: table[k][v] is the CRC contribution of byte value v
// followed by k zero bytes, so four bytes are folded per step.
using CrcTables = std::array<std::array<std::uint16_t, 256>, 4>;

constexpr CrcTables MakeTables() {
    CrcTables t{};
    for (unsigned v = 0; v < 256; ++v) {
        auto crc = static_cast<std::uint16_t>(v << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000U) ? (crc << 1) ^ kPolynomial : crc << 1);
        t[0][v] = crc;
    }
    for (std::size_t k = 1; k < 4; ++k)
        for (unsigned v = 0; v < 256; ++v) {
            const std::uint16_t prev = t[k - 1][v];
            t[k][v] = static_cast<std::uint16_t>((prev << 8) ^ t[0][prev >> 8]);
        }
    return t;
}

constexpr CrcTables kTables = MakeTables();

} // namespace

std::uint16_t ImageCrcUpdate(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    while (n >= 4) {
        const unsigned a = ((crc >> 8) ^ p[0]) & 0xFFU;
        const unsigned b = (crc ^ p[1]) & 0xFFU;
        crc = static_cast<std::uint16_t>(kTables[3][a] ^ kTables[2][b] ^ kTables[1][p[2]] ^
                                         kTables[0][p[3]]);
        p += 4;
        n -= 4;
    }
    while (n-- > 0)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kTables[0][(crc >> 8) ^ *p++]);
    return crc;
}

std::uint16_t ImageCrc(std::span<const std::uint8_t> bytes) {
    return ImageCrcUpdate(0, bytes);
}

std::uint16_t ImageByteSum(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0; // wrapping in 32 bits keeps the low 16 right
    for (const std::uint8_t b : bytes)
        sum += b;
    return static_cast<std::uint16_t>(sum);
}

ImageChecksums RangeChecksums(std::span<const std::uint8_t> bytes, std::size_t first,
                              std::size_t last) {
    if (last < first || last >= bytes.size()) return {};
    const auto range = bytes.subspan(first, last - first + 1);
    return {ImageCrc(range), AccFromSum(ImageByteSum(range))};
}

} // namespace korvel::images
