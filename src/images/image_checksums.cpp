#include "images/image_checksums.h"

#include <array>
#include <cstring>

namespace korvel::images {
namespace {

constexpr std::uint16_t kPolynomial = 0x1021;

// Slice-by-8 tables: table[k][v] is the CRC contribution of byte value v
// followed by k zero bytes, so eight bytes are folded per step (a 4 MiB
// image is summed on every load).
using CrcTables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr CrcTables MakeTables() {
    CrcTables t{};
    for (unsigned v = 0; v < 256; ++v) {
        auto crc = static_cast<std::uint16_t>(v << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000U) ? (crc << 1) ^ kPolynomial : crc << 1);
        t[0][v] = crc;
    }
    for (std::size_t k = 1; k < 8; ++k)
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
    while (n >= 8) {
        const unsigned a = ((crc >> 8) ^ p[0]) & 0xFFU;
        const unsigned b = (crc ^ p[1]) & 0xFFU;
        crc = static_cast<std::uint16_t>(kTables[7][a] ^ kTables[6][b] ^ kTables[5][p[2]] ^
                                         kTables[4][p[3]] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^
                                         kTables[1][p[6]] ^ kTables[0][p[7]]);
        p += 8;
        n -= 8;
    }
    while (n-- > 0)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kTables[0][(crc >> 8) ^ *p++]);
    return crc;
}

std::uint16_t ImageCrc(std::span<const std::uint8_t> bytes) {
    return ImageCrcUpdate(0, bytes);
}

std::uint16_t ImageByteSum(std::span<const std::uint8_t> bytes) {
    // Eight bytes at a time into four 16-bit lanes, emptied before a lane
    // can overflow (each step adds at most 2 x 255 to a lane).
    constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFULL;
    constexpr std::size_t kStepsPerFold = 128;
    std::uint32_t sum = 0; // wrapping in 32 bits keeps the low 16 right
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    while (n >= 8) {
        std::uint64_t lanes = 0;
        for (std::size_t step = 0; step < kStepsPerFold && n >= 8; ++step, p += 8, n -= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
        }
        lanes = (lanes & 0x0000FFFF0000FFFFULL) + ((lanes >> 16) & 0x0000FFFF0000FFFFULL);
        sum += static_cast<std::uint32_t>(lanes) + static_cast<std::uint32_t>(lanes >> 32);
    }
    while (n-- > 0)
        sum += *p++;
    return static_cast<std::uint16_t>(sum);
}

ImageChecksums RangeChecksums(std::span<const std::uint8_t> bytes, std::size_t first,
                              std::size_t last) {
    if (last < first || last >= bytes.size()) return {};
    const auto range = bytes.subspan(first, last - first + 1);
    return {ImageCrc(range), AccFromSum(ImageByteSum(range))};
}

} // namespace korvel::images
