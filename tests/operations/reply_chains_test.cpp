/*
 * Plays the unit's side of an operation: a step is started, replies are fed in, and the lines,
 * requests, gauge, end state and good-chip count that follow are checked. A starter sends the
 * first request, and each reply then either sends the next block, starts the following step or
 * ends the operation. The starter has to run before the reply, since a channel that waits for
 * nothing drops it. Lines and written requests pile up during a test, so the tests note their
 * sizes at a chosen moment and compare only what came later. Where that mark stands decides
 * whether the starter's own line and request are counted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "link/protocol.h"
#include "link/request_layout.h"
#include "operations/engine/operator_texts.h"
#include "operations/steps/good_chips.h"
#include "operations/steps/operation_starters.h"
#include "reply_fixture.h"
#include "support/engine_access.h"

using namespace korvel;
using namespace korvel::operations;
namespace kt = korvel::testing;

namespace {

class ReplyChains : public kt::ReplyFixture {};

using Request = std::pair<std::uint8_t, std::uint16_t>;

} // namespace

// A reply no step waits for is dropped. An idle channel stays as it is; one
// left busy without a step ends as failed where every observer hears it
// (the batch, the command line's wait, the ledger), not silently.
TEST_F(ReplyChains, AReplyForAChannelThatWaitsForNothingIsDropped) {
    // Keeps channel and outcome of each end, so a second end or one on the wrong channel would
    // show as well.
    struct Finished : operations::EngineObserver {
        std::vector<std::pair<int, bool>> ends;
        void operationFinished(int c, bool failed) override { ends.emplace_back(c, failed); }
    } finished;
    // Declared after the observer and therefore destroyed before it, so the subscription does not
    // outlast the object it points the engine to.
    const auto subscription = engine.Observe(finished);
    const GaugeState gauge = engine.gauge(0);
    const std::size_t lines = Lines().size();
    Status(0, 0x06);
    EXPECT_TRUE(finished.ends.empty());
    EXPECT_EQ(Lines().size(), lines);
    EXPECT_EQ(engine.gauge(0), gauge);

    // The handle reaches the live channel and is no snapshot: the flag set here is expected to
    // read false after the reply, through the same handle.
    auto ch = operations::EngineTestAccess::Channel(engine, 0);
    ch.operation.busy = true;
    // Busy with no current step is the state under test; it is set by hand here because the
    // starters always name a step.
    ch.operation.currentOperation = link::kOperationIdle;
    Status(0, 0x06);
    EXPECT_FALSE(ch.operation.busy);
    EXPECT_EQ(finished.ends, (std::vector<std::pair<int, bool>>{{0, true}}));
    EXPECT_EQ(ch.operation.endMessage, operations::kUnexpectedReplyLine);
    // Covers both replies: neither the dropped one nor the one that ended the operation may send
    // anything to the unit.
    EXPECT_TRUE(ports.writes.empty());
}

TEST_F(ReplyChains, ABlankChipRunsTheWholeAutomaticSequenceToOneGoodChip) {
    FillImage();
    StartBlankCheck(Frozen(), 0, BlankCheckMode::Automatic);
    // Taken after the start, so the starter's own line is left out below. The requests are counted
    // from 0 instead and do include the blank check.
    const std::size_t lines = Lines().size();

    Status(0, 0x00);
    // Blocks are 4 KB and numbered by their KB offset, so there are kFlashKB / 4 acknowledgements
    // and the requests below run 0, 4, 8 and so on.
    Acknowledge(0, kFlashKB / 4); // every program block
    AnswerReadsWithImage(0);

    std::vector<Request> expected;
    expected.push_back({link::kCmdChipFunction, link::kSubBlankCheck});
    for (std::uint16_t b = 0; b < kFlashKB; b += 4)
        expected.push_back({link::kCmdProgramFlash, b});
    for (std::uint16_t b = 0; b < kFlashKB; b += 4)
        expected.push_back({link::kCmdReadFlash, b});
    EXPECT_EQ(RequestsSince(0), expected);
    EXPECT_EQ(LinesSince(lines), ChannelLines(0, {kChipBlankLine, kStartChipProgramLine,
                                                  kStartVerifyLine, kFlashVerifiedLine}));
    EXPECT_EQ(session.goodChips().onlineCount(), 1);
    // The panel text reads "online counter: 1" and has to follow the count checked just above.
    EXPECT_EQ(surface.panels[3], "联机计数器：1");
    EXPECT_TRUE(Idle(0));
    EXPECT_EQ(engine.gauge(0).colour, GaugeColour::Blue);
    EXPECT_EQ(engine.gauge(0).position, engine.gauge(0).maximum);
}

// One step of the chains through the real dispatch: the step is started by
// its starter (at its last block where it has blocks), the reply arrives, and
// the lines, the next request and the end are checked.
TEST_F(ReplyChains, EachStepGoesWhereTheChainsSay) {
    using Start = std::function<void(Session&, int)>;
    struct Case {
        const char* name;
        Start start;
        bool autoSequence;
        bool includeNvm;
        bool writeOptionsLast;
        std::uint8_t reply; // a status; 0xFF: the image block as data
        std::vector<std::string_view> lines;
        std::vector<Request> next; // requests sent by the reply
        // Goes together with next: in every row the channel stays busy exactly when the reply
        // sends a further request.
        bool busyAfter;
        // Red appears only where the reply ends the operation as a failure; a chain that goes on
        // is blue, even after "not blank".
        GaugeColour colour;
        // A chip counts as good once, at the last step of its chain. A matching verify counts it,
        // unless an NVM verify or, in an automatic sequence, an option write still follows; then
        // the verify row expects 0 and the automatic option write expects 1. An option write
        // started on its own counts nothing.
        int goodChips;
    };
    // These three starters take a further argument, so they are wrapped to fit Start; the others
    // go into the table as they are.
    const Start blank = [](Session& s, int c) { StartBlankCheck(s, c, BlankCheckMode::Single); };
    const Start erase = [](Session& s, int c) { StartErase(s, c, kEraseChipLine); };
    const Start program = [](Session& s, int c) { StartProgram(s, c, kStartProgramLine); };
    const Request eraseRequest{link::kCmdChipFunction, link::kSubErase};
    const Request programRequest{link::kCmdProgramFlash, 0};
    const Request verifyRequest{link::kCmdReadFlash, 0};
    const Request nvmProgramRequest{link::kCmdProgramNvm, 0};
    const Request nvmVerifyRequest{link::kCmdReadNvm, 0};
    const Request optionRequest{link::kCmdChipFunction, link::kSubWriteOptions};
    const auto B = GaugeColour::Blue;
    const auto R = GaugeColour::Red;
    // Most replies appear with and without the automatic sequence, because that flag picks the
    // continuation. Status 0x15 to a blank check, for example, ends a single check red with one
    // line, while in a sequence it adds the erase line, sends the erase request and stays busy.
    // The NVM setting is different: after the last program block it leads on to NVM programming
    // even in a single run.
    const Case cases[] = {
        // blank check
        {"blank, single", blank, false, false, false, 0x06, {kChipBlankLine}, {}, false, B, 0},
        {"blank, auto",
         blank,
         true,
         false,
         false,
         0x00,
         {kChipBlankLine, kStartChipProgramLine},
         {programRequest},
         true,
         B,
         0},
        {"not blank, single",
         blank,
         false,
         false,
         false,
         0x15,
         {kChipNotBlankLine},
         {},
         false,
         R,
         0},
        {"not blank, auto",
         blank,
         true,
         false,
         false,
         0x15,
         {kChipNotBlankLine, kChipEraseLine},
         {eraseRequest},
         true,
         B,
         0},
        {"read protected, single",
         blank,
         false,
         false,
         false,
         0x13,
         {"芯片已被读保护！"},
         {},
         false,
         R,
         0},
        {"write protected, auto",
         blank,
         true,
         false,
         false,
         0x10,
         {kProtectedEraseLine},
         {eraseRequest},
         true,
         B,
         0},
        {"maybe protected, auto",
         blank,
         true,
         false,
         false,
         0x5A,
         {kProtectedEraseLine},
         {eraseRequest},
         true,
         B,
         0},
        {"blank check error, auto",
         blank,
         true,
         false,
         false,
         0x0B,
         {"芯片没有响应！"},
         {},
         false,
         R,
         0},
        // erase
        {"erase, single", erase, false, false, false, 0x06, {kEraseSucceededLine}, {}, false, B, 0},
        {"erase, auto",
         erase,
         true,
         false,
         false,
         0x06,
         {kEraseSucceededLine, kStartChipProgramLine},
         {programRequest},
         true,
         B,
         0},
        {"erase fails, auto", erase, true, false, false, 0x45, {"命令执行错误！"}, {}, false, R, 0},
        // program, last block
        {"program, single",
         program,
         false,
         false,
         false,
         0x06,
         {kProgramSucceededLine},
         {},
         false,
         B,
         0},
        {"program, single, NVM",
         program,
         false,
         true,
         false,
         0x06,
         {kWriteNvmDataLine},
         {nvmProgramRequest},
         true,
         B,
         0},
        {"program, auto",
         program,
         true,
         false,
         false,
         0x06,
         {kStartVerifyLine},
         {verifyRequest},
         true,
         B,
         0},
        {"program fails, auto",
         program,
         true,
         false,
         false,
         0x04,
         {"芯片未擦除！"},
         {},
         false,
         R,
         0},
        {"NVM program, single",
         StartNvmProgram,
         false,
         true,
         false,
         0x06,
         {kProgramSucceededLine},
         {},
         false,
         B,
         0},
        {"NVM program, auto",
         StartNvmProgram,
         true,
         true,
         false,
         0x06,
         {kStartVerifyLine},
         {verifyRequest},
         true,
         B,
         0},
        // verify, last block matching
        {"verify, single",
         StartVerify,
         false,
         false,
         false,
         0xFF,
         {kFlashVerifiedLine},
         {},
         false,
         B,
         1},
        {"verify, auto, options last",
         StartVerify,
         true,
         false,
         true,
         0xFF,
         {kFlashVerifiedLine, kWriteOptionDataLine},
         {optionRequest},
         true,
         B,
         0},
        {"verify, single, options last",
         StartVerify,
         false,
         false,
         true,
         0xFF,
         {kFlashVerifiedLine},
         {},
         false,
         B,
         1},
        {"verify, NVM",
         StartVerify,
         true,
         true,
         true,
         0xFF,
         {kFlashVerifiedLine, kStartNvmVerifyLine},
         {nvmVerifyRequest},
         true,
         B,
         0},
        {"verify gets a bare acknowledgement: nothing was compared",
         StartVerify,
         true,
         false,
         false,
         0x06,
         {"数据包错误！"},
         {},
         false,
         R,
         0},
        {"verify gets a failure",
         StartVerify,
         true,
         false,
         false,
         0x13,
         {"芯片已被读保护！"},
         {},
         false,
         R,
         0},
        // option write
        {"option write, single",
         StartOptionWrite,
         false,
         false,
         true,
         0x06,
         {kOptionDataWrittenLine},
         {},
         false,
         B,
         0},
        {"option write, auto",
         StartOptionWrite,
         true,
         false,
         true,
         0x06,
         {kOptionDataWrittenLine},
         {},
         false,
         B,
         1},
        {"option write fails",
         StartOptionWrite,
         true,
         false,
         true,
         0x4F,
         {"写Option Byte出错！"},
         {},
         false,
         R,
         0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FillImage();
        session.settings().includeNvm = k.includeNvm;
        session.settings().writeOptionsLast = k.writeOptionsLast;
        // Many rows end with the next step already running; this clears it, so the next row starts
        // from an idle channel.
        engine.FinishOperation(0, false);
        k.start(Frozen(), 0);
        auto ch = operations::EngineTestAccess::Channel(engine, 0);
        // Set after the start so that the row's flag is the one the reply meets; the blank check,
        // for one, is always started as Single.
        ch.operation.autoSequence = k.autoSequence;
        // Jumps to the last block, so one reply completes the step: with a block count of 64 the
        // index becomes 60. Steps of 4 or fewer keep the index their starter gave them.
        if (ch.operation.blockCount > 4)
            ch.operation.blockIndex = static_cast<std::uint16_t>(ch.operation.blockCount - 4);
        // The good-chip count runs on over the rows, so only the difference tells what this reply
        // added.
        const int goodBefore = session.goodChips().onlineCount();
        // Both marks come after the start, so the starter's line and first request do not count as
        // effects of the reply.
        const std::size_t lines = Lines().size();
        const std::size_t sent = ports.writes.size();

        // The block is taken at the index just set; data from another offset would not match the
        // image and the verify would fail.
        if (k.reply == 0xFF)
            Data(0, ImageBlock(ch.operation.blockIndex));
        else
            Status(0, k.reply);

        std::vector<std::string> expectedLines;
        for (auto text : k.lines)
            expectedLines.push_back(ChannelLine(0, text));
        // The whole list is compared, so a line too many or in the wrong order fails as well as a
        // missing one.
        EXPECT_EQ(LinesSince(lines), expectedLines);
        EXPECT_EQ(RequestsSince(sent), k.next);
        EXPECT_EQ(ch.operation.busy, k.busyAfter);
        EXPECT_EQ(engine.gauge(0).colour, k.colour);
        EXPECT_EQ(session.goodChips().onlineCount() - goodBefore, k.goodChips);
        if (k.busyAfter) {
            EXPECT_EQ(ch.operation.autoSequence, k.autoSequence) << "the sequence goes on";
        }
    }
}

TEST_F(ReplyChains, BlockStepsSendTheNextBlockWithoutReArmingAndFinishAfterTheLast) {
    struct Case {
        const char* name;
        std::function<void(Session&, int)> start;
        std::uint8_t command;
        // True for the steps that read from the chip and are answered with image bytes; the
        // writing steps get a status.
        bool data;
    };
    const Case cases[] = {
        {"program", [](Session& s, int c) { StartProgram(s, c, kStartProgramLine); },
         link::kCmdProgramFlash, false},
        {"flash download", StartFlashDownload, link::kCmdStoreFlash, false},
        {"verify", StartVerify, link::kCmdReadFlash, true},
        {"flash read", StartFlashRead, link::kCmdReadFlash, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FillImage();
        session.settings().includeNvm = false;
        engine.FinishOperation(0, false);
        k.start(Frozen(), 0);
        auto ch = operations::EngineTestAccess::Channel(engine, 0);
        // Block 0 has already been requested by the starter and lies before this mark.
        const std::size_t sent = ports.writes.size();

        // Each round answers block b - 4 and expects the request for b: the first reply is for
        // block 0 and brings the request for block 4, with the bar at 5.
        for (std::uint16_t b = 4; b < kFlashKB; b += 4) {
            k.data ? Data(0, ImageBlock(static_cast<std::uint16_t>(b - 4))) : Status(0, 0x06);
            // Looks at the newest write only; the count after the loop makes sure that no reply
            // sent more than one.
            ASSERT_EQ(RequestsSince(ports.writes.size() - 1),
                      (std::vector<Request>{{k.command, b}}));
            EXPECT_EQ(ch.operation.blockIndex, b);
            EXPECT_EQ(engine.gauge(0).position, b + 1);
            EXPECT_EQ(ch.link.timeoutTicks, link::kTicksOnReceive) << "not re-armed";
            EXPECT_TRUE(ch.operation.busy);
        }
        // One request fewer than there are blocks, because the starter sent the first.
        EXPECT_EQ(ports.writes.size() - sent, kFlashKB / 4 - 1u);
        // The answer to the last block has no successor, so it must end the step and not ask for a
        // block past the image.
        k.data ? Data(0, ImageBlock(kFlashKB - 4)) : Status(0, 0x06);
        EXPECT_FALSE(ch.operation.busy);
        EXPECT_EQ(engine.gauge(0).colour, GaugeColour::Blue);
    }
}

TEST_F(ReplyChains, ADownloadEndsWithOneSuccessLineAndOneFinishAndRestart) {
    for (const bool nvm : {false, true}) {
        SCOPED_TRACE(nvm);
        session.settings().includeNvm = nvm;
        engine.FinishOperation(0, false);
        // Marked before the start this time, because the header request sent by the starter is
        // part of the sequence checked.
        const std::size_t sent = ports.writes.size();
        const std::size_t lines = Lines().size();
        StartDownload(Frozen(), 0);

        Status(0, 0x06);              // setup block
        Acknowledge(0, kFlashKB / 4); // flash blocks
        if (nvm) Acknowledge(0, 1);   // the one NVM block

        std::vector<Request> requests = RequestsSince(sent);
        // Has to stop the test when nothing was sent, since front() and back() on an empty vector
        // are undefined.
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front().first, link::kCmdDownloadHeader);
        EXPECT_EQ(requests.back().first, link::kCmdFinishRestart);
        // Being last is not enough: a finish-and-restart sent early, say between flash and NVM,
        // would only show in the count.
        EXPECT_EQ(
            std::count_if(requests.begin(), requests.end(),
                          [](const Request& r) { return r.first == link::kCmdFinishRestart; }),
            1);
        EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                                [](const Request& r) { return r.first == link::kCmdStoreFlash; }),
                  kFlashKB / 4);
        EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                                [](const Request& r) { return r.first == link::kCmdStoreNvm; }),
                  nvm ? 1 : 0);
        const auto written = LinesSince(lines);
        EXPECT_EQ(
            std::count(written.begin(), written.end(), ChannelLine(0, kDownloadSucceededLine)), 1);
        EXPECT_EQ(written.back(), ChannelLine(0, kDownloadSucceededLine));
        // The channel is idle as soon as the finish-and-restart is sent; it does not wait for the
        // answer.
        EXPECT_TRUE(Idle(0));
        EXPECT_EQ(engine.gauge(0).colour, GaugeColour::Blue);

        // The unit's reply to the finish-and-restart finds the channel idle.
        const std::size_t before = ports.writes.size();
        Status(0, 0x06);
        EXPECT_EQ(ports.writes.size(), before);
    }
}

TEST_F(ReplyChains, AFailedDownloadBlockEndsTheChainWithItsMessage) {
    StartDownload(Frozen(), 0);
    Status(0, 0x06);
    // Taken when the first flash block is already out, so only its repeats are added.
    const std::size_t sent = ports.writes.size() + kMaxExchangeRepeats; // the block again, twice
    // Runs once more than the repeats allowed: with two repeats, the first two failures each send
    // the block again and the third ends the chain.
    for (int i = 0; i <= kMaxExchangeRepeats; ++i)
        Status(0, 0x23);
    EXPECT_EQ(Lines().back(), ChannelLine(0, "数据包校验错误！"));
    EXPECT_EQ(ports.writes.size(), sent) << "no finish-and-restart after a failure";
    EXPECT_TRUE(Idle(0));
    EXPECT_EQ(engine.gauge(0).colour, GaugeColour::Red);
}

TEST_F(ReplyChains, OtherChannelsGoOnWhenOneFails) {
    OpenPort(1);
    // Both channels are under way before either reply arrives, so state shared between them by
    // mistake would show when channel 0 fails.
    StartBlankCheck(Frozen(), 0, BlankCheckMode::Automatic);
    StartBlankCheck(Frozen(), 1, BlankCheckMode::Automatic);
    Status(0, 0x0B);
    Status(1, 0x06);
    EXPECT_TRUE(Idle(0));
    EXPECT_EQ(engine.channel(1).operation.currentOperation, CodeValue(OperationCode::ProgramFlash));
}

// "Record chip UID": the good sequence ends by reading the chip's ID, which
// the channel keeps for the record; a chip whose ID cannot be read fails.
TEST_F(ReplyChains, WithRecordChipUidAGoodSequenceEndsByReadingTheChipsUid) {
    FillImage();
    session.settings().readChipUid = true;
    // Only the first 12 bytes make up the ID; the 0xEE filler would appear in the text if more
    // were taken.
    kt::Bytes uidReply(208, 0xEE);
    // Gives twelve different bytes, 4B, 5C, 6D and so on. The last is 0x4B + 11 * 0x11 = 0x106,
    // which the cast cuts to 06, as at the end of the expected text.
    for (std::uint8_t i = 0; i < 12; ++i)
        uidReply[i] = static_cast<std::uint8_t>(0x4B + i * 0x11);
    enum class Answer { Uid, FailureCode, ShortData };
    struct Case {
        Answer answer;
        bool good;
        std::optional<std::string> uid;
    };
    // The good case comes first on purpose of the check: it leaves an ID on the channel, so the
    // two failures also prove that an old ID does not survive into the next chip's record.
    const Case cases[] = {
        {Answer::Uid, true, "4B5C6D7E8FA0B1C2D3E4F506"},
        {Answer::FailureCode, false, std::nullopt},
        {Answer::ShortData, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const int goodBefore = session.goodChips().onlineCount();
        StartBlankCheck(Frozen(), 0, BlankCheckMode::Automatic);
        Status(0, 0x00);
        Acknowledge(0, kFlashKB / 4);
        AnswerReadsWithImage(0);
        // Verified, not yet good: the ID is read last.
        ASSERT_FALSE(Idle(0));
        // The newest request must be the ID read, sent by the reply to the last verified block.
        EXPECT_EQ(RequestsSince(Sent().size() - 1),
                  (std::vector<Request>{{link::kCmdChipFunction, link::kSubReadUid}}));
        EXPECT_EQ(session.goodChips().onlineCount(), goodBefore);
        switch (c.answer) {
        case Answer::Uid:
            Data(0, uidReply);
            break;
        case Answer::FailureCode:
            Status(0, 0x95);
            break;
        case Answer::ShortData:
            // Six bytes are too few for a 12-byte ID, so the chip fails even though data did
            // arrive.
            Data(0, kt::Bytes(6, 0));
            break;
        }
        EXPECT_TRUE(Idle(0));
        EXPECT_EQ(session.goodChips().onlineCount(), goodBefore + (c.good ? 1 : 0));
        EXPECT_EQ(engine.channel(0).operation.chipUid, c.uid);
    }
}
