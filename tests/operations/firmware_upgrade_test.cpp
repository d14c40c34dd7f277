// The units' firmware upgrade: the blocks as the unit receives them, the
// chain of acknowledgements, and which channels the menu command starts.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "link/packet_crc.h"
#include "operation_fixture.h"
#include "operations/commands/startup.h"
#include "operations/engine/operation_codes.h"
#include "operations/engine/result_codes.h"
#include "operations/firmware/firmware_upgrade.h"
#include "operations/steps/operation_starters.h"
#include "support/engine_access.h"
#include "support/packets.h"

using namespace korvel;
namespace kt = korvel::testing;
using kt::Bytes;
using operations::GaugeColour;

namespace {

// Random bytes 0, 1, 2, ... so that every pad byte sits where it should.
class CountingRandom : public operations::RandomSource {
public:
    std::uint8_t Byte() override {
        const std::uint8_t b = next_;
        next_ = static_cast<std::uint8_t>((next_ + 1) % 255);
        return b;
    }
    std::uint16_t Word() override { return 0xABCD; }

private:
    std::uint8_t next_ = 0;
};

operations::LoadedFirmware Firmware(std::uint16_t firmwareEnd, std::size_t dataBytes) {
    operations::LoadedFirmware f;
    f.firmwareEnd = firmwareEnd;
    f.data.resize(dataBytes);
    for (std::size_t i = 0; i < dataBytes; ++i)
        f.data[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
    const std::string version = "V1.07";
    std::copy(version.begin(), version.end(), f.version.begin());
    return f;
}

// What the unit recovers from a block request, as the format says: data
// byte 4i + m is payload byte 4i + m XOR pad byte 4i + m XOR the low byte of
// R (m = 0, 2) or its high byte (m = 1); the fourth bytes are not sent.
Bytes Recover(const Bytes& packet) {
    EXPECT_EQ(packet.size(), 4138U);
    EXPECT_TRUE(link::PacketCrcMatches(packet));
    EXPECT_EQ(packet[6], 0x20);
    EXPECT_EQ(packet[7], 0x10);
    const std::uint8_t rLow = packet[2];
    const std::uint8_t rHigh = packet[3];
    Bytes data(2048);
    for (std::size_t i = 0; i < 2048; ++i) {
        const std::size_t m = i % 4;
        const std::uint8_t pad = packet[8 + 2048 + i];
        if (m == 3) {
            EXPECT_EQ(pad, 0) << "pad group " << i / 4 << " has no zero byte";
            EXPECT_EQ(packet[8 + i], 0);
            continue;
        }
        data[i] = packet[8 + i] ^ pad ^ (m == 1 ? rHigh : rLow);
    }
    return data;
}

// Block k of the firmware as it arrives: every fourth byte left out (0).
Bytes Expected(const operations::LoadedFirmware& f, std::size_t k) {
    Bytes b(f.data.begin() + static_cast<std::ptrdiff_t>(k * 2048),
            f.data.begin() + static_cast<std::ptrdiff_t>(k * 2048 + 2048));
    for (std::size_t i = 3; i < b.size(); i += 4)
        b[i] = 0;
    return b;
}

class FirmwareUpgrade : public kt::OperationFixture {
protected:
    CountingRandom random;
    operations::FirmwareUpgrade upgrade{engine, random};
    const operations::LoadedFirmware firmware = Firmware(0x4FFF, 32768);

    void SetUp() override {
        OperationFixture::SetUp();
        upgrade.SetFirmware(firmware);
    }
    std::vector<kt::SentRequest> SentOn(int c) const {
        std::vector<kt::SentRequest> out;
        for (auto& r : Sent())
            if (r.channel == c) out.push_back(r);
        return out;
    }
    bool HasLine(const std::string& line) const {
        const std::vector<std::string> lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

} // namespace

TEST_F(FirmwareUpgrade, EveryBlockGoesMaskedThenTheEndRequest) {
    OpenPort(0, /*connected=*/false);
    ASSERT_TRUE(upgrade.StartUpgrade(0));
    EXPECT_EQ(Lines(), (std::vector<std::string>{GeneralLine("开始升级编程器固件......")}));
    EXPECT_TRUE(engine.channel(0).link.connected);
    EXPECT_TRUE(upgrade.upgradeActive(0));
    EXPECT_EQ(engine.channel(0).operation.currentOperation, 160);
    EXPECT_EQ(engine.channel(0).operation.blockCount, 16);
    EXPECT_EQ(engine.gauge(0), (operations::GaugeState{2, 16, GaugeColour::Blue, true}));

    // Block 0: header, first masked data bytes and first pad group, byte by
    // byte. R = 0xABCD, random bytes 0 and 1, then the pad's 2, 3, 4, 0.
    const Bytes first = Sent()[0].packet;
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 8),
              (Bytes{0xB7, 0x00, 0xCD, 0xAB, 0x00, 0x01, 0x20, 0x10}));
    // Data 0x00 0x0D 0x1A (0x27 not sent): 0x00^0xCD^0x02, 0x0D^0xAB^0x03, 0x1A^0xCD^0x04.
    EXPECT_EQ(Bytes(first.begin() + 8, first.begin() + 12), (Bytes{0xCF, 0xA5, 0xD3, 0x00}));
    EXPECT_EQ(Bytes(first.begin() + 8 + 2048, first.begin() + 8 + 2052),
              (Bytes{0x02, 0x03, 0x04, 0x00}));
    EXPECT_EQ(Recover(first), Expected(firmware, 0));

    for (std::size_t k = 1; k < 16; ++k) {
        SCOPED_TRACE(k);
        upgrade.HandleUpgradeReply(0, 0x06);
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), k + 1);
        EXPECT_EQ(sent.back().packet[0], 0xB7);
        EXPECT_EQ(sent.back().packet[1], k * 4);
        EXPECT_EQ(Recover(sent.back().packet), Expected(firmware, k));
        EXPECT_EQ(engine.gauge(0).position, static_cast<int>(2 + k));
    }
    // The last block carries data bytes 30720..32767.
    const Bytes last = Recover(Sent().back().packet);
    EXPECT_EQ(last[0], firmware.data[30720]);
    EXPECT_EQ(last[2046], firmware.data[32766]);

    upgrade.HandleUpgradeReply(0, 0x06);
    const Bytes end = Sent().back().packet;
    ASSERT_EQ(end.size(), 12U);
    EXPECT_EQ(Bytes(end.begin(), end.begin() + 10),
              (Bytes{0xBD, 0x00, 0x5A, 0xA5, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(link::PacketCrcMatches(end));
    // Sent is not done: the end request's reply and the restarted unit decide.
    EXPECT_FALSE(HasLine(GeneralLine("Firmware 1 Upgrade Completed!")));
    EXPECT_TRUE(upgrade.upgradeActive(0));
}

// After the last block the end request goes; the units restart on it
// without having to answer. A refusal fails the unit; otherwise only a
// restarted unit that reports the file's version makes a good upgrade.
TEST_F(FirmwareUpgrade, TheEndReplyAndTheRestartedUnitDecide) {
    const std::string oldUnit = "Korvel200QMT Gang Programmer V1.06, SN 00001";
    const std::string newUnit = "Korvel200QMT Gang Programmer V1.07, SN 00001";
    struct Case {
        const char* name;
        std::optional<std::uint8_t> endReply; // none: the unit says nothing
        std::optional<std::string> identity;  // after the restart; none: silence
        bool discoveryComparesVersions;       // the firmware file's version is set
        std::string endMessage;               // empty: good
        std::size_t identifyRequests;
    };
    const std::string refused = operations::ResultMessage(0x25) + " (" +
                                std::string(operations::kUpgradeEndRefusedDetail) + ")";
    const std::vector<Case> cases = {
        {"new version", 0x06, newUnit, false, "", 1},
        {"new version, versions compared", 0x06, newUnit, true, "", 1},
        {"end refused", 0x25, std::nullopt, false, refused, 0},
        {"end unanswered, new version", std::nullopt, newUnit, false, "", 1},
        {"end unanswered, silent after the restart", std::nullopt, std::nullopt, false,
         "did not come back after the upgrade", operations::kRestartIdentifyTries},
        {"end unanswered, old version", std::nullopt, oldUnit, true,
         "still reports V1.06 after the upgrade", 1},
        {"old version", 0x06, oldUnit, false, "still reports V1.06 after the upgrade", 1},
        {"old version, versions compared", 0x06, oldUnit, true,
         "still reports V1.06 after the upgrade", 1},
        {"no version", 0x06, "Korvel200QMT Gang Programmer", false,
         "still reports no version after the upgrade", 1},
        {"silent after the restart", 0x06, std::nullopt, false,
         "did not come back after the upgrade", operations::kRestartIdentifyTries},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ports.writes.clear();
        session.engine().log().Clear();
        upgrade.SetFirmware(Firmware(0x1000, 2048)); // one block
        engine.setFirmwareUpgrader(std::make_unique<operations::OlderUnitUpgrader>(upgrade));
        auto& link = operations::EngineTestAccess::Link(engine);
        link.firmwareFileVersion.fill(0);
        if (k.discoveryComparesVersions) {
            const std::string version = "V1.07";
            std::copy(version.begin(), version.end(), link.firmwareFileVersion.begin());
        }
        OpenPort(0);
        ASSERT_TRUE(upgrade.StartUpgrade(0));
        upgrade.HandleUpgradeReply(0, 0x06); // the block: the end request goes
        ASSERT_EQ(Sent().back().packet[0], 0xBD);
        if (k.endReply)
            upgrade.HandleUpgradeReply(0, *k.endReply);
        else
            Ticks(operations::kUpgradeEndAnswerTicks); // the wait for an answer ends
        // The restarted unit's identity, its CRC broken as the units may.
        Bytes identity = kt::IdentityReply(k.identity.value_or(""));
        identity.back() ^= 0xFF;
        if (k.identity) engine.onBytesReceived(0, kt::Wire(identity));
        Ticks(operations::kDefaultWatchTicks +
              operations::kRestartIdentifyTicks * operations::kRestartIdentifyTries + 10);

        const auto sent = SentOn(0);
        const auto identifies = std::count_if(sent.begin(), sent.end(), [](const auto& r) {
            return r.packet.size() >= 3 && r.packet[0] == link::kIdentifyBody[0];
        });
        EXPECT_EQ(static_cast<std::size_t>(identifies), k.identifyRequests);
        EXPECT_EQ(sent.size(), 2 + k.identifyRequests) << "no second upgrade";
        const auto& op = engine.channel(0).operation;
        EXPECT_FALSE(op.busy);
        EXPECT_EQ(op.endMessage,
                  k.endMessage.empty() ? "Firmware 1 Upgrade Completed!" : k.endMessage);
        EXPECT_EQ(engine.gauge(0).colour,
                  k.endMessage.empty() ? GaugeColour::Blue : GaugeColour::Red);
        EXPECT_EQ(HasLine(GeneralLine("Firmware 1 Upgrade Completed!")), k.endMessage.empty());
        EXPECT_EQ(HasLine(GeneralLine("Firmware 1 Upgrade Failed!")), !k.endMessage.empty());
        if (k.endMessage.empty()) {
            EXPECT_TRUE(engine.channel(0).link.connected);
        }
        ports.close(0);
    }
}

// A restarting unit may put noise on the line: the wait for an answer to
// the end request still ends on time, and the restarted unit is asked.
TEST_F(FirmwareUpgrade, StrayBytesDoNotStretchTheWaitForTheEndAnswer) {
    upgrade.SetFirmware(Firmware(0x1000, 2048)); // one block
    OpenPort(0);
    ASSERT_TRUE(upgrade.StartUpgrade(0));
    upgrade.HandleUpgradeReply(0, 0x06); // the block: the end request goes
    ASSERT_EQ(SentOn(0).size(), 2U);
    const Bytes noise = {0x00, 0x55, 0xAA}; // no frame in it
    for (int t = 1; t < operations::kUpgradeEndAnswerTicks; ++t) {
        engine.onBytesReceived(0, noise);
        Ticks(1);
    }
    EXPECT_EQ(SentOn(0).size(), 2U) << "the wait is not over early";
    Ticks(1);
    const auto sent = SentOn(0);
    ASSERT_EQ(sent.size(), 3U) << "the wait is over on time";
    EXPECT_EQ(sent.back().packet[0], link::kIdentifyBody[0]);
    EXPECT_TRUE(upgrade.upgradeActive(0));
}

TEST_F(FirmwareUpgrade, ABlockTheUnitDoesNotAcknowledgeFailsThatChannel) {
    // One channel per result: the unit's error, a damaged reply, a packet error.
    const std::vector<std::uint8_t> results = {0x45, 0x23, 0x2A, 0x15};
    for (int c = 0; c < static_cast<int>(results.size()); ++c) {
        SCOPED_TRACE(c);
        OpenPort(c);
        upgrade.StartUpgrade(c);
        upgrade.HandleUpgradeReply(c, 0x06);
        upgrade.HandleUpgradeReply(c, 0x06);
        upgrade.HandleUpgradeReply(c, results[static_cast<std::size_t>(c)]);
        upgrade.HandleUpgradeReply(c, 0x06); // late: nothing waits any more
        const auto sent = SentOn(c);
        ASSERT_EQ(sent.size(), 3U) << "no block after the rejected one, no end request";
        EXPECT_EQ(sent.back().packet[1], 8);
        const std::string message = operations::ResultMessage(results[static_cast<std::size_t>(c)]);
        EXPECT_TRUE(HasLine(ChannelLine(c, message)));
        EXPECT_TRUE(HasLine(GeneralLine("Firmware " + std::to_string(c + 1) + " Upgrade Failed!")));
        EXPECT_EQ(engine.channel(c).operation.endMessage, message);
        EXPECT_FALSE(engine.channel(c).operation.busy);
        EXPECT_EQ(engine.gauge(c).colour, GaugeColour::Red);
    }
    for (const auto& line : Lines())
        EXPECT_EQ(line.find("Completed"), std::string::npos) << line;
}

TEST_F(FirmwareUpgrade, AnEndRequestThatCannotBeSentIsAFailure) {
    upgrade.SetFirmware(Firmware(0x1000, 2048)); // one block
    OpenPort(2);
    upgrade.StartUpgrade(2);
    ports.close(2);
    upgrade.HandleUpgradeReply(2, 0x06);
    EXPECT_EQ(Lines().end()[-2], ChannelLine(2, operations::kUpgradeEndNotSentLine));
    EXPECT_EQ(Lines().back(), GeneralLine("Firmware 3 Upgrade Failed!"));
    EXPECT_EQ(engine.gauge(2).colour, GaugeColour::Red);
}

TEST_F(FirmwareUpgrade, DoFirmwareUpgradeStartsEachChannelHoldingAUnitOnce) {
    auto& link = operations::EngineTestAccess::Link(engine);
    link.channelCount = 4;
    link.devicesFound = 2; // counts units, says nothing of where they are
    OpenPort(1);
    OpenPort(3);
    OpenPort(2, /*connected=*/false);
    upgrade.NoteOlderUnit(2); // found older, its port open
    upgrade.NoteOlderUnit(0); // found older, but its port is gone
    OpenPort(6);              // beyond the channels in use
    EXPECT_EQ(upgrade.DoFirmwareUpgrade(true), (std::vector<int>{1, 2, 3}));
    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), GeneralLine("开始升级编程器固件......")), 3);
    // Side by side: the replies interleave, each channel keeps its own
    // sequence: 16 blocks, the end request, the identify request.
    for (int round = 0; round < 17; ++round)
        for (int c : {3, 1, 2})
            upgrade.HandleUpgradeReply(c, 0x06);
    for (int c : {3, 1, 2})
        engine.onBytesReceived(
            c, kt::Wire(kt::IdentityReply("Korvel200QMT Gang Programmer V1.07, SN 0000" +
                                          std::to_string(c))));
    for (int c : {1, 2, 3}) {
        SCOPED_TRACE(c);
        const auto sent = SentOn(c);
        ASSERT_EQ(sent.size(), 18U);
        for (std::size_t k = 0; k < 16; ++k)
            EXPECT_EQ(sent[k].packet[1], k * 4);
        EXPECT_EQ(sent[16].packet[0], 0xBD);
        EXPECT_EQ(sent[17].packet[0], link::kIdentifyBody[0]);
        EXPECT_TRUE(
            HasLine(GeneralLine("Firmware " + std::to_string(c + 1) + " Upgrade Completed!")));
    }
    EXPECT_TRUE(SentOn(0).empty());
    EXPECT_TRUE(SentOn(6).empty());
    EXPECT_FALSE(HasLine(GeneralLine("Firmware 1 Upgrade Completed!")));
}

TEST_F(FirmwareUpgrade, DoFirmwareUpgradeSaysWhyNothingStarts) {
    OpenPort(0);
    EXPECT_TRUE(upgrade.DoFirmwareUpgrade(false).empty());
    EXPECT_EQ(surface.boxes,
              (std::vector<std::string>{std::string(operations::kFirmwareMissingBox)}));
    EXPECT_FALSE(upgrade.firmwareValid()) << "a missing file is forgotten";

    EXPECT_TRUE(upgrade.DoFirmwareUpgrade(true).empty());
    EXPECT_EQ(surface.boxes.back(), "No Device is Connected!");

    upgrade.SetFirmware(firmware);
    operations::EngineTestAccess::Channel(engine, 0).link.connected = false;
    EXPECT_TRUE(upgrade.DoFirmwareUpgrade(true).empty());
    EXPECT_EQ(surface.boxes.size(), 3U);
    EXPECT_EQ(surface.boxes.back(), "No Device is Connected!");
    EXPECT_TRUE(ports.writes.empty());
}

TEST(FirmwareUpgradeChannels, EveryChannelHoldingAUnitOnceInOrder) {
    struct Case {
        std::vector<bool> connected;
        std::vector<bool> older;
        std::size_t channelCount;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {{false, true, false, true}, {false, false, false, false}, 4, {1, 3}},
        {{true, true, false, false}, {false, false, true, false}, 4, {0, 1, 2}},
        {{true, false, false, false}, {true, false, false, false}, 4, {0}},
        {{false, false, false, false, true}, {false, false, false, false, false}, 4, {}},
        {{false, false, false, false, true}, {false, false, false, false, false}, 8, {4}},
    };
    for (const Case& c : cases) {
        std::array<bool, 8> connected{};
        std::array<bool, 8> older{};
        std::copy(c.connected.begin(), c.connected.end(), connected.begin());
        std::copy(c.older.begin(), c.older.end(), older.begin());
        EXPECT_EQ(operations::ChannelsToUpgrade(connected, older, c.channelCount), c.expected);
    }
}

TEST_F(FirmwareUpgrade, DiscoveryUpgradesAUnitWithAnOlderFirmware) {
    engine.setFirmwareUpgrader(std::make_unique<operations::OlderUnitUpgrader>(upgrade));
    auto& link = operations::EngineTestAccess::Link(engine);
    const std::string version = "V1.07";
    std::copy(version.begin(), version.end(), link.firmwareFileVersion.begin());
    OpenPort(0, /*connected=*/false);
    OpenPort(1, /*connected=*/false);
    engine.onBytesReceived(
        0, kt::Wire(kt::IdentityReply("Korvel200QMT Gang Programmer V1.05, SN 00001")));
    EXPECT_TRUE(engine.channel(0).link.connected);
    EXPECT_TRUE(upgrade.upgradeActive(0));
    ASSERT_EQ(SentOn(0).size(), 1U);
    EXPECT_EQ(SentOn(0)[0].packet[0], 0xB7);

    // Without a valid file the older unit stays unconnected, and nothing is sent.
    upgrade.SetFirmware(std::nullopt);
    engine.onBytesReceived(
        1, kt::Wire(kt::IdentityReply("Korvel200QMT Gang Programmer V1.05, SN 00002")));
    EXPECT_FALSE(engine.channel(1).link.connected);
    EXPECT_TRUE(SentOn(1).empty());
    // A hang-up forgets the unit there.
    upgrade.SetFirmware(firmware);
    EXPECT_EQ(upgrade.ChannelsHoldingUnits(), (std::vector<int>{0, 1}));
    ports.queueHangup(1);
    ports.events.hangup = [&](int c) { engine.onHangup(c); };
    ports.deliver();
    EXPECT_EQ(upgrade.ChannelsHoldingUnits(), (std::vector<int>{0}));
}
