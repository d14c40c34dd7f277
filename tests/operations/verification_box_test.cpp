#include <gtest/gtest.h>

#include <functional>

#include "link/packet_header.h"
#include "link/protocol.h"
#include "operations/operation_codes.h"
#include "operations/operation_commands.h"
#include "operations/operation_starters.h"
#include "operations/operator_texts.h"
#include "operations/session.h"
#include "support/fakes.h"
#include "support/packets.h"

using namespace korvel;
using namespace korvel::operations;
namespace kt = korvel::testing;

namespace {

// Runs `whileOpen` once, while the first question box is open, as the event
// loop under a modal box delivers port events and timer ticks.
class BoxSurface : public kt::RecordingSurface {
public:
    std::function<void()> whileOpen;
    BoxButton question(const std::string& text, std::span<const BoxButton> buttons,
                       BoxButton safeAnswer) override {
        if (auto f = std::exchange(whileOpen, nullptr)) f();
        return RecordingSurface::question(text, buttons, safeAnswer);
    }
};

class VerificationBox : public ::testing::Test {
protected:
    kt::FakePorts ports;
    kt::FakePortSource source;
    BoxSurface surface;
    kt::FixedClock clock;
    Session session{ports, source, surface, clock};
    Engine& engine = session.engine();

    void SetUp() override {
        auto& chip = session.state().chip;
        chip.chipSelected = true;
        chip.flashSizeKB = 8;
        for (int c : {0, 1}) {
            const std::string name = "P" + std::to_string(c);
            ports.openable[name] = true;
            ASSERT_TRUE(ports.open(c, name));
            engine.channel(c).link.connected = true;
            StartVerify(session, c);
        }
    }
    void Data(int c, const kt::Bytes& data) {
        engine.onBytesReceived(c, kt::Wire(kt::MakePacket(0x9B, data)));
    }
    // A block that differs from the (zero) image in its first byte.
    static kt::Bytes Differing() {
        kt::Bytes block(4096, 0);
        block[0] = 1;
        return block;
    }
};

} // namespace

TEST_F(VerificationBox, WhileTheBoxIsOpenTheChannelNeitherTimesOutNorTakesAnotherReply) {
    surface.nextAnswer = BoxButton::Abort;
    surface.whileOpen = [&] {
        Data(1, kt::Bytes(4096, 0)); // another channel goes on
        Data(0, Differing());        // a stray duplicate for the channel under question
        for (int i = 0; i < 3000; ++i)
            engine.tick();
    };
    Data(0, Differing());

    EXPECT_EQ(surface.questions.size(), 1u) << "the duplicate was not compared again";
    EXPECT_EQ(engine.log().lines().back(), "> 12:34:56 Channel 1: 数据校验错误！");
    for (const auto& line : engine.log().lines())
        EXPECT_EQ(line.find("芯片 1 ：操作超时！"), std::string::npos) << line;
    EXPECT_EQ(engine.channel(1).operation.blockIndex, 4) << "channel 2 moved to its next block";
}

TEST_F(VerificationBox, UnderTheBoxAChannelZeroCommandIsRefusedAndTheVerdictStands) {
    surface.nextAnswer = BoxButton::Abort;
    std::size_t sent = 0;
    surface.whileOpen = [&] {
        EXPECT_EQ(RunReadChipId(session).started, 0);
        sent = ports.writes.size();
    };
    Data(0, Differing());

    EXPECT_EQ(ports.writes.size(), sent);
    EXPECT_EQ(engine.log().lines().back(), "> 12:34:56 Channel 1: 数据校验错误！");
    EXPECT_EQ(engine.channel(0).operation.currentOperation, link::kOperationIdle);
}

TEST_F(VerificationBox, AStepEndedUnderTheBoxIsLeftAlone) {
    surface.nextAnswer = BoxButton::Abort;
    std::size_t sent = 0;
    surface.whileOpen = [&] {
        engine.onHangup(0); // the unit was unplugged while the operator read
        sent = ports.writes.size();
    };
    Data(0, Differing());

    for (const auto& line : engine.log().lines())
        EXPECT_EQ(line.find("数据校验错误！"), std::string::npos) << line;
    EXPECT_EQ(ports.writes.size(), sent);
    EXPECT_EQ(engine.log().lines().back(),
              std::string("> 12:34:56 Channel 1: ") + std::string(kUnitDisconnectedLine));
    EXPECT_EQ(engine.gauge(0).colour, GaugeColour::Red);
}

TEST_F(VerificationBox, AReceiveErrorUnderTheBoxStillEndsTheStepWithTheVerdict) {
    surface.nextAnswer = BoxButton::Yes;
    surface.whileOpen = [&] { engine.onReceiveError(0); };
    Data(0, Differing());
    EXPECT_EQ(engine.log().lines().back(), "> 12:34:56 Channel 1: 数据校验错误！");
    EXPECT_EQ(engine.channel(0).operation.currentOperation, link::kOperationIdle);
}
