#pragma once
// Firmware files for the units, written byte by byte as the format lays them
// out, for the tests that load them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/byte_order.h"

namespace korvel::testing::firmware_files {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kTableAt = 25;
constexpr std::size_t kTableSize = 3290;
constexpr std::size_t kDataAt = 3315;
constexpr std::size_t kFiller = 876;

struct FileShape {
    std::string version = "V1.07";
    std::uint16_t base = 0x1234; // W
    std::uint16_t lastAddress = 0x4FFF;
    std::uint16_t length = 32768;  // L
    std::size_t dataBytes = 32768; // D as written
};

inline std::uint8_t TableByte(std::size_t i) {
    return static_cast<std::uint8_t>(i * 7 + 3);
}

inline Bytes PlainData(std::size_t size) {
    Bytes d(size);
    for (std::size_t i = 0; i < size; ++i)
        d[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
    return d;
}

inline void PutWord(Bytes& f, std::size_t at, std::uint16_t v) {
    link::PutLe16(f, at, v);
}

// Data byte n is masked with table byte 4 * (n / 4) mod 4096, plus 1 for odd
// n; table bytes from 3290 on count as 0.
inline std::uint8_t MaskFor(std::size_t n) {
    const std::size_t at = (n / 4 * 4) % 4096 + n % 2;
    return at < kTableSize ? TableByte(at) : 0;
}

inline Bytes BuildFile(const FileShape& shape, const Bytes& plain) {
    Bytes f(kDataAt + shape.dataBytes + kFiller + 4, 0);
    // "KorFmWr" with every byte XORed with 0x6E.
    const Bytes marker = {0x25, 0x01, 0x1C, 0x28, 0x03, 0x39, 0x1C};
    std::copy(marker.begin(), marker.end(), f.begin());
    std::copy(shape.version.begin(), shape.version.end(), f.begin() + 7);
    PutWord(f, 15, shape.base);
    PutWord(f, 17, shape.lastAddress ^ shape.base);
    PutWord(f, 19, 0xAAAA ^ shape.base);
    PutWord(f, 21, 0x5555 ^ shape.base);
    PutWord(f, 23, shape.length ^ shape.base);
    for (std::size_t i = 0; i < kTableSize; ++i)
        f[kTableAt + i] = TableByte(i);
    for (std::size_t n = 0; n < shape.dataBytes; ++n)
        f[kDataAt + n] = plain[n] ^ MaskFor(n);
    for (std::size_t i = 0; i < kFiller; ++i)
        f[kDataAt + shape.dataBytes + i] = static_cast<std::uint8_t>(0xC3 + i);
    const std::size_t checksumAt = f.size() - 4;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < checksumAt; ++i)
        sum += f[i];
    for (int i = 0; i < 4; ++i)
        f[checksumAt + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    return f;
}

inline Bytes BuildFile(const FileShape& shape) {
    return BuildFile(shape, PlainData(shape.dataBytes));
}

} // namespace korvel::testing::firmware_files
