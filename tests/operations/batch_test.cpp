// The batch runs one frozen job: commands pressed while it runs are refused,
// what is loaded meanwhile never reaches a chip, Stop fails every running
// channel, and a chip is good only when its whole sequence passed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "link/request_layout.h"
#include "operations/commands/batch.h"
#include "operations/commands/image_commands.h"
#include "operations/commands/operation_commands.h"
#include "operations/engine/operation_codes.h"
#include "operations/engine/operator_texts.h"
#include "reply_fixture.h"

using namespace korvel;
using namespace korvel::operations;
namespace kt = korvel::testing;

namespace {

using Command = std::function<CommandRun(Session&, SettingsForm&)>;

// Runs two channels, indexes 0 and 1, through whole automatic sequences. The helpers play the
// units: they look at the step a channel is in and send the reply that moves it on, so a test can
// halt the batch at a chosen step and act there.
class Batch : public kt::ReplyFixture {
protected:
    void SetUp() override {
        ReplyFixture::SetUp();
        // The second channel is what makes a run start 2 chips in the tests below.
        OpenPort(1);
        FillImage();
        session.state().image.imageLoaded = true;
        form.programOptionByte.checked = false; // no option write at the end
    }

    // One reply that moves channel c's step on, as a good unit answers.
    void Answer(int c) {
        // This is a copy, so the step and block used for the reply are those from before the reply
        // moves the channel on. A verification read wants the image bytes of its block; the other
        // steps are content with status 0x06.
        const auto op = engine.channel(c).operation;
        if (op.currentOperation == CodeValue(OperationCode::VerifyFlash))
            Data(c, ImageBlock(op.blockIndex));
        else
            Status(c, 0x06);
    }
    // Answers both channels until `until` holds on channel 0.
    void AnswerUntil(const std::function<bool()>& until) {
        // The bound of 200 rounds turns a stuck sequence into a failed check instead of a hang.
        // The condition is tested between rounds, after each busy channel had one reply, so both
        // channels advance together; callers must still check that it was reached.
        for (int guard = 0; guard < 200 && !until(); ++guard)
            for (int c : {0, 1})
                if (engine.channel(c).operation.busy) Answer(c);
    }
    void AnswerToTheEnd() {
        AnswerUntil([&] { return !BatchRunning(engine); });
    }
    // Counts the requests with this command from index `from` of the sent ones on; each match adds
    // 1 through the bool.
    std::size_t Count(std::uint8_t command, std::size_t from = 0) const {
        std::size_t n = 0;
        for (const auto& [cmd, parameter] : RequestsSince(from))
            n += cmd == command;
        return n;
    }
    // Looks at channel 0 only. The block is a lower bound, not an exact match, so a moment still
    // counts as reached when the sequence is already past that block.
    bool In(OperationCode code, int fromBlock = 0) {
        const auto op = engine.channel(0).operation;
        return op.currentOperation == CodeValue(code) && op.blockIndex >= fromBlock;
    }

    SettingsForm form;
};

// The two read commands below take no settings form; these wrappers give them the signature the
// command table needs.
CommandRun ReadChipId(Session& s, SettingsForm&) {
    return RunReadChipId(s);
}
CommandRun ReadRange(Session& s, SettingsForm&) {
    return RunReadMemoryRange(s);
}

} // namespace

TEST_F(Batch, EveryCommandPressedDuringTheSequenceIsRefusedAndTheChipIsStillVerified) {
    struct Command_ {
        const char* name;
        Command run;
    };
    const Command_ commands[] = {
        {"auto", RunAutoProgram},
        {"download", RunDownload},
        {"blank check", RunBlankCheck},
        {"erase", RunErase},
        {"program", RunProgram},
        {"verify", RunVerify},
        {"write options", RunWriteOptionData},
        {"read nvm", RunReadNvmData},
        {"read chip id", ReadChipId},
        {"read chip memory", RunReadChipMemory},
        {"read address", ReadRange},
    };
    struct Moment {
        const char* name;
        std::uint8_t blankResult; // 0x15: not blank, so the sequence erases
        std::function<bool()> reached;
    };
    // Each moment is a condition on channel 0 plus the blank check result that leads there: 0x06
    // goes straight to programming, 0x15 goes by way of erasing.
    const Moment moments[] = {
        {"blank check", 0x06, [&] { return In(OperationCode::BlankCheck); }},
        {"erase", 0x15, [&] { return In(OperationCode::Erase); }},
        {"program block 20", 0x06, [&] { return In(OperationCode::ProgramFlash, 20); }},
        {"verify block 8", 0x06, [&] { return In(OperationCode::VerifyFlash, 8); }},
    };
    // The good count runs on across all the batches, so the expected value grows by 2 each time: 4
    // moments with 11 commands end at 88.
    long good = 0;
    for (const Moment& m : moments) {
        for (const Command_& k : commands) {
            SCOPED_TRACE(std::string(m.name) + " / " + k.name);
            ASSERT_EQ(RunAutoProgram(session, form).started, 2);
            // The blank check is in progress as soon as the run starts, so that moment needs no
            // reply. The others first need both blank checks answered, then further replies up to
            // their step.
            if (!m.reached()) {
                for (int c : {0, 1})
                    Status(c, m.blankResult);
                AnswerUntil(m.reached);
            }
            ASSERT_TRUE(m.reached());
            // Copied before the command is pressed, so that the step, block and sequence flag can
            // be compared with what the channel holds afterwards.
            const auto before = engine.channel(0).operation;
            const std::size_t sent = ports.writes.size();

            // A refusal has to show in several places: in the returned result, in the log and on
            // the info panel, with no byte written to a port and the running step untouched.
            const CommandRun refused = k.run(session, form);
            EXPECT_FALSE(refused.checked);
            EXPECT_EQ(refused.started, 0);
            EXPECT_EQ(ports.writes.size(), sent) << "nothing sent";
            EXPECT_EQ(Lines().back(), GeneralLine(kBatchRunningLine));
            EXPECT_EQ(engine.infoPanel(), kBatchRunningLine);
            const auto after = engine.channel(0).operation;
            EXPECT_EQ(after.currentOperation, before.currentOperation);
            EXPECT_EQ(after.blockIndex, before.blockIndex);
            EXPECT_TRUE(after.autoSequence) << "the sequence keeps its verification";

            // Taken after the refusal, so the count below covers only what the rest of the
            // sequence sends.
            const std::size_t from = ports.writes.size();
            AnswerToTheEnd();
            good += 2;
            EXPECT_EQ(session.goodChips().onlineCount(), good);
            // The address identifies the last table entry. For the other moments verification has
            // not begun, so two channels with kFlashKB / 4 blocks of 4 KB each must all still be
            // read.
            if (&m != &moments[3]) { // the verify moment has read some blocks already
                EXPECT_EQ(Count(link::kCmdReadFlash, from), 2u * kFlashKB / 4)
                    << "every block verified";
            }
        }
    }
}

TEST_F(Batch, WhatIsLoadedOrChosenDuringARunNeverReachesItsChips) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "korvel_batch_other.bin").string();
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before anything tries to load it.
    std::ofstream(path, std::ios::binary) << std::string(1024, '\x55');
    ASSERT_EQ(RunAutoProgram(session, form).started, 2);
    Status(0, 0x06);
    Status(1, 0x06);
    // Stopping at block 12 leaves programming half done, with requests still to come that could
    // pick up a changed image.
    AnswerUntil([&] { return In(OperationCode::ProgramFlash, 12); });
    // Keeps the 64 KB the job started with; the session's image is overwritten further down and
    // can't serve as the reference.
    const std::vector<std::uint8_t> loaded(session.state().image.mainImage.begin(),
                                           session.state().image.mainImage.begin() + 0x10000);
    const std::string chip = session.state().chip.name;

    // All three ways to change the job are refused while it runs, and the chip name and the image
    // bytes are as before.
    EXPECT_TRUE(LoadObject(session, images::LoadKind::Fresh, path).refused);
    EXPECT_TRUE(LoadNvmFile(session, path).refused);
    EXPECT_FALSE(SelectChipByName(session, "LKS32MC088C6Tx"));
    EXPECT_EQ(session.state().chip.name, chip);
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), session.state().image.mainImage.begin()));
    std::remove(path.c_str());

    // Even state changed behind the commands' back does not reach the units:
    // they are sent the job's bytes and checked against them.
    const std::size_t from = Sent().size();
    // The image, its CRC and the flash size are all changed directly, bypassing the refusals
    // above. A request built from the session instead of the frozen job would then carry 0x55
    // bytes or a different chip block.
    std::fill(session.state().image.mainImage.begin(), session.state().image.mainImage.end(),
              std::uint8_t{0x55});
    session.state().image.flashCrc ^= 0xFFFF;
    session.state().chip.flashSizeKB = 128;
    AnswerUntil([&] { return In(OperationCode::VerifyFlash); });
    const auto sent = Sent();
    std::array<std::uint8_t, link::kChipBlockSize> firstBlock{};
    bool first = true;
    for (std::size_t i = from; i < sent.size(); ++i) {
        const auto& r = sent[i];
        // Only program requests carry image data and a chip block to compare.
        if (r.header.command != link::kCmdProgramFlash) continue;
        // The parameter counts in units of 1024 bytes while a request carries 4096, so parameter
        // 16 covers bytes 16384 to 20479.
        const std::size_t at = std::size_t{r.header.parameter} * 1024;
        // The image bytes follow 8 bytes of header and the chip block, hence the offset into the
        // packet.
        EXPECT_TRUE(std::equal(loaded.begin() + static_cast<std::ptrdiff_t>(at),
                               loaded.begin() + static_cast<std::ptrdiff_t>(at + 4096),
                               r.packet.begin() + 8 + link::kChipBlockSize))
            << "block " << r.header.parameter;
        std::array<std::uint8_t, link::kChipBlockSize> block{};
        std::copy_n(r.packet.begin() + 8, block.size(), block.begin());
        // This one byte may differ between requests, so it is zeroed before the blocks are
        // compared.
        block[link::chip_block::kRandomByte] = 0;
        if (first) firstBlock = block;
        first = false;
        EXPECT_EQ(block, firstBlock) << "one chip block from the first block to the last";
    }
    // Fails if the loop met no program request, in which case its checks would have passed without
    // comparing anything.
    EXPECT_FALSE(first);
    // The verify reads answer with the job's image, which still matches.
    for (int guard = 0; guard < 100 && BatchRunning(engine); ++guard)
        for (int c : {0, 1})
            if (engine.channel(c).operation.busy) {
                // Answer() is not used here, because the reply has to come from the saved bytes
                // now that the session's image holds 0x55.
                const auto op = engine.channel(c).operation;
                Data(c, kt::Bytes(loaded.begin() + op.blockIndex * 1024,
                                  loaded.begin() + op.blockIndex * 1024 + 4096));
            }
    EXPECT_EQ(session.goodChips().onlineCount(), 2);
}

TEST_F(Batch, StopFailsEveryRunningChannelAndNothingMoreIsSent) {
    ASSERT_EQ(RunAutoProgram(session, form).started, 2);
    // Moves channel 0 on to programming while channel 1 stays in its blank check, so the stop
    // meets two different steps.
    Status(0, 0x06);
    EXPECT_EQ(StopBatch(session), 2);
    for (int c : {0, 1}) {
        EXPECT_FALSE(engine.channel(c).operation.busy);
        EXPECT_EQ(engine.channel(c).operation.endMessage, kStoppedByOperatorLine);
        EXPECT_EQ(engine.gauge(c).colour, GaugeColour::Red);
    }
    // From here on neither a late reply nor 600 ticks, time enough for a retry or timeout to show,
    // may write to a port.
    const std::size_t sent = ports.writes.size();
    Status(0, 0x06); // a late reply
    Ticks(600);
    EXPECT_EQ(ports.writes.size(), sent);
    EXPECT_EQ(session.goodChips().onlineCount(), 0);
    // The log numbers channels from 1, so indexes 0 and 1 appear as 1 and 2.
    EXPECT_EQ(Lines().back(), GeneralLine("Batch: FAILED 1, 2 (shift: good 0, failed 2)"));
    EXPECT_EQ(StopBatch(session), 0) << "nothing left to stop";
}

TEST_F(Batch, TheEndOfABatchSaysWhichChannelsPassed) {
    ASSERT_EQ(RunAutoProgram(session, form).started, 2);
    Status(0, 0x06);
    Status(1, 0x31); // channel 2's blank check fails
    // The failed channel is no longer busy, so only channel 0 is answered up to the end of its
    // verification.
    AnswerToTheEnd();
    Ticks(1);
    EXPECT_EQ(Lines().back(), GeneralLine("Batch: OK 1 — FAILED 2 (shift: good 1, failed 1)"));
}

TEST_F(Batch, ANotBlankChipStopsTheSequenceWhenAskedToInsteadOfBeingErased) {
    form.stopWhenNotBlank.checked = true;
    ASSERT_EQ(RunAutoProgram(session, form).started, 2);
    // Taken after the start, so the blank check requests don't count and any further write would
    // be the erase.
    const std::size_t from = ports.writes.size();
    Status(0, 0x15);
    EXPECT_FALSE(engine.channel(0).operation.busy);
    EXPECT_EQ(engine.channel(0).operation.endMessage, kChipNotBlankLine);
    EXPECT_EQ(engine.gauge(0).colour, GaugeColour::Red);
    EXPECT_EQ(ports.writes.size(), from) << "no erase request";

    form.stopWhenNotBlank.checked = false;
    // Channel 1 still waits in its blank check. Without this stop the batch would count as running
    // and the next start would be refused.
    StopBatch(session);
    ASSERT_EQ(RunAutoProgram(session, form).started, 2);
    Status(0, 0x15);
    EXPECT_TRUE(In(OperationCode::Erase)) << "unchecked, a not-blank chip is erased";
}

TEST_F(Batch, TheJobHashFollowsWhatTheChipsReceiveAndNothingElse) {
    auto& state = session.state();
    auto& settings = session.settings();
    // Freezing computes the hash from the session as it is at that moment, so each change below
    // needs a new freeze before it can show.
    session.FreezeJob();
    const images::Sha256Digest base = session.job().hash;
    struct Change {
        const char* name;
        std::function<void()> apply;
        bool changesHash;
    };
    // Each change flips a bit, toggles a switch, or adds something, so the value surely differs.
    // Offset 0xFFFF is the last byte of the 64 KB chip and 0x10000 the first one past it, which
    // marks where the hash has to stop.
    const Change changes[] = {
        {"a flash byte", [&] { state.image.mainImage[0xFFFF] ^= 1; }, true},
        {"an NVM byte", [&] { state.image.nvmImage[100] ^= 1; }, true},
        {"an option byte", [&] { state.optionBytes[3] ^= 1; }, true},
        {"a setting", [&] { settings.powerUpDelay ^= 1; }, true},
        {"the NVM switch", [&] { settings.includeNvm = !settings.includeNvm; }, true},
        {"the chip", [&] { state.chip.modelIndex ^= 1; }, true},
        {"a byte beyond the chip", [&] { state.image.mainImage[0x10000] ^= 1; }, false},
        {"the product name", [&] { state.productName += "x"; }, false},
        {"the image path", [&] { state.imagePath += "/x"; }, false},
        {"the next serial number", [&] { settings.snValue += 1; }, false},
    };
    // The lambdas change the live session through references. Putting both copies back after each
    // case keeps one change from hiding or causing the effect of the next.
    const ApplicationState savedState = state;
    const ProgramSettings savedSettings = settings;
    for (const Change& k : changes) {
        SCOPED_TRACE(k.name);
        k.apply();
        session.FreezeJob();
        EXPECT_EQ(session.job().hash != base, k.changesHash);
        state = savedState;
        settings = savedSettings;
    }
    // Freezing the restored state again gives the first hash, so it depends on the contents and
    // not on how often or when the job was frozen.
    session.FreezeJob();
    EXPECT_EQ(session.job().hash, base);
}

// The verdict line: channels in runs of three or more as ranges, and every
// channel whose unit is lost or missing named as not run.
TEST(BatchSummaryLine, NamesEveryChannelByItsVerdict) {
    using S = BatchSummary;
    struct Case {
        // Entries not listed are zero, and the expected lines leave those channels out.
        std::array<std::int8_t, link::kMaxChannels> verdicts;
        const char* line;
    };
    // Two neighbours stay separate, as in "1, 2", while three become "4–6". A group without
    // channels is left out together with its dash, as OK is in the third case.
    const Case cases[] = {
        {{S::kGood, S::kGood, S::kGood, S::kGood, S::kUnitLost, S::kGood, S::kGood, S::kGood},
         "Batch: OK 1–4, 6–8 — NOT RUN 5 (unit lost) (shift: good 7, failed 1)"},
        {{S::kGood, S::kGood, S::kFailed, S::kNoUnit, S::kNotInBatch},
         "Batch: OK 1, 2 — FAILED 3 — NOT RUN 4 (no unit) (shift: good 7, failed 1)"},
        {{S::kUnitLost, S::kFailed, S::kUnitLost, S::kNoUnit, S::kNoUnit, S::kNoUnit},
         "Batch: FAILED 2 — NOT RUN 1, 3 (unit lost), 4–6 (no unit) (shift: good 7, failed 1)"},
    };
    // The shift totals 7 and 1 are passed in and printed as they are, not counted from the
    // verdicts: the third case has no good channel and still says good 7.
    for (const Case& c : cases)
        EXPECT_EQ(S::Line(c.verdicts, 7, 1), c.line);
}
