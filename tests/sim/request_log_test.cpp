/*
 * Checks the JSON lines made from the records a simulated unit hands to its recorder. One test
 * covers string escaping alone. The other feeds a unit a single byte stream of six frames: an
 * identify, a blank check, a read by address, a request with a spoilt CRC, an NVM read that a
 * fault leaves unanswered, and a frame that can't be decoded. Lines and replies are then compared
 * by the same index, which works only because the two unanswered frames come last in the stream.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "request_builder.h"
#include "request_log.h"
#include "unit.h"

using namespace korvel;
using namespace korvel::sim;
using namespace korvel::sim::testing;

TEST(SimRequestLog, JsonStringsAreEscaped) {
    EXPECT_EQ(JsonString("plain"), "\"plain\"");
    EXPECT_EQ(JsonString("a\"b\\c\nd\te\r"), "\"a\\\"b\\\\c\\nd\\te\\r\"");
    EXPECT_EQ(JsonString(std::string("\x01\x1f", 2)), "\"\\u0001\\u001f\"");
    EXPECT_EQ(JsonString("芯片"), "\"芯片\"") << "UTF-8 passes as it is";
}

TEST(SimRequestLog, OneLinePerFrameReceived) {
    UnitConfig config;
    config.identityText = "Korvel200QMT";
    config.unitNumber = 3;
    // With no parameter given the match takes any, so the silence starts at the NVM read below;
    // the 0x93 requests before it are still answered.
    config.faults.silentFrom = RequestMatch{0x9D, std::nullopt};
    Unit unit(config);
    std::vector<std::string> lines;
    unit.SetRecorder([&](const RequestRecord& r) { lines.push_back(FormatRecord(3, r)); });

    ChipSpec chip = kCpt;
    chip.memoryFlags = 0x43;
    chip.checkFlags = 0x81;
    auto badCrc = Short(link::kCmdChipFunction, link::kSubBlankCheck, kCpt);
    // Flipped after sealing, so the frame still decodes and fails only the CRC check, which is
    // answered with 0x23.
    badCrc.back() ^= 1;
    const std::vector<std::vector<std::uint8_t>> packets = {
        Short(link::kCmdChipFunction, link::kSubBlankCheck, chip),
        ReadAddress(kCpt, 0x08000100, 48), badCrc, Short(link::kCmdReadNvm, 0, kCpt)};
    std::vector<std::uint8_t> stream(link::kIdentifyWire.begin(), link::kIdentifyWire.end());
    for (const auto& packet : packets) {
        const auto wire = Wire(packet);
        stream.insert(stream.end(), wire.begin(), wire.end());
    }
    // 0xDB opens an escape that 0x01 can't complete. The frame is 11 bytes with both 0xC0
    // delimiters, the count expected in the last line.
    const std::vector<std::uint8_t> badEscape = {0xC0, 0x93, 0xDB, 0x01, 0, 0, 0, 0, 0, 0, 0xC0};
    stream.insert(stream.end(), badEscape.begin(), badEscape.end());
    const auto replies = unit.Receive(stream);

    ASSERT_EQ(lines.size(), 6U);
    ASSERT_EQ(replies.size(), 4U);
    for (const auto& line : lines) {
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_TRUE(line.starts_with("{\"unit\":3,")) << line;
        EXPECT_TRUE(line.ends_with("}")) << line;
    }
    // The bytes and chip time logged are those the host paces the reply by.
    const auto sent = [&](std::size_t k) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(replies[k].chipTime);
        return "\"replyWireBytes\":" + std::to_string(replies[k].wire.size()) +
               ",\"chipTimeUs\":" + std::to_string(us.count());
    };
    // The 12 data bytes are the length of "Korvel200QMT"; the request's count is its body plus two
    // delimiters.
    EXPECT_EQ(lines[0], R"({"unit":3,"request":"identify","wireBytes":)" +
                            std::to_string(link::kIdentifyBody.size() + 2) +
                            R"(,"reply":"0x00","replyDataBytes":12,)" + sent(0) + "}");
    EXPECT_GT(replies[1].chipTime.count(), 0) << "a blank check reads the chip";
    for (std::size_t k = 1; k <= 3; ++k) {
        const std::string wire =
            "\"wireBytes\":" + std::to_string(Wire(packets[k - 1]).size() - link::kTrailerLength);
        EXPECT_NE(lines[k].find(wire), std::string::npos) << wire << " in " << lines[k];
        EXPECT_NE(lines[k].find(sent(k)), std::string::npos) << sent(k) << " in " << lines[k];
    }
    const std::vector<std::string_view> blankCheck = {
        R"("command":"0x93","parameter":"0x0005","payloadLength":208,"crcGood":true)",
        R"("familyCode":"0x40")",
        R"("flashBytes":32768,"flashSizeKB":32)",
        R"("nvmStart":"0x08010000","flashStart":"0x08000000")",
        R"("memoryFlags":"0x43","checkFlags":"0x81")",
        R"("reply":"0x06")",
    };
    for (const auto part : blankCheck)
        EXPECT_NE(lines[1].find(part), std::string::npos) << part << " in " << lines[1];
    EXPECT_NE(
        lines[2].find(
            R"("readAddress":"0x08000100","readLength":48,"reply":"0x00","replyDataBytes":48,)"),
        std::string::npos)
        << lines[2];
    EXPECT_NE(lines[3].find(R"("crcGood":false)"), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find(R"("reply":"0x23")"), std::string::npos) << lines[3];
    EXPECT_TRUE(lines[4].ends_with(R"("reply":null,"fault":"silent-from"})")) << lines[4];
    EXPECT_EQ(lines[5], R"({"unit":3,"request":"undecodable","wireBytes":11,"reply":null})");
}
