// The firmware file in the session: loaded at start-up, and the upgrade of
// an older unit that discovery finds, block by block over the wire.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "operation_fixture.h"
#include "operations/commands/startup.h"
#include "operations/session.h"
#include "support/firmware_files.h"
#include "support/packets.h"

using namespace korvel;
namespace kt = korvel::testing;
namespace fw = korvel::testing::firmware_files;
using kt::Bytes;
using operations::ChannelOutcome;

namespace {

class NoView : public operations::StartupView {
    void selectFirstSettingsPage() override {}
    void hideNvmTab() override {}
    void resetChipState(const chips::ChipStartupState&) override {}
    void applyGaugeLayout(const operations::GaugeLayout&) override {}
    void startDiscoveryTimer() override {}
};

struct Settled : operations::EngineObserver {
    std::vector<std::pair<int, ChannelOutcome>> outcomes;
    void channelSettled(int c, ChannelOutcome o) override { outcomes.emplace_back(c, o); }
};

class FirmwareSession : public kt::OperationFixture {
protected:
    NoView view;

    // The first showing with the firmware file read as `read` gives it.
    void StartUp(const operations::FileRead& read) {
        operations::StartupInputs in;
        in.fileExists = [](std::string_view) { return true; };
        in.readFile = [read](std::string_view name, std::size_t limit) {
            EXPECT_EQ(name, "KorvelQMT.FWR");
            EXPECT_EQ(limit, 65536u);
            return read;
        };
        operations::RunFirstShowing(session, view, in);
    }
    std::string Version() const {
        const auto& v = engine.link().firmwareFileVersion;
        return std::string(v.data(), strnlen(v.data(), v.size()));
    }
    bool HasLine(const std::string& line) const {
        const std::vector<std::string> lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

} // namespace

// A valid file is kept and its version makes older units upgradable; a file
// that cannot be used says why and leaves the units to connect as they are.
TEST_F(FirmwareSession, StartupLoadsTheFileOrSaysWhyNot) {
    Bytes damaged = fw::BuildFile({});
    ++damaged[damaged.size() - 4];
    struct Case {
        const char* name;
        operations::FileRead read;
        std::string line; // empty: none
    };
    const std::vector<Case> cases = {
        {"valid", {fw::BuildFile({}), ""}, ""},
        {"checksum off by one",
         {damaged, ""},
         "File of \"KorvelQMT.FWR\" not used: the checksum does not match the file"},
        {"unreadable",
         {{}, "Permission denied"},
         "File of \"KorvelQMT.FWR\" not used: it cannot be read: Permission denied; no unit "
         "will be upgraded."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        surface.lines.clear();
        StartUp(k.read);
        const bool valid = k.line.empty();
        EXPECT_EQ(session.upgrade().firmwareValid(), valid);
        EXPECT_EQ(Version(), valid ? "V1.07" : "");
        EXPECT_TRUE(surface.boxes.empty());
        const auto refused =
            std::find_if(surface.lines.begin(), surface.lines.end(), [](const std::string& l) {
                return l.find("KorvelQMT.FWR") != std::string::npos;
            });
        if (valid) {
            EXPECT_EQ(refused, surface.lines.end());
        } else {
            ASSERT_NE(refused, surface.lines.end());
            EXPECT_TRUE(refused->starts_with(GeneralLine(k.line))) << *refused;
            EXPECT_TRUE(refused->ends_with("; no unit will be upgraded.")) << *refused;
        }
    }
}

// Discovery finds a unit older than the file: its upgrade starts at once,
// its identity wait ends there, and every acknowledged block brings the
// next until the end request.
TEST_F(FirmwareSession, AnOlderUnitFoundIsUpgradedOverTheWire) {
    StartUp({fw::BuildFile({}), ""});
    Settled settled;
    const auto subscription = engine.Observe(settled);
    source.ports = {"P0", "P1"};
    ports.openable["P0"] = true;
    ports.openable["P1"] = true;
    engine.DiscoverUnits();
    ports.writes.clear();
    engine.onBytesReceived(0, kt::Wire(kt::IdentityReply("Korvel200QMT Unit V1.07, SN 1")));
    engine.onBytesReceived(1, kt::Wire(kt::IdentityReply("Korvel200QMT Unit V1.06, SN 2")));

    using P = std::pair<int, ChannelOutcome>;
    EXPECT_EQ(settled.outcomes,
              (std::vector<P>{{0, ChannelOutcome::Connected}, {1, ChannelOutcome::Connected}}));
    EXPECT_TRUE(session.upgrade().upgradeActive(1));
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].channel, 1);
    EXPECT_EQ(Sent()[0].header.command, 0xB7);

    for (int block = 0; block < 16; ++block)
        engine.onBytesReceived(1, kt::Wire(kt::MakePacket(0x77, {0x06, 0})));
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 17u);
    EXPECT_EQ(sent[15].header.parameter & 0xFF, 15 * 4);
    EXPECT_EQ(sent.back().header.command, 0xBD);
    EXPECT_FALSE(HasLine(GeneralLine("Firmware 2 Upgrade Completed!")));
    // The end request acknowledged, the unit restarts and is asked who it is.
    engine.onBytesReceived(1, kt::Wire(kt::MakePacket(0xBD, {0x06, 0})));
    ASSERT_EQ(Sent().size(), 18u);
    EXPECT_EQ(Sent().back().packet[0], link::kIdentifyBody[0]);
    engine.onBytesReceived(1, kt::Wire(kt::IdentityReply("Korvel200QMT Unit V1.07, SN 2")));
    EXPECT_TRUE(HasLine(GeneralLine("Firmware 2 Upgrade Completed!")));
    EXPECT_FALSE(session.upgrade().upgradeActive(1));
    EXPECT_TRUE(engine.channel(1).link.connected);
    EXPECT_EQ(engine.channel(1).operation.unit, "Korvel200QMT Unit V1.07, SN 2");

    // The identity wait does not come back to report the channel silent.
    Ticks(2000);
    EXPECT_EQ(settled.outcomes.size(), 3u);
}
