#pragma once
// The two image checksums shown to the operator, stored in project files and
// sent in every chip block.
//
// "CRC CheckSum" is CRC-16/XMODEM (polynomial 0x1021, start 0, most
// significant bit first, no final XOR), so that it can be reproduced with
//   srec_cat FILE -fill 0xFF FIRST END -crop FIRST END -crc16-b-e END -xmodem
// "ACC CheckSum" is the two's complement of the 16-bit byte sum.

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvel::images {

std::uint16_t ImageCrc(std::span<const std::uint8_t> bytes);

// Continues a CRC over more bytes (ImageCrc(a + b) == ImageCrcUpdate(ImageCrc(a), b)).
std::uint16_t ImageCrcUpdate(std::uint16_t crc, std::span<const std::uint8_t> bytes);

// The 16-bit wrapping sum of the bytes.
std::uint16_t ImageByteSum(std::span<const std::uint8_t> bytes);

// (0x10000 - sum) mod 0x10000.
constexpr std::uint16_t AccFromSum(std::uint16_t sum) {
    return static_cast<std::uint16_t>(0x10000U - sum);
}

struct ImageChecksums {
    std::uint16_t crc = 0;
    std::uint16_t acc = 0;
    bool operator==(const ImageChecksums&) const = default;
};

// Both checksums over indices first..last (inclusive). A range that is empty
// (last < first) or reaches past the bytes gives {0, 0}: nothing outside the
// buffer is ever read.
ImageChecksums RangeChecksums(std::span<const std::uint8_t> bytes, std::size_t first,
                              std::size_t last);

} // namespace korvel::images
