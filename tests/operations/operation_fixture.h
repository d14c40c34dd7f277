#pragma once
// A session with a chosen chip over recording fakes, and the requests it
// wrote decoded from the wire.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/channel_state.h"
#include "link/frame_codec.h"
#include "link/packet_header.h"
#include "operations/session.h"
#include "support/engine_access.h"
#include "support/fakes.h"

namespace korvel::testing {

struct SentRequest {
    int channel = -1;
    link::PacketHeader header;
    std::vector<std::uint8_t> packet;
};

class OperationFixture : public ::testing::Test {
protected:
    FakePorts ports;
    FakePortSource source;
    RecordingSurface surface;
    FixedClock clock;
    operations::Session session{ports, source, surface, clock};
    operations::Engine& engine = session.engine();

    static constexpr std::uint16_t kFlashKB = 64;
    static constexpr std::uint8_t kFamilyCode = 7;
    static constexpr std::uint8_t kModelIndex = 9;

    void SetUp() override { ChooseChip(chips::ChipFamily::LKS, 0); }

    // The session with the loaded state frozen into the job, as a command
    // does before it starts channels: for tests that call a starter directly.
    operations::Session& Frozen() {
        session.FreezeJob();
        return session;
    }

    void ChooseChip(chips::ChipFamily family, std::uint32_t nvmStart) {
        auto& chip = session.state().chip;
        chip.chipSelected = true;
        chip.family = family;
        chip.familyCode = kFamilyCode;
        chip.modelIndex = kModelIndex;
        chip.flashSizeKB = kFlashKB;
        chip.nvmStart = nvmStart;
        session.settings().programmerModelCode = link::kProgrammerModelCode;
    }

    // A port that takes writes; `connected` as an accepted identity leaves it.
    void OpenPort(int c, bool connected = true) {
        const std::string name = "P" + std::to_string(c);
        ports.openable[name] = true;
        ASSERT_TRUE(ports.open(c, name));
        operations::EngineTestAccess::Channel(engine, c).link.connected = connected;
    }

    std::vector<SentRequest> Sent() const {
        std::vector<SentRequest> out;
        for (const auto& [c, wire] : ports.writes) {
            // The identify request has no header to decode: its body stands for it.
            if (std::equal(wire.begin(), wire.end(), link::kIdentifyWire.begin(),
                           link::kIdentifyWire.end())) {
                const std::vector<std::uint8_t> body(link::kIdentifyBody.begin(),
                                                     link::kIdentifyBody.end());
                out.push_back({c, {}, body});
                continue;
            }
            std::vector<std::uint8_t> source = wire;
            std::size_t count = source.size();
            std::vector<std::uint8_t> packet(link::kChannelPacketBufferSize);
            std::size_t decoded = 0;
            EXPECT_EQ(link::DecodeFrame(source, count, packet, decoded), 0);
            packet.resize(decoded);
            out.push_back({c, link::ReadPacketHeader(packet), packet});
        }
        return out;
    }

    void Ticks(int n) {
        for (int i = 0; i < n; ++i)
            engine.tick();
    }

    std::string ChannelLine(int c, std::string_view text) const {
        return "> " + clock.time + " Channel " + std::to_string(c + 1) + ": " + std::string(text);
    }
    std::string GeneralLine(std::string_view text) const {
        return "> " + clock.time + " " + std::string(text);
    }
    std::vector<std::string> Lines() const { return session.engine().log().lines(); }
};

} // namespace korvel::testing
