#include "link/packet_crc.h"

#include <array>

#include "link/protocol.h"

namespace korvel::link {

namespace {

constexpr std::size_t kMaxIndex = 0xFFFFFF;

constexpr std::uint16_t Step(std::uint16_t crc, std::uint8_t b) {
    const bool carry = (crc & 1U) != 0;
    crc = static_cast<std::uint16_t>((crc >> 1) ^ b);
    return carry ? static_cast<std::uint16_t>(crc ^ kCrcConstant) : crc;
}

// The CRC is linear over GF(2), so eight steps at once are a sum of table
// lookups: the start value carried through eight steps, plus each byte
// carried through the steps that follow it. This takes the serial one-step
// chain (the slowest part of the receive path) off the critical path.
struct Tables {
    std::array<std::array<std::uint16_t, 256>, 8> byteAfter{}; // byte i of 8: 7 - i steps
    std::array<std::uint16_t, 256> startLow{};                 // start value, 8 steps
    std::array<std::uint16_t, 256> startHigh{};
};

constexpr std::uint16_t ZeroSteps(std::uint16_t crc, int steps) {
    for (int i = 0; i < steps; ++i)
        crc = Step(crc, 0);
    return crc;
}

constexpr Tables MakeTables() {
    Tables t{};
    for (int v = 0; v < 256; ++v) {
        for (int i = 0; i < 8; ++i)
            t.byteAfter[static_cast<std::size_t>(i)][static_cast<std::size_t>(v)] =
                ZeroSteps(static_cast<std::uint16_t>(v), 7 - i);
        t.startLow[static_cast<std::size_t>(v)] = ZeroSteps(static_cast<std::uint16_t>(v), 8);
        t.startHigh[static_cast<std::size_t>(v)] = ZeroSteps(static_cast<std::uint16_t>(v << 8), 8);
    }
    return t;
}

constexpr Tables kTables = MakeTables();

} // namespace

std::uint16_t CalcPacketCrc(std::span<const std::uint8_t> bytes, std::size_t first,
                            std::size_t last) {
    // A range that runs past the caller's bytes is treated like a bad range.
    if (first > kMaxIndex || last > kMaxIndex || last < first || last >= bytes.size()) return 0;
    const std::uint8_t* p = bytes.data() + first;
    std::size_t n = last - first + 1;
    std::uint16_t crc = 0;
    const auto& b = kTables.byteAfter;
    for (; n >= 8; n -= 8, p += 8) {
        crc = static_cast<std::uint16_t>(
            kTables.startLow[crc & 0xFF] ^ kTables.startHigh[crc >> 8] ^ b[0][p[0]] ^ b[1][p[1]] ^
            b[2][p[2]] ^ b[3][p[3]] ^ b[4][p[4]] ^ b[5][p[5]] ^ b[6][p[6]] ^ p[7]);
    }
    for (; n > 0; --n, ++p)
        crc = Step(crc, *p);
    return crc;
}

std::uint32_t CalcSumComplement(std::span<const std::uint8_t> bytes, std::size_t first,
                                std::size_t last) {
    if (first > kMaxIndex || last > kMaxIndex) return 0;
    if (last < first) return 0x10000;
    if (last >= bytes.size()) return 0;
    std::uint16_t sum = 0;
    for (std::size_t i = first; i <= last; ++i)
        sum = static_cast<std::uint16_t>(sum + bytes[i]);
    return 0x10000U - sum;
}

} // namespace korvel::link
