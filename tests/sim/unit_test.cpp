#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/packet_crc.h"
#include "program_side.h"
#include "unit.h"
#include "unit_options.h"

using namespace korvel;
using namespace korvel::sim;
using korvel::sim::testing::ProgramSide;
using korvel::sim::testing::RequestWire;

namespace {

const std::vector<std::uint8_t> kIdentify(link::kIdentifyWire.begin(), link::kIdentifyWire.end());

UnitConfig ConfigFrom(std::vector<std::string_view> args, int unitNumber = 1) {
    args.insert(args.end(), {"--dir", "d", "--units", "8"});
    const auto parsed = ParseOptions(args);
    EXPECT_TRUE(parsed.ok()) << parsed.error;
    return BuildUnitConfigs(parsed.options).at(static_cast<std::size_t>(unitNumber - 1));
}

std::vector<std::uint8_t> Concat(const Unit::Replies& replies) {
    std::vector<std::uint8_t> all;
    for (const auto& r : replies)
        all.insert(all.end(), r.wire.begin(), r.wire.end());
    return all;
}

// The packet inside one reply's wire bytes, decoded as the program decodes it.
std::vector<std::uint8_t> PacketOf(const Unit::Reply& reply) {
    const auto& wire = reply.wire;
    std::vector<std::uint8_t> frame(wire.size());
    std::size_t scan = 0;
    std::size_t length = 0;
    if (!link::ExtractFrame(wire, scan, frame, length)) return {};
    std::vector<std::uint8_t> packet(link::kMaxPacketSize);
    std::size_t decoded = 0;
    if (link::DecodeFrame(frame, length, packet, decoded) != 0) return {};
    packet.resize(decoded);
    return packet;
}

bool IsIdentityReply(const std::vector<std::uint8_t>& packet) {
    return packet.size() > 3 && packet[0] == 0xA3 && packet[1] == 0xA5 && packet[2] == 0x35;
}

} // namespace

TEST(SimUnit, IdentityReplyAsTheProgramJudgesIt) {
    enum class Verdict { Accepted, Older, Rejected };
    struct Case {
        const char* name;
        std::vector<std::string_view> args;
        int unit;
        std::string_view fileVersion; // of the program's firmware file; empty: none
        Verdict verdict;
        std::string text; // identity the program shows when accepted
    };
    const std::vector<Case> cases = {
        {"default", {}, 1, "", Verdict::Accepted, "Korvel200QMT Gang Programmer V1.06, SN 00001"},
        {"serial follows unit",
         {},
         7,
         "",
         Verdict::Accepted,
         "Korvel200QMT Gang Programmer V1.06, SN 00007"},
        {"same version as file",
         {},
         1,
         "V1.06",
         Verdict::Accepted,
         "Korvel200QMT Gang Programmer V1.06, SN 00001"},
        {"older version", {"--version", "V1.05"}, 1, "V1.06", Verdict::Older, ""},
        {"older version of one unit", {"--version", "2=V1.05"}, 2, "V1.06", Verdict::Older, ""},
        {"other units keep theirs",
         {"--version", "2=V1.05"},
         1,
         "V1.06",
         Verdict::Accepted,
         "Korvel200QMT Gang Programmer V1.06, SN 00001"},
        {"newer version",
         {"--version", "V1.07"},
         1,
         "V1.06",
         Verdict::Accepted,
         "Korvel200QMT Gang Programmer V1.07, SN 00001"},
        {"whole identity",
         {"--identity", "Korvel200QMT Bench Unit V2.00, x"},
         3,
         "V1.06",
         Verdict::Accepted,
         "Korvel200QMT Bench Unit V2.00, x"},
        {"foreign", {"--foreign", "1"}, 1, "", Verdict::Rejected, ""},
        {"foreign outranks identity",
         {"--identity", "1=Korvel200QMT X", "--foreign", "1"},
         1,
         "",
         Verdict::Rejected,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unit unit(ConfigFrom(c.args, c.unit));
        ProgramSide program;
        program.setFirmwareFileVersion(c.fileVersion);
        program.receive(Concat(unit.Receive(kIdentify)));
        switch (c.verdict) {
        case Verdict::Accepted:
            ASSERT_EQ(program.found.size(), 1U);
            EXPECT_EQ(program.found[0], c.text);
            EXPECT_EQ(program.olderFirmware + program.rejected, 0);
            break;
        case Verdict::Older:
            EXPECT_EQ(program.olderFirmware, 1);
            EXPECT_TRUE(program.found.empty());
            break;
        case Verdict::Rejected:
            EXPECT_EQ(program.rejected, 1);
            EXPECT_TRUE(program.found.empty());
            break;
        }
    }
}

// By default the CRC bytes are not valid (the units need not make them so);
// --identity-crc seals the reply.
TEST(SimUnit, IdentityReplyLayout) {
    const std::string text = "Korvel200QMT Gang Programmer V1.06, SN 00001";
    for (const bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "the units' minimum");
        UnitConfig config{text};
        config.identityCrc = sealed;
        Unit unit(config);
        const auto replies = unit.Receive(kIdentify);
        ASSERT_EQ(replies.size(), 1U);
        const auto packet = PacketOf(replies[0]);
        ASSERT_EQ(packet.size(), link::kIdentityTextOffset + text.size() + 1 + 2);
        EXPECT_EQ(std::vector<std::uint8_t>(packet.begin(), packet.begin() + 3),
                  (std::vector<std::uint8_t>{0xA3, 0xA5, 0x35}));
        EXPECT_EQ(packet[6] | (packet[7] << 8), static_cast<int>(text.size()));
        EXPECT_EQ(std::string(packet.begin() + 28, packet.begin() + 28 + text.size()), text);
        EXPECT_EQ(packet[28 + text.size()], 0);
        const std::uint16_t crc = link::CalcPacketCrc(packet, 0, packet.size() - 3);
        const std::uint16_t carried =
            static_cast<std::uint16_t>(packet[packet.size() - 2] | packet[packet.size() - 1] << 8);
        EXPECT_EQ(carried, sealed ? crc : static_cast<std::uint16_t>(~crc));
    }
}

TEST(SimUnit, FramesSplitOverReadsOrSharingOne) {
    const auto status = RequestWire(0x93, 0x0005, {12, 1, 2}, 208);
    // Byte by byte: the reply comes with the closing delimiter, once.
    {
        Unit unit(UnitConfig{"Korvel200QMT"});
        std::vector<std::size_t> replyAt;
        for (std::size_t i = 0; i < kIdentify.size(); ++i)
            if (!unit.Receive(std::span(kIdentify).subspan(i, 1)).empty()) replyAt.push_back(i);
        EXPECT_EQ(replyAt, std::vector<std::size_t>{4});
    }
    // Identify, request, identify and half a request in one read; the rest later.
    {
        Unit unit(UnitConfig{"Korvel200QMT"});
        std::vector<std::uint8_t> chunk = kIdentify;
        chunk.insert(chunk.end(), status.begin(), status.end());
        chunk.insert(chunk.end(), kIdentify.begin(), kIdentify.end());
        const std::size_t half = status.size() / 2;
        chunk.insert(chunk.end(), status.begin(), status.begin() + static_cast<long>(half));
        const auto first = unit.Receive(chunk);
        ASSERT_EQ(first.size(), 3U);
        EXPECT_TRUE(IsIdentityReply(PacketOf(first[0])));
        EXPECT_EQ(PacketOf(first[1]).at(0), 0x93);
        EXPECT_TRUE(IsIdentityReply(PacketOf(first[2])));
        const auto rest = unit.Receive(std::span(status).subspan(half));
        ASSERT_EQ(rest.size(), 1U);
        EXPECT_EQ(PacketOf(rest[0]).at(0), 0x93);
    }
}

TEST(SimUnit, RequestsReachTheProgramAsStatusReplies) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> wire;
        std::vector<std::uint8_t> results; // what the program's reply path gets
    };
    const std::vector<std::uint8_t> badEscape = {0xC0, 0x93, 0x00, 0xDB, 0x01, 0x00,
                                                 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0};
    const std::vector<std::uint8_t> tooShort = {0xC0, 0x93, 0x05, 0x00, 0xC0};
    const std::vector<Case> cases = {
        {"unknown sub-function", RequestWire(0x93, 7, {12, 1, 2}, 208), {0x25}},
        {"unknown command", RequestWire(0x97, 0, {12, 1, 2}, 208), {0x25}},
        {"finish-and-restart", RequestWire(0x8A, 0x514B, {'M', 'T', 0x5A}, 2), {0x06}},
        {"finish-and-restart, wrong guard", RequestWire(0x8A, 0x514B, {'M', 'T', 0x5B}, 2), {0x25}},
        {"damaged request", RequestWire(0x95, 4, {12, 1, 2}, 4160, true), {0x23}},
        {"bad escape in a whole request", badEscape, {0x23}},
        {"not a packet: no answer", tooShort, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unit unit(UnitConfig{"Korvel200QMT"});
        ProgramSide program(/*connected=*/true);
        program.receive(Concat(unit.Receive(c.wire)));
        EXPECT_EQ(program.results, c.results);
        EXPECT_TRUE(program.decodeFailures.empty());
    }
}

TEST(SimUnit, StatusReplyEchoesEscapedHeaderBytes) {
    Unit unit(UnitConfig{"Korvel200QMT"});
    // Delimiter and escape values in the parameter and header travel escaped.
    // 0x93 with an unknown sub-function: answered "command not recognised".
    const auto replies = unit.Receive(RequestWire(0x93, 0xC0DB, {0xC0, 0xDB, 0x0D}, 208));
    ASSERT_EQ(replies.size(), 1U);
    const auto packet = PacketOf(replies[0]);
    const std::vector<std::uint8_t> head(packet.begin(), packet.begin() + 9);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{0x93, 0xDB, 0xC0, 0xC0, 0xDB, 0x0D, 2, 0, 0x25}));
    EXPECT_EQ(link::CheckFrame(packet), 0x25);
}

TEST(SimUnit, SilentUnitNeverAnswers) {
    Unit unit(ConfigFrom({"--silent", "2"}, 2));
    std::vector<std::uint8_t> chunk = kIdentify;
    const auto request = RequestWire(0x93, 3, {12, 1, 2}, 208);
    chunk.insert(chunk.end(), request.begin(), request.end());
    EXPECT_TRUE(unit.Receive(chunk).empty());
    EXPECT_TRUE(unit.Receive(RequestWire(0x93, 3, {12, 1, 2}, 208, true)).empty());
}

TEST(SimUnit, NoiseUnitStillReachesTheProgram) {
    Unit noisy(ConfigFrom({"--noise", "1"}));
    Unit plain(ConfigFrom({}));
    ProgramSide program;
    const auto request = RequestWire(0x93, 5, {12, 1, 2}, 208);
    std::vector<std::uint8_t> stream;
    for (const auto& input : {kIdentify, request, request}) {
        const auto replies = noisy.Receive(input);
        const auto clean = plain.Receive(input);
        ASSERT_EQ(replies.size(), 1U);
        EXPECT_NE(replies[0].wire.front(), link::kFrameDelimiter) << "noise comes first";
        EXPECT_GT(replies[0].wire.size(), clean[0].wire.size());
        stream.insert(stream.end(), replies[0].wire.begin(), replies[0].wire.end());
    }
    // Delivered in uneven chunks, as a serial port would.
    for (std::size_t at = 0, step = 1; at < stream.size(); at += step, step = step % 13 + 3)
        program.receive(std::span(stream).subspan(at, std::min(step, stream.size() - at)));
    ASSERT_EQ(program.found.size(), 1U);
    EXPECT_EQ(program.found[0], "Korvel200QMT Gang Programmer V1.06, SN 00001");
    // A chip block of zeros describes a chip without memory: blank.
    EXPECT_EQ(program.results, (std::vector<std::uint8_t>{0x06, 0x06}));
    EXPECT_TRUE(program.decodeFailures.empty());
}

TEST(SimUnit, GarbageInputDoesNotBlockLaterRequests) {
    Unit unit(UnitConfig{"Korvel200QMT"});
    // Far more than any frame without a delimiter, then an overlong would-be frame.
    std::vector<std::uint8_t> junk(100000, 0x55);
    EXPECT_TRUE(unit.Receive(junk).empty());
    junk.insert(junk.begin(), link::kFrameDelimiter);
    EXPECT_TRUE(unit.Receive(junk).empty());
    const auto replies = unit.Receive(kIdentify);
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_TRUE(IsIdentityReply(PacketOf(replies[0])));
}
