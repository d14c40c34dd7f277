#include <gtest/gtest.h>

#include "link/protocol.h"
#include "operations/engine/operator_texts.h"
#include "operations/engine/result_codes.h"
#include "operations/steps/operation_starters.h"
#include "reply_fixture.h"

using namespace korvel;
using namespace korvel::operations;
namespace kt = korvel::testing;

namespace {

class ExchangeRepeats : public kt::ReplyFixture {
protected:
    // The reply to a program block, damaged the way the line damages it.
    enum class Damage { ReplyCrc, UnitSaysCrc, BrokenEscape, CutByDelimiter };

    kt::Bytes Damaged(Damage damage) const {
        kt::Bytes packet = kt::MakePacket(kReplyCommand, {0x06, 0});
        switch (damage) {
        case Damage::ReplyCrc:
            packet[kt::Bytes::size_type{8}] ^= 0x04; // a bit of the status byte
            return kt::Wire(packet);
        case Damage::UnitSaysCrc:
            return kt::Wire(kt::MakePacket(kReplyCommand, {0x23, 0}));
        case Damage::BrokenEscape: {
            kt::Bytes wire = kt::Wire(packet);
            wire[3] = link::kEscape;
            wire[4] = 0x01; // no escape code
            return wire;
        }
        case Damage::CutByDelimiter: {
            // A byte turned delimiter: the receiver takes the rest of the
            // frame for noise and its closing delimiter for an opening one.
            kt::Bytes wire = kt::Wire(packet);
            wire[5] = link::kFrameDelimiter;
            return wire;
        }
        }
        return {};
    }
};

} // namespace

TEST_F(ExchangeRepeats, ADamagedExchangeGoesAgainTwiceThenItsCodeFailsTheChip) {
    struct Case {
        Damage damage;
        int times;
        std::uint8_t failure; // the code that fails the chip on the third
    };
    const std::vector<Case> cases = {
        {Damage::ReplyCrc, 1, 0x23},       {Damage::ReplyCrc, 2, 0x23},
        {Damage::ReplyCrc, 3, 0x23},       {Damage::UnitSaysCrc, 1, 0x23},
        {Damage::UnitSaysCrc, 2, 0x23},    {Damage::UnitSaysCrc, 3, 0x23},
        {Damage::BrokenEscape, 2, 0x2A},   {Damage::BrokenEscape, 3, 0x2A},
        {Damage::CutByDelimiter, 2, 0x2A}, {Damage::CutByDelimiter, 3, 0x2A},
    };
    FillImage();
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.damage) * 10 + k.times);
        ports.writes.clear();
        StartBlankCheck(Frozen(), 0, BlankCheckMode::Automatic);
        Status(0, 0x00); // blank: the first program block goes out
        ASSERT_EQ(ports.writes.size(), 2u);
        const kt::Bytes block0 = ports.writes.back().second;

        for (int i = 0; i < k.times; ++i)
            engine.onBytesReceived(0, Damaged(k.damage));

        const int repeats = std::min(k.times, kMaxExchangeRepeats);
        ASSERT_EQ(ports.writes.size(), 2u + static_cast<std::size_t>(repeats));
        for (int i = 0; i < repeats; ++i) {
            // The same bytes, behind one delimiter that puts the unit back in step.
            kt::Bytes expected = kt::Concat({{link::kFrameDelimiter}, block0});
            EXPECT_EQ(ports.writes[2 + static_cast<std::size_t>(i)].second, expected);
        }
        EXPECT_EQ(engine.channel(0).operation.exchangesRepeated,
                  static_cast<std::uint32_t>(repeats));
        if (k.times > kMaxExchangeRepeats) {
            EXPECT_TRUE(Idle(0));
            EXPECT_EQ(engine.gauge(0).colour, GaugeColour::Red);
            EXPECT_EQ(engine.channel(0).operation.endCode, k.failure);
            EXPECT_EQ(Lines().back(), ChannelLine(0, ResultMessage(k.failure)));
            continue;
        }
        // The repeat's reply is taken and the chain goes on to a good chip.
        Acknowledge(0, kFlashKB / 4);
        AnswerReadsWithImage(0);
        EXPECT_TRUE(Idle(0));
        EXPECT_EQ(engine.gauge(0).colour, GaugeColour::Blue);
        EXPECT_EQ(Lines().back(), ChannelLine(0, kFlashVerifiedLine));
        // Each exchange has repeats of its own: the next one starts from none.
        EXPECT_EQ(engine.channel(0).operation.exchangeRepeats, 0);
    }
}

TEST_F(ExchangeRepeats, SilenceIsNotRepeatedTheWatchdogEndsTheStep) {
    StartBlankCheck(Frozen(), 0, BlankCheckMode::Automatic);
    Status(0, 0x00);
    const std::size_t sent = ports.writes.size();
    Ticks(kDefaultWatchTicks + 1);
    EXPECT_EQ(ports.writes.size(), sent);
    EXPECT_TRUE(Idle(0));
    EXPECT_EQ(engine.gauge(0).colour, GaugeColour::Red);
    EXPECT_EQ(engine.channel(0).operation.exchangesRepeated, 0u);
}

TEST_F(ExchangeRepeats, ADamagedReplyForAChannelThatWaitsForNothingIsNotRepeated) {
    Status(0, 0x23);
    engine.onBytesReceived(0, Damaged(Damage::BrokenEscape));
    EXPECT_TRUE(ports.writes.empty());
}
