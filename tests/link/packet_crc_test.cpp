/*
 * Pins the packet CRC and the sum complement over an inclusive index range, using worked values,
 * the results for ranges that are refused, and a comparison with a plain byte-by-byte reference.
 */
#include <gtest/gtest.h>

#include <vector>

#include "link/packet_crc.h"

using namespace korvel::link;

TEST(PacketCrc, WorkedValues) {
    const std::vector<std::uint8_t> abc = {0x61, 0x62, 0x63};
    EXPECT_EQ(CalcPacketCrc(abc, 0, 0), 0x0061);
    // 0x61 has its low bit set, so the second step is 0x30 ^ 0x62 ^ 0x4A12 = 0x4A40. That is even,
    // so the third is 0x2520 ^ 0x63 = 0x2543.
    EXPECT_EQ(CalcPacketCrc(abc, 0, 1), 0x4A40);
    EXPECT_EQ(CalcPacketCrc(abc, 0, 2), 0x2543);
    // 0x61 + 0x62 + 0x63 = 0x126, and 0x10000 - 0x126 = 0xFEDA.
    EXPECT_EQ(CalcSumComplement(abc, 0, 2), 0xFEDAU);
}

TEST(PacketCrc, Guards) {
    const std::vector<std::uint8_t> zeros(4, 0);
    EXPECT_EQ(CalcPacketCrc(zeros, 2, 1), 0);
    EXPECT_EQ(CalcPacketCrc(zeros, 0, 0x1000000), 0);
    EXPECT_EQ(CalcPacketCrc(zeros, 0, 4), 0) << "range past the bytes";
    // 0x10000 - 0 is not reduced to 16 bits, so callers need a wider type for the result.
    EXPECT_EQ(CalcSumComplement(zeros, 0, 3), 0x10000U) << "zero sum";
    EXPECT_EQ(CalcSumComplement(zeros, 2, 1), 0x10000U);
    EXPECT_EQ(CalcSumComplement(zeros, 0x1000000, 0x1000001), 0U);
}

TEST(PacketCrc, MatchesTheOneShiftPerByteDefinitionAtEveryLength) {
    // The straightforward definition: one shift per byte, XOR 0x4A12 on carry.
    auto reference = [](const std::vector<std::uint8_t>& b, std::size_t first, std::size_t last) {
        std::uint16_t crc = 0;
        for (std::size_t i = first; i <= last; ++i) {
            const bool carry = crc & 1;
            crc = static_cast<std::uint16_t>((crc >> 1) ^ b[i]);
            if (carry) crc ^= 0x4A12;
        }
        return crc;
    };
    std::vector<std::uint8_t> bytes(300);
    std::uint32_t x = 12345;
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
    for (std::size_t first : {0U, 1U, 7U})
        for (std::size_t last = first; last < bytes.size(); ++last)
            ASSERT_EQ(CalcPacketCrc(bytes, first, last), reference(bytes, first, last))
                << first << ".." << last;
}
