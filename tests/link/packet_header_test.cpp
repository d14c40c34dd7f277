#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "link/packet_header.h"

using namespace korvel::link;
using Bytes = std::vector<std::uint8_t>;

TEST(PacketHeader, LayoutAndCrcAsTheLinkDefinesThem) {
    // Offsets 0..7: command, parameter (LE), model code, family, model index,
    // payload length (LE); CRC low byte first after the payload.
    Bytes p(12, 0xEE);
    const std::array<std::uint8_t, 2> payload{0xAA, 0xBB};
    ASSERT_EQ(BuildPacket(p, {0x93, 0x0305, 12, 1, 2}, payload), 12U);
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 10),
              (Bytes{0x93, 0x05, 0x03, 0x0C, 0x01, 0x02, 0x02, 0x00, 0xAA, 0xBB}));
    EXPECT_TRUE(PacketCrcMatches(p));
    EXPECT_EQ(ReadPacketHeader(p), (PacketHeader{0x93, 0x0305, 12, 1, 2, 2}));

    // The CRC's worked value: "abc" gives 0x2543, stored 0x43 0x25.
    Bytes abc{0x61, 0x62, 0x63, 0, 0};
    ASSERT_EQ(SealPacket(abc, 3), 5U);
    EXPECT_EQ(abc[3], 0x43);
    EXPECT_EQ(abc[4], 0x25);
}

TEST(PacketHeader, TooSmallBuffersAreRefusedUntouched) {
    Bytes small(9, 0xEE);
    EXPECT_EQ(BuildPacket(small, {.command = 0x53}, Bytes{}), 0U);
    EXPECT_EQ(small, Bytes(9, 0xEE));
    EXPECT_FALSE(WritePacketHeader(std::span(small).first(7), {}));
    EXPECT_EQ(SealPacket(small, 8), 0U) << "no room for the CRC";
    EXPECT_EQ(ReadPacketHeader(Bytes{0x8A, 0x01}), (PacketHeader{0x8A, 0x0001, 0, 0, 0, 0}));
    EXPECT_FALSE(PacketCrcMatches(Bytes{0x00, 0x00}));
}
