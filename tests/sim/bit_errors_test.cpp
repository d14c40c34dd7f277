#include "bit_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request_builder.h"
#include "request_log.h"
#include "unit.h"
#include "unit_options.h"

using namespace korvel;
using namespace korvel::sim;
using namespace korvel::sim::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The bits `errors` flips in a stream of `total` zero bytes fed in pieces of `piece`.
Bytes Flipped(double rate, std::uint64_t seed, std::size_t total, std::size_t piece) {
    BitErrors errors(rate, seed);
    Bytes stream(total, 0);
    for (std::size_t at = 0; at < total; at += piece)
        errors.Apply(std::span(stream).subspan(at, std::min(piece, total - at)));
    return stream;
}

std::size_t BitsSet(const Bytes& bytes) {
    std::size_t n = 0;
    for (const auto b : bytes)
        n += static_cast<std::size_t>(__builtin_popcount(b));
    return n;
}

} // namespace

TEST(SimBitErrors, SameSeedSameFlipsHoweverTheStreamIsSplit) {
    const Bytes whole = Flipped(1e-3, 42, 100'000, 100'000);
    EXPECT_EQ(Flipped(1e-3, 42, 100'000, 1), whole);
    EXPECT_EQ(Flipped(1e-3, 42, 100'000, 4107), whole);
    EXPECT_NE(Flipped(1e-3, 43, 100'000, 100'000), whole);
    // 800,000 bits at 1e-3: about 800 flips (a spread of 4 standard deviations).
    EXPECT_NEAR(static_cast<double>(BitsSet(whole)), 800.0, 115.0);
    EXPECT_EQ(BitsSet(Flipped(0, 42, 100'000, 100)), 0u);
    EXPECT_EQ(BitsSet(Flipped(0.5, 7, 1000, 10)) > 3000, true);
}

TEST(SimBitErrors, UnitsAndDirectionsHaveStreamsOfTheirOwn) {
    EXPECT_NE(BitErrors::StreamSeed(1, 1, 0), BitErrors::StreamSeed(1, 1, 1));
    EXPECT_NE(BitErrors::StreamSeed(1, 1, 0), BitErrors::StreamSeed(1, 2, 0));
    EXPECT_NE(BitErrors::StreamSeed(1, 1, 0), BitErrors::StreamSeed(2, 1, 0));
}

TEST(SimBitErrors, OptionsGiveEveryUnitTheRateAndSeed) {
    const std::vector<std::string_view> args = {"--dir", "d",    "--units", "2",
                                                "--ber", "1e-5", "--seed",  "9"};
    const auto parsed = ParseOptions(args);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    for (const auto& unit : BuildUnitConfigs(parsed.options)) {
        EXPECT_EQ(unit.bitErrorRate, 1e-5);
        EXPECT_EQ(unit.bitErrorSeed, 9u);
    }
    for (const auto bad : {"-1", "0.6", "x", ""}) {
        const std::vector<std::string_view> wrong = {"--dir", "d", "--ber", bad};
        EXPECT_NE(ParseOptions(wrong).error.find("--ber must be"), std::string::npos) << bad;
    }
    const std::vector<std::string_view> wrongSeed = {"--dir", "d", "--seed", "-3"};
    EXPECT_NE(ParseOptions(wrongSeed).error.find("--seed must be"), std::string::npos);
}

// Program requests (4 KiB out, a status back) are hit on the way in, reads
// (a short request, 4 KiB back) on the way out. A request hit fails its CRC at
// the unit, which answers 0x23 (or, when the hit broke the framing, nothing);
// a reply hit fails the CRC at the program. Untouched exchanges go through.
TEST(SimBitErrors, HitRequestsGet0x23AndHitRepliesFailTheirCrc) {
    UnitConfig config;
    config.bitErrorRate = 2e-5;
    config.bitErrorSeed = 5;
    Unit unit(config);
    std::vector<RequestRecord> records;
    unit.SetRecorder([&](const RequestRecord& r) { records.push_back(r); });

    Bytes data(4096);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13 + 1);
    int crcReplies = 0;
    int crcFailures = 0;
    for (int n = 0; n < 200; ++n) {
        const bool program = n % 2 == 0;
        const Bytes request = program ? Block(link::kCmdProgramFlash, 0, kLks, data)
                                      : Short(link::kCmdReadFlash, 0, kLks);
        records.clear();
        const auto replies = unit.Receive(Wire(request));
        ASSERT_FALSE(records.empty());
        const RequestRecord& r = records.back();
        const bool requestHit = r.requestBitsFlipped > 0;
        const bool replyHit = r.replyBitsFlipped > 0;
        if (r.kind == RequestRecord::Kind::Undecodable) {
            // A broken escape: the whole request is answered as a bad CRC.
            EXPECT_TRUE(requestHit);
            ASSERT_EQ(replies.size(), 1u) << n;
            EXPECT_EQ(r.reply, 0x23) << n;
            continue;
        }
        ASSERT_EQ(replies.size(), 1u);
        const Decoded d = DecodeReply(replies[0].wire);
        if (requestHit) {
            EXPECT_FALSE(r.crcGood) << n;
            EXPECT_EQ(r.reply, 0x23) << n;
            crcReplies += r.reply == 0x23 ? 1 : 0;
        } else {
            EXPECT_TRUE(r.crcGood) << n;
            EXPECT_NE(r.reply, 0x23) << n;
        }
        if (replyHit) {
            // Either the CRC fails or the frame no longer decodes.
            EXPECT_TRUE(d.result == 0x23 || d.result == 0xFF) << n;
            crcFailures += 1;
        } else if (!requestHit) {
            EXPECT_EQ(d.result, program ? r.reply.value_or(0xFF) : 0) << n;
        }
        const std::string line = FormatRecord(1, r);
        EXPECT_EQ(line.find("requestBitsFlipped") != std::string::npos, requestHit) << line;
        EXPECT_EQ(line.find("replyBitsFlipped") != std::string::npos, replyHit) << line;
    }
    // At this rate a third of the 4 KiB transfers are hit: the cases above ran.
    EXPECT_GT(crcReplies, 10);
    EXPECT_GT(crcFailures, 10);
}

// A request whose closing delimiter the line broke runs into the next one;
// the unit must not stay out of step for every request after them.
TEST(SimBitErrors, ALostDelimiterCostsTwoRequestsNotTheRest) {
    Unit unit(UnitConfig{});
    const Bytes read = Short(link::kCmdReadFlash, 0, kLks);
    Bytes first = Wire(read);
    first[first.size() - 1 - link::kTrailerLength] ^= 0x01; // the closing delimiter
    const auto lost = unit.Receive(first);
    const auto merged = unit.Receive(Wire(read));
    EXPECT_TRUE(lost.empty());
    for (const auto& reply : merged)
        EXPECT_NE(DecodeReply(reply.wire).result, 0) << "no data for a damaged request";
    for (int n = 0; n < 3; ++n) {
        const auto replies = unit.Receive(Wire(read));
        ASSERT_EQ(replies.size(), 1u) << n;
        EXPECT_EQ(DecodeReply(replies[0].wire).result, 0) << n;
    }
}
