/*
 * Feeds raw chunks to ReceiveChunk and compares the events it raises with what the bytes should
 * yield. Bytes gather in the channel's part of LinkState until a closing delimiter completes a
 * frame. The decoded packet then goes out as a progress report, or through the CRC and status
 * check as a reply, while a frame that cannot be decoded gives a failure event. The channel keeps
 * its state between calls, so a frame may be cut anywhere and several may share a chunk.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "link/receive_path.h"
#include "support/packets.h"

using namespace korvel::link;
using korvel::testing::Bytes;
using korvel::testing::Concat;
using korvel::testing::MakePacket;
using korvel::testing::Wire;

namespace {

// Turns the callbacks of interest into strings in order of arrival, such as "reply 2 6" for
// channel 2 with result 6, so one comparison covers kind, channel, result, order and count.
// Packets are copied because a span does not own its bytes.
struct Recorder : LinkEvents {
    std::vector<std::string> events;
    std::vector<Bytes> packets;
    void portListChanged() override {}
    void channelReset(int) override {}
    void findingDevice(int) override {}
    void deviceFound(int c, std::string_view id) override {
        events.push_back("found " + std::to_string(c) + " " + std::string(id));
    }
    void deviceRejected(int c) override { events.push_back("rejected " + std::to_string(c)); }
    void olderFirmwareFound(int c) override { events.push_back("older " + std::to_string(c)); }
    void progressReport(int c, std::span<const std::uint8_t> p) override {
        events.push_back("report " + std::to_string(c));
        packets.emplace_back(p.begin(), p.end());
    }
    void decodeFailed(int c, std::uint8_t s) override {
        events.push_back("decode " + std::to_string(c) + " " + std::to_string(s));
    }
    void replyReceived(int c, std::uint8_t r, std::span<const std::uint8_t> p) override {
        events.push_back("reply " + std::to_string(c) + " " + std::to_string(r));
        packets.emplace_back(p.begin(), p.end());
    }
};

class ReceivePath : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& ch : link->channels)
            ch.connected = true;
    }
    void Feed(int c, const Bytes& bytes) { ReceiveChunk(*link, c, bytes, rec); }
    // GoogleTest builds a new fixture for each test, so no received bytes carry over from one test
    // to the next.
    std::unique_ptr<LinkState> link = std::make_unique<LinkState>();
    Recorder rec;
};

} // namespace

TEST_F(ReceivePath, FrameSplitOverEventsIsHandedOnOnce) {
    const Bytes wire = Wire(MakePacket(0x93, {0x06, 0}));
    for (std::size_t i = 0; i < wire.size(); ++i)
        Feed(2, {wire[i]});
    EXPECT_EQ(rec.events, (std::vector<std::string>{"reply 2 6"}));
    EXPECT_EQ(link->channels[2].timeoutTicks, 1000);
}

TEST_F(ReceivePath, TwoFramesAndAPartialInOneEvent) {
    const Bytes third = Wire(MakePacket(0x93, {0x10, 0}));
    // The six bytes of the third frame include its opening delimiter but not its closing one, so
    // the third event has to wait for the next Feed.
    const Bytes chunk = Concat({Wire(MakePacket(0x93, {0x06, 0})), Wire(MakePacket(0x93, {0x04})),
                                Bytes(third.begin(), third.begin() + 6)});
    Feed(0, chunk);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"reply 0 6", "reply 0 4"}));
    Feed(0, Bytes(third.begin() + 6, third.end()));
    EXPECT_EQ(rec.events.back(), "reply 0 16");
    EXPECT_EQ(rec.events.size(), 3U);
}

TEST_F(ReceivePath, DelimiterRunCollapsesOnEveryChannel) {
    const Bytes packet = MakePacket(0x93, {0x06, 0});
    Bytes wire = Wire(packet);
    const Bytes chunk = Concat({{0xC0, 0xC0}, wire});
    for (int c = 0; c < 8; ++c)
        Feed(c, chunk);
    ASSERT_EQ(rec.events.size(), 8U);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(rec.events[c], "reply " + std::to_string(c) + " 6");
}

TEST_F(ReceivePath, DelimiterRunAcrossEvents) {
    const Bytes wire = Wire(MakePacket(0x93, {0x06, 0}));
    // The run of three delimiters is spread over three events, the last being the frame's own
    // opening one. The 0x55 before it is noise.
    Feed(1, {0x55, 0xC0});
    Feed(1, {0xC0});
    Feed(1, wire);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"reply 1 6"}));
}

TEST_F(ReceivePath, DecoderFailuresAreReported) {
    Feed(0, {0xC0, 1, 0xDB, 0x07, 2, 3, 4, 5, 6, 7, 8, 0xC0}); // bad escape
    Feed(0, {0xC0, 1, 2, 3, 4, 5, 6, 7, 0xC0});                // seven bytes
    Bytes bad = MakePacket(0x93, {0x06, 0});
    bad[9] ^= 0x40;
    Feed(0, Wire(bad));
    // 42 is 0x2A from the decoder and 35 is 0x23 from the CRC check. The bytes left over after the
    // bad escape must cause no event of their own.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"decode 0 42", "decode 0 42", "reply 0 35"}));
    ASSERT_EQ(rec.packets.size(), 1U);
    EXPECT_EQ(rec.packets[0], bad) << "the handler sees the packet its verdict is about";
}

TEST_F(ReceivePath, ProgressReportSkipsTheCrcCheck) {
    Bytes report = MakePacket(0xFD, {0x06, 0});
    // The last byte belongs to the stored CRC, so a reply damaged like this would give 0x23.
    report.back() ^= 0xFF;
    Feed(3, Wire(report));
    link->channels[4].connected = false; // unconnected channels take reports too
    Feed(4, Wire(report));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"report 3", "report 4"}));
    EXPECT_EQ(rec.packets[0], report);
}

TEST_F(ReceivePath, NoiseAroundFramesIsDiscarded) {
    std::mt19937 rng(7);
    Bytes noise(3000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(rng() % 0xC0); // never a delimiter
    const Bytes wire = Wire(MakePacket(0x93, {0x06, 0}));
    Feed(0, Concat({noise, wire, noise, wire, noise}));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"reply 0 6", "reply 0 6"}));
    EXPECT_EQ(link->channels[0].rxCount, 0) << "noise without a delimiter is not kept";
}

TEST_F(ReceivePath, FloodWithoutDelimiterNeverOverflows) {
    const Bytes flood(100000, 0x33);
    for (int i = 0; i < 5; ++i)
        Feed(0, flood);
    EXPECT_LE(link->channels[0].rxCount, link->channels[0].rxBuffer.size());
    // A genuine frame after 500000 bytes of noise shows that dropping them left the channel
    // usable.
    Feed(0, Wire(MakePacket(0x93, {0x06, 0})));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"reply 0 6"}));
}

TEST_F(ReceivePath, OverlongFrameIsDroppedAndTheReceiverRecovers) {
    // An opening delimiter followed by more bytes than any genuine frame.
    Bytes chunk = {0xC0};
    chunk.insert(chunk.end(), 20000, 0x42);
    for (std::size_t at = 0; at < chunk.size(); at += 2048)
        Feed(0, Bytes(chunk.begin() + at, chunk.begin() + std::min(chunk.size(), at + 2048)));
    EXPECT_LT(link->channels[0].rxCount, link->channels[0].frameBuffer.size());
    // The extra 0xC0 ends whatever is left of the overlong frame, so the genuine one opens afresh.
    // Just the last event is compared, since the overlong frame may raise events too.
    Feed(0, Concat({{0xC0}, Wire(MakePacket(0x93, {0x06, 0}))}));
    ASSERT_FALSE(rec.events.empty());
    EXPECT_EQ(rec.events.back(), "reply 0 6");
}

TEST_F(ReceivePath, LargestEscapedReplyFitsTheBuffers) {
    // A 4096-byte data reply made only of bytes that need escaping.
    const Bytes packet = MakePacket(0x9B, Bytes(4160, 0xDB));
    const Bytes wire = Wire(packet);
    // Each 0xDB becomes two bytes, so the payload alone takes 8320 on the wire. The decoded packet
    // is 8 + 4160 + 2 = 4170 bytes, which is what packetLength must hold.
    ASSERT_GT(wire.size(), 8192U);
    for (std::size_t at = 0; at < wire.size(); at += 2048)
        Feed(5, Bytes(wire.begin() + at, wire.begin() + std::min(wire.size(), at + 2048)));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"reply 5 0"}));
    EXPECT_EQ(link->channels[5].packetLength, packet.size());
}
