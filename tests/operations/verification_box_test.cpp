/*
 * Tests how a verification difference reaches the operator. A data packet that differs from the
 * image does not ask at once: the receive call leaves the channel busy and waiting, and a later
 * engine tick opens the question box. One box is open at a time, and its answer ends the waiting
 * channel's operation as failed. Since a modal box runs a nested event loop, the tests also
 * deliver packets, ticks and hang-ups while it is open.
 */
#include <gtest/gtest.h>

#include <functional>

#include "link/packet_header.h"
#include "link/protocol.h"
#include "operations/commands/operation_commands.h"
#include "operations/engine/operation_codes.h"
#include "operations/engine/operator_texts.h"
#include "operations/session.h"
#include "operations/steps/operation_starters.h"
#include "support/engine_access.h"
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
        // The callback is taken out before it runs, so a question asked from inside it would not
        // start it again. It runs before the base class records the question, so the count seen
        // inside leaves out the box now open.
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
        // 8 KB is two blocks of 4096 bytes, so a channel whose first block is good still has
        // another to verify and stays busy.
        chip.flashSizeKB = 8;
        chip.flashStart = 0x08000000;
        // Comes after the chip's values are set; the NVM test, which changes them later, calls it
        // again before starting its step.
        session.FreezeJob();
        for (int c : {0, 1, 2}) {
            const std::string name = "P" + std::to_string(c);
            ports.openable[name] = true;
            ASSERT_TRUE(ports.open(c, name));
            operations::EngineTestAccess::Channel(engine, c).link.connected = true;
            StartVerify(session, c);
        }
    }
    void Data(int c, const kt::Bytes& data) {
        // Channels count from 0 here and from 1 in the texts, so Data(2, ...) is reported as "Chip
        // 3".
        engine.onBytesReceived(c, kt::Wire(kt::MakePacket(0x9B, data)));
    }
    // A block that differs from the (zero) image in `count` bytes from 0x10.
    static kt::Bytes Differing(std::size_t count = 1) {
        // `count` may be at most 4080, as the differences start at 0x10 in a block of 4096 bytes.
        kt::Bytes block(4096, 0);
        for (std::size_t i = 0; i < count; ++i)
            block[0x10 + i] = 0xA5;
        return block;
    }
    std::string LastLine() const { return engine.log().lines().back(); }
};

} // namespace

TEST_F(VerificationBox, OneBoxPerBlockNamesItsChannelAndCountsTheDifferencesOutsideTheReceivePath) {
    surface.nextAnswer = BoxButton::Yes;
    Data(2, Differing(300));
    EXPECT_TRUE(surface.questions.empty()) << "the box is not asked inside the receive call";
    EXPECT_TRUE(engine.channel(2).operation.busy);

    // The tick opens the box. Its address is the flash start plus the first difference, 0x08000000
    // + 0x10, and the other 299 differences appear just in the count.
    engine.tick();
    ASSERT_EQ(surface.questions.size(), 1u);
    EXPECT_EQ(surface.questions[0].text,
              "Chip 3: Buffer Address 0x08000010 = 0x00, Chip = 0xa5 "
              "(300 of the block's 4096 bytes differ); the chip fails verification.");
    EXPECT_EQ(surface.questions[0].buttons,
              (std::vector<BoxButton>{BoxButton::Yes, BoxButton::Abort}));
    EXPECT_EQ(LastLine(), "> 12:34:56 Channel 3: 数据校验错误！") << "Yes does not make it good";
    EXPECT_FALSE(engine.channel(2).operation.busy);
    EXPECT_TRUE(engine.channel(0).operation.busy) << "the other channels go on";
}

TEST_F(VerificationBox, BoxesComeOneAtATimeAndEachFailsOnlyItsOwnChannel) {
    // Both channels now wait for a box, and the tick below may open just one of them.
    Data(0, Differing());
    Data(2, Differing());
    std::size_t asked = 0;
    std::uint16_t movedTo = 0;
    surface.whileOpen = [&] {
        Data(1, kt::Bytes(4096, 0)); // a good channel moves on meanwhile
        movedTo = engine.channel(1).operation.blockIndex;
        // Ticks run inside the open box, so they could open the second box or time out a waiting
        // channel; the checks below exclude both.
        for (int i = 0; i < 3000; ++i)
            engine.tick(); // the nested event loop of the open box ticks on
        asked = surface.questions.size();
    };
    engine.tick();
    EXPECT_EQ(asked, 0u) << "no second box while one is open";
    EXPECT_EQ(movedTo, 4) << "channel 2 moved to its next block";
    ASSERT_EQ(surface.questions.size(), 1u);
    EXPECT_EQ(surface.questions[0].text.rfind("Chip 1:", 0), 0u);
    EXPECT_FALSE(engine.channel(0).operation.busy);
    EXPECT_TRUE(engine.channel(2).operation.busy) << "still waiting for its own answer";
    // Channels 1 and 3 are waiting for the operator and not for their units, so neither may time
    // out. Channel 2 is not checked: it waits for a block this test does not send.
    for (const auto& line : engine.log().lines()) {
        EXPECT_EQ(line.find("芯片 1 ：操作超时"), std::string::npos) << "held watchdog: " << line;
        EXPECT_EQ(line.find("芯片 3 ：操作超时"), std::string::npos) << "held watchdog: " << line;
    }

    // The second question had to be kept through the first box and comes up with the next tick.
    engine.tick();
    ASSERT_EQ(surface.questions.size(), 2u);
    EXPECT_EQ(surface.questions[1].text.rfind("Chip 3:", 0), 0u);
    EXPECT_EQ(LastLine(), "> 12:34:56 Channel 3: 数据校验错误！");
}

TEST_F(VerificationBox, AStepEndedBeforeItsBoxIsAnsweredIsLeftAlone) {
    Data(0, Differing());
    engine.onHangup(0); // unplugged before the box came up
    // Counted after the hang-up, so whatever that sent is included and the comparison shows that
    // the tick itself sends nothing.
    const std::size_t sent = ports.writes.size();
    engine.tick();
    EXPECT_TRUE(surface.questions.empty());
    for (const auto& line : engine.log().lines())
        EXPECT_EQ(line.find("数据校验错误！"), std::string::npos) << line;
    EXPECT_EQ(ports.writes.size(), sent);

    Data(2, Differing());
    // The answer arrives for an operation that has already ended. The disconnect line must stay
    // the last one, with no verification failure written after it.
    surface.whileOpen = [&] { engine.onHangup(2); }; // unplugged while the operator reads
    engine.tick();
    EXPECT_EQ(LastLine(),
              std::string("> 12:34:56 Channel 3: ") + std::string(kUnitDisconnectedLine));
    EXPECT_EQ(engine.gauge(2).colour, GaugeColour::Red);
}

TEST_F(VerificationBox, NvmDifferencesAreCountedInOneBox) {
    auto& chip = session.state().chip;
    chip.nvmSize = 512;
    chip.nvmStart = 0x1000;
    session.state().image.nvmImage.fill(0x11);
    session.FreezeJob();
    // SetUp left channel 0 in a flash verification, which has to end before another operation
    // starts there.
    engine.FinishOperation(0, false);
    StartNvmVerify(session, 0);
    kt::Bytes nvm(512, 0x11);
    // Two differences far apart give one box. It quotes the first, at 0x1000 + 7 = 0x1007, and
    // counts both.
    nvm[7] = 0x12;
    nvm[300] = 0x13;
    engine.onBytesReceived(0, kt::Wire(kt::MakePacket(0x9D, nvm)));
    engine.tick();
    ASSERT_EQ(surface.questions.size(), 1u);
    EXPECT_EQ(surface.questions[0].text,
              "Chip 1: OTP Buffer Address 0x00001007 = 0x11, Chip = 0x12 "
              "(2 of the NVM bytes differ); the chip fails verification.");
    EXPECT_EQ(LastLine(), "> 12:34:56 Channel 1: 数据校验错误！");
}
