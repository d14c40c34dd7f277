#include "link/packet_crc.h"

#include "link/protocol.h"

namespace korvel::link {

namespace {
constexpr std::size_t kMaxIndex = 0xFFFFFF;
}

std::uint16_t CalcPacketCrc(std::span<const std::uint8_t> bytes, std::size_t first,
                            std::size_t last) {
    // A range that runs past the caller's bytes is treated like a bad range.
    if (first > kMaxIndex || last > kMaxIndex || last < first || last >= bytes.size()) return 0;
    std::uint16_t crc = 0;
    for (std::size_t i = first; i <= last; ++i) {
        const bool carry = (crc & 1U) != 0;
        crc = static_cast<std::uint16_t>((crc >> 1) ^ bytes[i]);
        if (carry) crc ^= kCrcConstant;
    }
    return crc;
}

std::uint32_t CalcSumComplement(std::span<const std::uint8_t> bytes, std::size_t first,
                                std::size_t last) {
    if (first > kMaxIndex || last > kMaxIndex) return 0;
    if (last < first) return 0x10000;
    if (last >= bytes.size()) return 0;
    std::uint16_t sum = 0;
    for (std::size_t i = first; i <= last; ++i) sum = static_cast<std::uint16_t>(sum + bytes[i]);
    return 0x10000U - sum;
}

}  // namespace korvel::link
