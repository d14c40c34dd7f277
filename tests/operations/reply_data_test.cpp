/*
 * Drives single replies through the engine on channel 0 and checks what the operator then sees and
 * what the session keeps. Each test starts a step, hands its reply to the engine as a wire frame,
 * and reads back the written lines, the gauge colour and the channel's state. A data reply must
 * meet a started step, because replies are routed by the step and not by their command byte.
 * Differences found by a verification become a question only on the next tick, so those tests call
 * Ticks before they look at the surface.
 */
#include <gtest/gtest.h>

#include <functional>

#include "images/hex_view.h"
#include "images/image_checksums.h"
#include "images/image_messages.h"
#include "link/request_layout.h"
#include "operations/commands/operation_commands.h"
#include "operations/engine/operator_texts.h"
#include "operations/steps/operation_starters.h"
#include "reply_fixture.h"

using namespace korvel;
using namespace korvel::operations;
namespace kt = korvel::testing;

namespace {

// Adds a verification that fails at chosen bytes to the reply fixture. VerifyBlockWithDifferences
// leaves its baselines in lines and sent, so a test can tell what the differing block caused from
// what came before it.
class ReplyData : public kt::ReplyFixture {
protected:
    // Verification at the block holding image offset 0x1234 (blockIndex 4),
    // with the chip's bytes differing at the given offsets.
    void VerifyBlockWithDifferences(std::initializer_list<std::size_t> offsets) {
        FillImage();
        StartVerify(Frozen(), 0);
        // Block 0 has to match first: the verification goes through the flash in order and reaches
        // blockIndex 4 only after this reply.
        Data(0, ImageBlock(0));
        // blockIndex counts 1 KiB units, so index 4 starts at 4 * 1024 = 4096 and this block
        // covers 0x1000 to 0x1FFF. Offsets must lie in that range, since at - 4096 is an unsigned
        // index with no bounds check.
        kt::Bytes chip = ImageBlock(4);
        // Inverting a byte makes it differ whatever the image holds there, and lets Difference
        // work out the expected chip value from the image alone.
        for (std::size_t at : offsets)
            chip[at - 4096] = static_cast<std::uint8_t>(~chip[at - 4096]);
        // Both baselines are taken after block 0 is answered and just before the differing block,
        // so the start of the step and the request for this block are already counted.
        lines = Lines().size();
        sent = ports.writes.size();
        Data(0, chip);
    }
    // Builds the expected text from the image, so it is valid only after FillImage has run. At
    // 0x1234 the fill gives 0x1234 * 7 + 0x12 = 0x7F7E, stored as 0x7e. The inverted chip byte is
    // 0x81, and the text reads "0x00001234 = 0x7e, Chip = 0x81". Channel 0 is shown as chip 1.
    std::string Difference(std::size_t at) const {
        const std::uint8_t image = session.state().image.mainImage[at];
        char text[96];
        std::snprintf(text, sizeof text, "Chip 1: Buffer Address 0x%08x = 0x%02x, Chip = 0x%02x",
                      static_cast<unsigned>(at), image, static_cast<std::uint8_t>(~image));
        return text;
    }
    std::size_t lines = 0;
    std::size_t sent = 0;
};

// Reduces the recorded questions to their texts, so that one comparison checks both the wording
// and that exactly one question was asked.
std::vector<std::string> QuestionTexts(const kt::RecordingSurface& surface) {
    std::vector<std::string> out;
    for (const auto& q : surface.questions)
        out.push_back(q.text);
    return out;
}

} // namespace

TEST_F(ReplyData, AFlashDifferenceAsksOnceAndEndsWithTheVerificationErrorWhateverTheAnswer) {
    // Differences at 0x1234, 0x1236 and 0x123F, and one in the next row.
    for (const BoxButton answer : {BoxButton::Abort, BoxButton::Yes}) {
        SCOPED_TRACE(static_cast<int>(answer));
        // The answer is stored beforehand because the question is raised and answered inside the
        // tick.
        surface.nextAnswer = answer;
        // The surface outlives the loop pass, so the question of the previous answer has to go or
        // it would be counted again.
        surface.questions.clear();
        engine.FinishOperation(0, false);
        VerifyBlockWithDifferences({0x1234, 0x1236, 0x123F, 0x1240});
        EXPECT_TRUE(surface.questions.empty()) << "asked from the tick, not in the receive call";
        Ticks(1);

        // Only the lowest differing address is named, while the count covers the whole block.
        // 0x1240 lies in the next row of sixteen bytes and still counts, which makes 4.
        EXPECT_EQ(QuestionTexts(surface),
                  std::vector<std::string>{Difference(0x1234) +
                                           " (4 of the block's 4096 bytes differ); "
                                           "the chip fails verification."});
        // Either answer fails the chip, and the text says so.
        const std::vector<BoxButton> buttons{BoxButton::Yes, BoxButton::Abort};
        EXPECT_EQ(surface.questions.front().buttons, buttons);
        EXPECT_EQ(surface.questions.front().safeAnswer, BoxButton::Abort);
        // LinesSince compares everything written since the baseline, so this also proves that the
        // failure is logged once and that no second line follows the answer.
        EXPECT_EQ(LinesSince(lines), ChannelLines(0, {"数据校验错误！"}));
        EXPECT_EQ(ports.writes.size(), sent) << "no further block";
        EXPECT_TRUE(Idle(0));
        EXPECT_EQ(engine.gauge(0).colour, GaugeColour::Red);
        // Yes does not turn the failed chip into a good one: the count stays at 0 after both
        // answers.
        EXPECT_EQ(session.goodChips().onlineCount(), 0);
    }
}

TEST_F(ReplyData, TheDifferenceBoxShowsTheChipAddressFromFlashStart) {
    // The box adds flashStart to the image offset: 0x08000000 + 0x1234 = 0x08001234. The
    // comparison itself still works on offsets from 0.
    session.state().chip.flashStart = 0x08000000;
    surface.nextAnswer = BoxButton::Abort;
    VerifyBlockWithDifferences({0x1234});
    Ticks(1);
    ASSERT_EQ(surface.questions.size(), 1u);
    // The first 35 characters end just after the equals sign, so the check covers the address and
    // leaves out the byte values.
    EXPECT_EQ(surface.questions[0].text.substr(0, 35), "Chip 1: Buffer Address 0x08001234 =");
}

TEST_F(ReplyData, AnNvmDifferenceAsksOnceWithTheCountOfDifferingBytes) {
    ChooseChip(chips::ChipFamily::SC, 0);
    session.state().chip.nvmSize = 256;
    auto& nvm = session.state().image.nvmImage;
    // Each byte holds the low eight bits of its index, so offset 5 holds 0x05 and offset 200 holds
    // 0xC8. Both differ from the values put into the chip copy below.
    for (std::size_t i = 0; i < nvm.size(); ++i)
        nvm[i] = static_cast<std::uint8_t>(i);
    // The reply is as long as the whole NVM image, longer than nvmSize, so that a difference can
    // be placed beyond the compared range.
    kt::Bytes chip(nvm.begin(), nvm.end());
    chip[5] = 0xAA;
    chip[200] = 0xBB;
    chip[300] = 0xCC; // past nvmSize: not compared

    for (const BoxButton answer : {BoxButton::Abort, BoxButton::Yes}) {
        SCOPED_TRACE(static_cast<int>(answer));
        surface.nextAnswer = answer;
        surface.questions.clear();
        engine.FinishOperation(0, false);
        StartNvmVerify(Frozen(), 0);
        Data(0, chip);
        Ticks(1);
        // Three bytes were changed but the text counts 2, because offset 300 lies beyond the 256
        // bytes of nvmSize. The address shown is the first difference, offset 5.
        EXPECT_EQ(QuestionTexts(surface),
                  std::vector<std::string>{"Chip 1: OTP Buffer Address 0x00000005 = 0x05, Chip = "
                                           "0xaa (2 of the NVM bytes differ); the chip fails "
                                           "verification."});
        EXPECT_EQ(Lines().back(), ChannelLine(0, "数据校验错误！"));
        EXPECT_EQ(engine.gauge(0).colour, GaugeColour::Red);
    }

    // The third run puts back only the two compared bytes. Offset 300 still holds 0xCC, so passing
    // here shows again that bytes past nvmSize have no effect.
    surface.questions.clear();
    engine.FinishOperation(0, false);
    StartNvmVerify(Frozen(), 0);
    chip[5] = 5;
    chip[200] = 200;
    Data(0, chip);
    Ticks(1);
    EXPECT_TRUE(surface.questions.empty());
    EXPECT_EQ(Lines().back(), ChannelLine(0, kNvmVerifiedLine));
    // A total of exactly 1 also shows that the two failed runs above added nothing.
    EXPECT_EQ(session.goodChips().onlineCount(), 1) << "a manual verification counts";
}

TEST_F(ReplyData, TheChipIdentifierIsListedInLowerCaseEachByteFollowedByASpace) {
    RunReadChipId(session);
    Data(0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // The trailing space is part of the line, and 10 appears as 0a with its leading zero.
    EXPECT_EQ(Lines().back(), ChannelLine(0, "UID=01 02 03 04 05 06 07 08 09 0a 0b 0c "));
    EXPECT_TRUE(Idle(0));
    EXPECT_EQ(engine.gauge(0).colour, GaugeColour::Blue);
}

// Too few bytes, or a bare acknowledgement where data were due: the step
// fails, so a chip that was never verified or read cannot look good.
TEST_F(ReplyData, ADataStepWithoutItsDataReportsAPacketError) {
    using Start = std::function<void()>;
    // The starters are wrapped in closures so that the table can list one twice and each case
    // begins its own step. They capture by reference and run only inside this test.
    const Start chipId = [&] { RunReadChipId(session); };
    const Start verify = [&] { StartVerify(Frozen(), 0); };
    const Start flashRead = [&] { StartFlashRead(Frozen(), 0); };
    const Start nvmRead = [&] {
        SettingsForm form;
        RunReadNvmData(session, form);
    };
    const Start range = [&] {
        session.state().readAddress = {0x100, 16};
        RunReadMemoryRange(session);
    };
    // A size is set first so that this verification has NVM bytes to wait for. The value stays in
    // the session for the cases that follow.
    const Start nvmVerify = [&] {
        session.state().chip.nvmSize = 512;
        StartNvmVerify(Frozen(), 0);
    };
    struct Case {
        const char* name;
        Start start;
        kt::Bytes data; // empty: a bare acknowledgement 0x06
        const char* why;
    };
    // Both failures write the same line for the operator. Only the channel's endMessage tells a
    // short reply from one without data.
    const char* kShort = "数据包错误！";
    const char* kNone = "数据包错误！ (the unit sent no data)";
    // The short cases for the chip identifier and the verification stop one byte early, at 11 of
    // 12 and 4095 of 4096, so they test the exact limit.
    const Case cases[] = {
        {"chip id, short", chipId, kt::Bytes(11, 1), kShort},
        {"verify, short", verify, kt::Bytes(4095, 0), kShort},
        {"flash read, short", flashRead, kt::Bytes(100, 0), kShort},
        {"option words, short", nvmRead, kt::Bytes(13, 0), kShort},
        {"chip id, bare", chipId, {}, kNone},
        {"verify, bare", verify, {}, kNone},
        {"nvm verify, bare", nvmVerify, {}, kNone},
        {"flash read, bare", flashRead, {}, kNone},
        {"option words, bare", nvmRead, {}, kNone},
        {"memory range, bare", range, {}, kNone},
    };
    // Every case ends its step with an error, and the next one starts on the same channel after
    // FinishOperation.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        engine.FinishOperation(0, false);
        k.start();
        if (k.data.empty())
            Status(0, 0x06);
        else
            Data(0, k.data);
        EXPECT_EQ(Lines().back(), ChannelLine(0, "数据包错误！"));
        EXPECT_EQ(engine.gauge(0).colour, GaugeColour::Red);
        EXPECT_TRUE(Idle(0));
        EXPECT_EQ(engine.channel(0).operation.endMessage, k.why);
        EXPECT_TRUE(surface.questions.empty());
    }
}

TEST_F(ReplyData, AMemoryRangeIsListedSixteenBytesALine) {
    session.state().readAddress = {0x100, 1024};
    RunReadMemoryRange(session);
    kt::Bytes data(1024);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i);
    // Counted after the start, so that lines written by the starter itself are not taken for
    // listed data.
    const std::size_t lines = Lines().size();
    Data(0, data);

    const auto listed = LinesSince(lines);
    // 1024 bytes at sixteen a line give 64 lines, the last at 0x100 + 63 * 16 = 0x4f0. The check
    // stops the test on a mismatch, because front and back need a line to exist.
    ASSERT_EQ(listed.size(), 64u);
    EXPECT_EQ(listed.front(), "0x00000100 : 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ");
    EXPECT_EQ(listed.back(), "0x000004f0 : f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff ");
    EXPECT_TRUE(Idle(0));
    EXPECT_EQ(engine.gauge(0).colour, GaugeColour::Blue);
}

TEST_F(ReplyData, AShortMemoryRangeIsOneLineOfWhatCameAndAFailureIsReported) {
    session.state().readAddress = {0x2000, 4};
    RunReadMemoryRange(session);
    std::size_t lines = Lines().size();
    Data(0, {0xDE, 0xAD, 0xBE, 0xEF});
    EXPECT_EQ(LinesSince(lines), (std::vector<std::string>{"0x00002000 : de ad be ef "}));

    // No FinishOperation is needed in between: the first read ended by itself when its data came,
    // and the channel can start again.
    RunReadMemoryRange(session);
    lines = Lines().size();
    // A status code in place of the data ends the step with that code's own message, here that the
    // chip is read-protected, and not with the packet error of a bare 0x06.
    Status(0, 0x13);
    EXPECT_EQ(LinesSince(lines), ChannelLines(0, {"芯片已被读保护！"}));
    EXPECT_EQ(engine.gauge(0).colour, GaugeColour::Red);
}

TEST_F(ReplyData, OptionAndNvmDataAreShownByFamily) {
    kt::Bytes data(256);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i);
    // CPT data are shown in rows of sixteen bytes, addressed from the value passed to ChooseChip.
    // A length of 32 gives these two rows.
    const std::string row0 = " 0x08010000:00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ";
    const std::string row1 = " 0x08010010:10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f ";
    struct Case {
        chips::ChipFamily family;
        std::uint8_t optionDataLength;
        std::vector<std::string> lines; // empty texts stand for channel lines
    };
    // With a length of 8 the CPT case shows the prefix and no row. LKS and FG show two
    // little-endian words instead: bytes 8 and 9 give 0x0908, bytes 12 and 13 give 0x0d0c, and
    // bytes 10 and 11 are left out.
    const Case cases[] = {
        {chips::ChipFamily::CPT, 32, {ChannelLine(0, kReadOptionDataPrefix), row0, row1}},
        {chips::ChipFamily::CPT, 8, {ChannelLine(0, kReadOptionDataPrefix)}},
        {chips::ChipFamily::LKS, 0, {ChannelLine(0, "Read Option/NVM Data: 0x0908, 0x0d0c, ")}},
        {chips::ChipFamily::FG, 0, {ChannelLine(0, "Read Option/NVM Data: 0x0908, 0x0d0c, ")}},
    };
    SettingsForm form;
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.family));
        ChooseChip(k.family, 0x08010000);
        // Set after ChooseChip so that the length of the case is the one in force when the read
        // starts.
        session.state().chip.optionDataLength = k.optionDataLength;
        RunReadNvmData(session, form);
        const std::size_t lines = Lines().size();
        Data(0, data);
        EXPECT_EQ(LinesSince(lines), k.lines);
        EXPECT_TRUE(Idle(0));
        EXPECT_EQ(engine.gauge(0).colour, GaugeColour::Blue);
    }
}

TEST_F(ReplyData, ScNvmDataGoIntoTheNvmImageAndItsView) {
    ChooseChip(chips::ChipFamily::SC, 0);
    session.state().chip.nvmSize = 128;
    // 0xFF differs from the 0x5A of the reply, so a byte copied past nvmSize would show.
    session.state().image.nvmImage.fill(0xFF);
    SettingsForm form;
    RunReadNvmData(session, form);
    kt::Bytes data(4096, 0x5A);
    const std::size_t lines = Lines().size();
    Data(0, data);

    EXPECT_EQ(Lines()[lines], ChannelLine(0, kReadNvmDataPrefix));
    const auto& nvm = session.state().image.nvmImage;
    // Of the 4096 bytes received only the first 128 are stored. The view shows them in 128 / 16 =
    // 8 rows.
    EXPECT_TRUE(std::all_of(nvm.begin(), nvm.begin() + 128, [](auto b) { return b == 0x5A; }));
    EXPECT_TRUE(std::all_of(nvm.begin() + 128, nvm.end(), [](auto b) { return b == 0xFF; }));
    ASSERT_TRUE(surface.nvmView.has_value());
    ASSERT_TRUE(surface.nvmView->window.has_value());
    EXPECT_EQ(surface.nvmView->window->rowCount, 8u);
    EXPECT_TRUE(Idle(0));
}

TEST_F(ReplyData, AFlashReadFillsTheImageAndRedrawsTheView) {
    session.state().chip.flashStart = 0x08000000;
    session.state().chip.flashEnd = 0x08000000 + kFlashKB * 1024 - 1;
    SettingsForm form;
    RunReadChipMemory(session, form);
    // b counts KiB in steps of one 4 KiB block, and each reply is filled with its own b. A block
    // stored in the wrong place would therefore be found by its value.
    for (std::uint16_t b = 0; b < kFlashKB; b += 4)
        Data(0, kt::Bytes(4096, static_cast<std::uint8_t>(b)));

    const auto& image = session.state().image.mainImage;
    for (std::uint16_t b = 0; b < kFlashKB; b += 4) {
        // The first and the last byte of each block are enough to catch a block that is shifted or
        // cut short.
        EXPECT_EQ(image[std::size_t{b} * 1024], b);
        EXPECT_EQ(image[std::size_t{b} * 1024 + 4095], b);
    }
    EXPECT_EQ(image[kFlashKB * 1024], 0) << "nothing past the last block";
    // Kept in a local copy because find needs both iterators from the same vector.
    const std::vector<std::string> lines = Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), ChannelLine(0, kFlashReadSucceededLine)),
              lines.end());
    // What was read is the loaded image now: it can be saved or programmed.
    const images::MemoryImage& read = session.state().image;
    EXPECT_TRUE(read.imageLoaded);
    EXPECT_EQ(read.loadedStart, 0x08000000u);
    EXPECT_EQ(read.loadedEnd, 0x08000000u + kFlashKB * 1024 - 1);
    // The checksums take offsets into the image, from 0, whereas loadedStart and loadedEnd hold
    // chip addresses.
    const images::ImageChecksums sums = images::RangeChecksums(image, 0, kFlashKB * 1024 - 1);
    EXPECT_EQ(read.flashCrc, sums.crc);
    EXPECT_EQ(read.flashAcc, sums.acc);
    EXPECT_EQ(engine.statusPanel(0), images::FileChecksumPanelText(sums.acc));
    ASSERT_TRUE(surface.flashView.has_value());
    EXPECT_EQ(*surface.flashView,
              images::FlashViewWindow(0x08000000, 0x08000000 + kFlashKB * 1024 - 1, 0x08000000));
    EXPECT_TRUE(Idle(0));
}
