/*
 * Checks the framing between packets and wire bytes in both directions, then the verdict on a
 * decoded packet. Encoding puts a packet between 0xC0 delimiters, escapes 0xC0 and 0xDB inside it
 * and adds five 0xFF bytes. Decoding undoes this and removes the consumed bytes from the source,
 * so the source and count arguments change with the call. CheckFrame works on the decoded packet,
 * where a wrong CRC takes precedence over the status byte.
 */
#include <gtest/gtest.h>

#include <vector>

#include "link/frame_codec.h"
#include "support/packets.h"

using namespace korvel::link;
using korvel::testing::Bytes;
using korvel::testing::MakePacket;

TEST(EncodeFrame, EscapesDelimiterAndEscapeBytes) {
    const Bytes packet = {0x01, 0xC0, 0xDB, 0x02};
    Bytes wire(32);
    wire.resize(EncodeFrame(packet, wire));
    EXPECT_EQ(wire, (Bytes{0xC0, 0x01, 0xDB, 0xDC, 0xDB, 0xDD, 0x02, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF,
                           0xFF}));
}

TEST(EncodeFrame, WorstCaseAndTooSmallDestination) {
    const Bytes allDelimiters(kMaxPacketSize, 0xC0);
    Bytes wire(kTxBufferSize);
    // Each packet byte doubles here, and two delimiters plus the five trailing bytes make the 7.
    EXPECT_EQ(EncodeFrame(allDelimiters, wire), 2 * kMaxPacketSize + 7);
    Bytes small(2 * kMaxPacketSize + 6);
    EXPECT_EQ(EncodeFrame(allDelimiters, small), 0) << "must not write past the destination";
    EXPECT_EQ(EncodeFrame({}, wire), 0);
}

TEST(EncodeFrame, SpecialBytesAnywhereInAWordAndTightDestinations) {
    // Plain words are copied whole; a special byte at any position of a word
    // (and in the tail after the last whole word) must still be escaped, and a
    // destination of exactly the frame's size must do.
    for (std::size_t at = 0; at < 11; ++at) {
        for (const std::uint8_t special : {std::uint8_t{0xC0}, std::uint8_t{0xDB}}) {
            Bytes packet(11, 0x41);
            packet[at] = special;
            Bytes expected = {0xC0};
            expected.insert(expected.end(), packet.begin(),
                            packet.begin() + static_cast<std::ptrdiff_t>(at));
            const std::uint8_t escaped = special == 0xC0 ? 0xDC : 0xDD;
            expected.insert(expected.end(), {0xDB, escaped});
            expected.insert(expected.end(), packet.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                            packet.end());
            expected.insert(expected.end(), {0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
            // With one special byte the frame takes 1 + 10 + 2 + 6 = 19 bytes, so room runs from
            // 18, which must be refused, through the exact fit to the worst case of 29.
            for (std::size_t room = expected.size() - 1; room <= 2 * packet.size() + 7; ++room) {
                Bytes wire(room, 0x00);
                const std::size_t n = EncodeFrame(packet, wire);
                if (room < expected.size()) {
                    EXPECT_EQ(n, 0U) << at << " " << room;
                } else {
                    ASSERT_EQ(n, expected.size()) << at << " " << room;
                    wire.resize(n);
                    EXPECT_EQ(wire, expected) << at << " " << room;
                }
            }
        }
    }
}

TEST(DecodeFrame, RoundTripsEveryByteValue) {
    Bytes packet;
    for (int i = 0; i < 256; ++i)
        packet.push_back(static_cast<std::uint8_t>(i));
    Bytes wire = korvel::testing::Wire(packet);
    std::size_t count = wire.size();
    Bytes out(8192);
    std::size_t decoded = 0;
    ASSERT_EQ(DecodeFrame(wire, count, out, decoded), 0);
    out.resize(decoded);
    EXPECT_EQ(out, packet);
    EXPECT_EQ(count, 5U) << "the trailer stays, moved to the front";
    EXPECT_EQ(wire[0], 0xFF);
}

TEST(DecodeFrame, Statuses) {
    struct Case {
        const char* name;
        Bytes source;
        std::uint8_t status;
        std::size_t left;
    };
    // 0x20 leaves the source whole so that later bytes can complete it, while 0x2A consumes what
    // was rejected: after the bad pair 0xDB 0x05, just 9 and 0xC0 remain. Seven bytes are too few
    // for a packet and eight are enough.
    const Case cases[] = {
        {"no delimiter", {1, 2, 3}, 0x20, 3},
        {"no closing delimiter", {0xC0, 1, 2, 3, 4, 5, 6, 7, 8}, 0x20, 9},
        {"bad escape", {0xC0, 1, 0xDB, 0x05, 9, 0xC0}, 0x2A, 2},
        {"seven bytes", {0xC0, 1, 2, 3, 4, 5, 6, 7, 0xC0}, 0x2A, 0},
        {"eight bytes", {0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 0xC0}, 0x00, 0},
        {"doubled opening", {0xC0, 0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 0xC0, 0xAA}, 0x00, 1},
    };
    for (const auto& c : cases) {
        Bytes src = c.source;
        std::size_t count = src.size();
        Bytes out(64);
        // Starts at 99 so that a failure which leaves decoded unset is noticed.
        std::size_t decoded = 99;
        EXPECT_EQ(DecodeFrame(src, count, out, decoded), c.status) << c.name;
        EXPECT_EQ(count, c.left) << c.name;
        if (c.status != 0) {
            EXPECT_EQ(decoded, 0U) << c.name;
        }
    }
}

TEST(DecodeFrame, OversizedPacketIsAPacketErrorNotAnOverflow) {
    Bytes src(100, 0x11);
    src.front() = 0xC0;
    src.back() = 0xC0;
    std::size_t count = src.size();
    Bytes out(16);
    std::size_t decoded = 0;
    // The frame holds 98 bytes between its delimiters and the span has room for 16, so decoding
    // has to end with a status instead of writing on.
    EXPECT_EQ(DecodeFrame(src, count, std::span(out.data(), 16), decoded), 0x2A);
}

TEST(CheckFrame, CrcAndStatusByte) {
    struct Case {
        const char* name;
        Bytes packet;
        std::uint8_t expected;
    };
    Bytes corrupted = MakePacket(0x93, {0x06, 0x00});
    // Index 8 is the first payload byte, after the 8-byte header. Flipping a bit there keeps the
    // old CRC, and 0x23 is expected instead of the changed status byte 0x07.
    corrupted[8] ^= 1;
    const Case cases[] = {
        {"length 1", MakePacket(0x93, {0x15}), 0x15},
        {"length 2", MakePacket(0x93, {0x06, 0x00}), 0x06},
        {"length 3 is a data reply", MakePacket(0x93, {0x04, 0, 0}), 0x00},
        {"wrong CRC", corrupted, 0x23},
        {"length 0, no status byte", MakePacket(0x93, {}), 0x2A},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckFrame(c.packet), c.expected) << c.name;
}
