/*
 * Drives the engine's search for units through fake ports, a fake port list, a recording surface
 * and a fixed clock. A test lists ports, calls PrepareStartupDiscovery, which sets the channel
 * count, and then RunPendingDiscovery, which opens the ports and sends the identify requests.
 * Answers are fed in as received bytes, and results are read from the link state, the recorded
 * writes and the surface. Later tests go on from there to hangups, receive errors, closing and the
 * off-line start.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "link/discovery.h"
#include "link/protocol.h"
#include "operations/engine/engine.h"
#include "support/engine_access.h"
#include "support/fakes.h"
#include "support/packets.h"

using namespace korvel;
namespace kt = korvel::testing;
using kt::Bytes;

namespace {

class Discovery : public ::testing::Test {
protected:
    kt::FakePorts ports;
    kt::FakePortSource source;
    kt::RecordingSurface surface;
    kt::FixedClock clock;
    // Declared last because it is built from the four fakes above: members are constructed in
    // order of declaration and destroyed in reverse, so the fakes outlive the engine.
    operations::Engine engine{ports, source, surface, clock};

    // Replaces the port list but only adds to or updates the openable entries, so names from an
    // earlier call keep their setting.
    void Listed(std::vector<std::string> names, bool openable = true) {
        source.ports = names;
        for (auto& n : names)
            ports.openable[n] = openable;
    }
    // Takes the bare packet and puts it into wire form first. Channels count from 0 here, while
    // the messages on the surface count from 1.
    void Reply(int c, const Bytes& packet) {
        const Bytes w = kt::Wire(packet);
        engine.onBytesReceived(c, w);
    }
};

const Bytes kIdentifyWire(link::kIdentifyWire.begin(), link::kIdentifyWire.end());

} // namespace

TEST_F(Discovery, ChannelsFollowTextOrderAndGetTheIdentifyRequest) {
    Listed({"COM3", "COM10", "COM4"});
    engine.PrepareStartupDiscovery();
    EXPECT_EQ(engine.link().channelCount, 4);
    ASSERT_TRUE(engine.RunPendingDiscovery());
    EXPECT_FALSE(engine.RunPendingDiscovery()) << "start-up discovery runs once";
    // Names are compared as text, not by number, so COM10 comes before COM3 because '1' sorts
    // before '3'.
    EXPECT_EQ(ports.openName[0], "COM10");
    EXPECT_EQ(ports.openName[1], "COM3");
    EXPECT_EQ(ports.openName[2], "COM4");
    ASSERT_EQ(ports.writes.size(), 3U);
    for (const auto& [c, bytes] : ports.writes)
        EXPECT_EQ(bytes, kIdentifyWire);
    EXPECT_EQ(surface.portListText, "COM4");
    EXPECT_EQ(surface.lines[0], "> 12:34:56 查找设备1............");
}

TEST_F(Discovery, ChannelCountRule) {
    // Up to four ports give 4 channels and more give 8. With nine ports the count stays at 8,
    // although the return value still reports all nine.
    for (auto [listed, count] : {std::pair{0, 4}, {4, 4}, {5, 8}, {6, 8}, {9, 8}}) {
        std::vector<std::string> names;
        for (int i = 0; i < listed; ++i)
            names.push_back("/dev/ttyUSB" + std::to_string(i));
        Listed(names);
        EXPECT_EQ(engine.PrepareStartupDiscovery(), static_cast<std::size_t>(listed));
        EXPECT_EQ(engine.link().channelCount, count) << listed;
    }
}

TEST_F(Discovery, FixedChannelCountLeavesAFifthPortUnused) {
    Listed({"A", "B", "C", "D"});
    engine.PrepareStartupDiscovery();
    Listed({"A", "B", "C", "D", "E"});
    // Searching again does not work out the channel count anew: it stays at the 4 set for the
    // first list, so E gets no channel and no request.
    engine.DiscoverUnits();
    EXPECT_FALSE(ports.openName[4].has_value());
    EXPECT_EQ(ports.writes.size(), 4U);
}

TEST_F(Discovery, TwoUnitsFoundOneForeign) {
    Listed({"A", "B", "C"});
    engine.PrepareStartupDiscovery();
    engine.RunPendingDiscovery();
    // The units need not seal their identity reply with a valid CRC: the
    // second unit's and the stranger's are broken, and judged at once.
    const auto unsealed = [](Bytes reply) {
        // Inverting the last byte after the packet is built guarantees that the CRC no longer
        // matches.
        reply.back() ^= 0xFF;
        return reply;
    };
    Reply(0, kt::IdentityReply("Korvel200QMT Unit V1.06, SN 1"));
    Reply(1, unsealed(kt::IdentityReply("Korvel200QMT Unit V1.06, SN 2")));
    Reply(2, unsealed(kt::IdentityReply("Stranger V1.06,")));
    EXPECT_EQ(ports.writes.size(), 3U) << "nothing is asked again";
    const auto& link = engine.link();
    EXPECT_EQ(link.devicesFound, 2);
    EXPECT_TRUE(link.channels[0].connected);
    EXPECT_TRUE(link.channels[1].connected);
    EXPECT_FALSE(link.channels[2].connected);
    // The panel follows the latest answer, here the stranger's, even though two units were found
    // before it.
    EXPECT_EQ(surface.infoPanel, "未找到设备！");
    const std::vector<std::string> tail(surface.lines.end() - 3, surface.lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "> 12:34:56 Channel 1: 找到设备：Korvel200QMT Unit V1.06, SN 1!",
                        "> 12:34:56 Channel 2: 找到设备：Korvel200QMT Unit V1.06, SN 2!",
                        "> 12:34:56 Channel 3: 未找到设备!",
                    }));
}

TEST_F(Discovery, NotAnIdentityReplyAndUndecodableFrames) {
    Listed({"A"});
    engine.PrepareStartupDiscovery();
    engine.RunPendingDiscovery();
    const std::size_t before = surface.lines.size();
    // In SLIP framing 0xDB must be followed by 0xDC or 0xDD, so 0xDB 0x01 cannot be decoded and
    // the frame yields no packet.
    engine.onBytesReceived(0, Bytes{0xC0, 1, 0xDB, 0x01, 0xC0}); // dropped silently
    EXPECT_EQ(surface.lines.size(), before);
    Bytes zeroLength = kt::IdentityReply("Korvel200QMT V1.06,");
    zeroLength[6] = 0;
    // Unsealed, and judged on its content at its first answer.
    const std::size_t asked = ports.writes.size();
    Reply(0, zeroLength);
    EXPECT_EQ(ports.writes.size(), asked);
    EXPECT_EQ(surface.lines.back(), "> 12:34:56 Channel 1: 未找到设备!");
    EXPECT_EQ(engine.link().devicesFound, 0);
}

TEST_F(Discovery, OlderFirmwareWithoutUpgraderStaysUnconnectedSilently) {
    Listed({"A"});
    engine.PrepareStartupDiscovery();
    engine.RunPendingDiscovery();
    // Has to happen before the reply arrives, because the unit's V1.06 is judged against this
    // V1.07 at that moment. Only the first five characters are overwritten.
    std::memcpy(operations::EngineTestAccess::Link(engine).firmwareFileVersion.data(), "V1.07", 5);
    const std::size_t before = surface.lines.size();
    Reply(0, kt::IdentityReply("Korvel200QMT Unit V1.06,"));
    EXPECT_FALSE(engine.link().channels[0].connected);
    EXPECT_EQ(surface.lines.size(), before);
}

TEST_F(Discovery, PortThatDoesNotOpenIsSkipped) {
    Listed({"A", "B"});
    ports.openable["A"] = false;
    engine.PrepareStartupDiscovery();
    engine.RunPendingDiscovery();
    EXPECT_FALSE(ports.isOpen(0));
    ASSERT_EQ(ports.writes.size(), 1U);
    // B keeps channel 1 and does not move up into the place of the port that failed to open.
    EXPECT_EQ(ports.writes[0].first, 1);
}

TEST_F(Discovery, HangupRemovesListEntries) {
    Listed({"A", "B", "C"});
    engine.PrepareStartupDiscovery();
    engine.RunPendingDiscovery();
    Reply(0, kt::IdentityReply("Korvel200QMT Unit V1.06,"));
    // Channel numbers stay fixed while the list shrinks. Once A is gone, C is second in the list
    // but still belongs to channel 2, so entries must be removed by port and not by position.
    engine.onHangup(0);
    EXPECT_FALSE(ports.isOpen(0));
    EXPECT_FALSE(engine.link().channels[0].connected);
    EXPECT_EQ(surface.portList, (std::vector<std::string>{"B", "C"}));
    engine.onHangup(2); // its own port goes, not whatever now sits third or second
    EXPECT_EQ(surface.portList, (std::vector<std::string>{"B"}));
    engine.onHangup(0); // already gone: the list stays
    EXPECT_EQ(surface.portList, (std::vector<std::string>{"B"}));
    engine.onHangup(1);
    EXPECT_TRUE(surface.portList.empty());
    // Losing the last port to a hangup shows a different text from starting with no ports at all.
    EXPECT_EQ(surface.portListText, "请连接设备......");
}

TEST_F(Discovery, ReceiveErrorDropsBufferedBytes) {
    Listed({"A"});
    engine.PrepareStartupDiscovery();
    engine.RunPendingDiscovery();
    // There is no closing 0xC0, so the frame is incomplete and its bytes wait in the buffer until
    // the error discards them.
    engine.onBytesReceived(0, Bytes{0xC0, 0xA3, 0xA5});
    // Set directly to stand for a running operation, which the receive error has to end as well.
    operations::EngineTestAccess::Channel(engine, 0).operation.busy = true;
    engine.onReceiveError(0);
    EXPECT_EQ(engine.link().channels[0].rxCount, 0);
    EXPECT_FALSE(engine.channel(0).operation.busy);
}

TEST_F(Discovery, EmptyPortListAndClosingAllPorts) {
    Listed({});
    engine.PrepareStartupDiscovery();
    EXPECT_EQ(surface.portListText, "无可用的串口");
    Listed({"A", "B"});
    engine.DiscoverUnits();
    // Index 7 lies beyond the four channels in use, so closing must go through all eight slots
    // rather than stop at channelCount.
    ports.openName[7] = "stray"; // closed whatever channelCount is
    engine.CloseAllPorts();
    for (int c = 0; c < 8; ++c)
        EXPECT_FALSE(ports.isOpen(c)) << c;
}

TEST_F(Discovery, OfflineStartReopensWithoutIdentifying) {
    Listed({"A", "B"});
    engine.PrepareStartupDiscovery();
    engine.RunPendingDiscovery();
    Reply(0, kt::IdentityReply("Korvel200QMT Unit V1.06,"));
    // Drops the identify requests recorded so far, so the count below covers only what the
    // off-line start sends.
    ports.writes.clear();
    engine.ReopenPortsForOffline();
    EXPECT_EQ(engine.link().devicesFound, 1) << "not changed by the off-line start";
    EXPECT_FALSE(engine.link().channels[0].connected);
    EXPECT_TRUE(ports.isOpen(1));
    // Only channel 0, which had a connected unit, is sent something. Channel 1 is merely opened
    // again and given its timeout.
    ASSERT_EQ(ports.writes.size(), 1U);
    const Bytes& w = ports.writes[0].second;
    EXPECT_EQ(ports.writes[0].first, 0);
    EXPECT_EQ(w[1], 0x8A);
    EXPECT_EQ(engine.link().channels[1].timeoutTicks, 300);
}
