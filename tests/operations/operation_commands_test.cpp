/*
 * Runs the operator's commands against a fake set of ports and checks what each one refuses, sends
 * and writes. A command first checks its settings, chip and data, then starts a step on the
 * channels that can take it. Its CommandRun tells the two stages apart: checked says that the
 * conditions held, started counts the channels. Most tests walk a table of commands over one
 * shared session, so each round has to clear the boxes and writes and end the running steps before
 * the next.
 */
#include <gtest/gtest.h>

#include <functional>

#include "images/image_messages.h"
#include "operation_fixture.h"
#include "operations/commands/operation_commands.h"
#include "operations/engine/operation_codes.h"
#include "operations/engine/operator_texts.h"
#include "operations/steps/operation_starters.h"
#include "support/engine_access.h"

using namespace korvel;
using namespace korvel::operations;
namespace kt = korvel::testing;

namespace {

using Command = std::function<CommandRun(Session&, SettingsForm&)>;

// Gives RunReadChipId, which takes no form, the signature of the other commands, so that it fits
// into the same tables.
CommandRun ReadChipId(Session& s, SettingsForm&) {
    return RunReadChipId(s);
}

// The form keeps its default values unless a test edits it, so settings are valid from the start.
class Commands : public kt::OperationFixture {
protected:
    SettingsForm form;

    // The base fixture must be set up first, since the session is changed on top of it. With an
    // image marked as loaded, a test that wants the data check to fail has to clear the flag
    // itself.
    void SetUp() override {
        OperationFixture::SetUp();
        session.state().image.imageLoaded = true;
    }
    // Reduces each sent packet to its channel and command byte, in the order of sending, so one
    // comparison covers who was started, with what, and that nothing else went out.
    std::vector<std::pair<int, std::uint8_t>> SentCommands() const {
        std::vector<std::pair<int, std::uint8_t>> out;
        for (const auto& r : Sent())
            out.emplace_back(r.channel, r.header.command);
        return out;
    }
};

} // namespace

// Each command is tried twice, first without a chip and then with a chip but no data, and
// needsData says whether the second try has to stop as well.
TEST_F(Commands, PreconditionsComeFirstAndAFailedOneStartsNothing) {
    struct Case {
        const char* name;
        Command run;
        bool needsData;
    };
    const Case cases[] = {
        {"auto", RunAutoProgram, true},
        {"download", RunDownload, true},
        {"blank check", RunBlankCheck, false},
        {"erase", RunErase, false},
        {"program", RunProgram, true},
        {"verify", RunVerify, true},
        {"write options", RunWriteOptionData, false},
        {"read nvm", RunReadNvmData, false},
        {"read chip id", ReadChipId, false},
        {"read main flash", RunReadChipMemory, false},
    };
    OpenPort(0);
    auto& state = session.state();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // No chip: asked for the chip even with data loaded.
        surface.boxes.clear();
        ports.writes.clear();
        state.chip.chipSelected = false;
        state.image.imageLoaded = true;
        EXPECT_FALSE(k.run(session, form).checked);
        EXPECT_EQ(surface.boxes, std::vector<std::string>{"请选择并确认芯片型号！"});
        EXPECT_TRUE(ports.writes.empty());
        // A refused command must not leave the channel marked busy, or later commands would be
        // turned away for a step that never started.
        EXPECT_FALSE(engine.channel(0).operation.busy);

        // A chip but no data: only the commands that write the image stop.
        surface.boxes.clear();
        state.chip.chipSelected = true;
        state.image.imageLoaded = false;
        const CommandRun run = k.run(session, form);
        EXPECT_EQ(run.checked, !k.needsData);
        EXPECT_EQ(surface.boxes.empty(), !k.needsData);
        if (k.needsData) {
            EXPECT_EQ(surface.boxes, std::vector<std::string>{"请加载目标文件！"});
        }
        // One port is open, so a command that passes its checks sends exactly one packet.
        EXPECT_EQ(ports.writes.size(), k.needsData ? 0U : 1U);
        // Ends the step that the second try may have started; otherwise channel 0 would still be
        // busy for the next command in the table.
        engine.FinishOperation(0, false);
    }
}

TEST_F(Commands, AutoAndDownloadWriteTheSeparatorEvenWhenTheyStop) {
    // With no chip chosen both commands stop at their checks, so two separators prove that the
    // line is written before the checks and not after them.
    session.state().chip.chipSelected = false;
    RunAutoProgram(session, form);
    RunDownload(session, form);
    EXPECT_EQ(Lines(), (std::vector<std::string>{std::string(images::kSeparator),
                                                 std::string(images::kSeparator)}));
}

TEST_F(Commands, DownloadWritesTheSeparatorOnceThenALinePerStartedChannel) {
    OpenPort(0);
    OpenPort(2);
    OpenPort(3, false); // a port without a unit behind it
    const CommandRun run = RunDownload(session, form);
    EXPECT_EQ(run.started, 2);
    EXPECT_EQ(Lines(), (std::vector<std::string>{std::string(images::kSeparator),
                                                 ChannelLine(0, kStartDownloadLine),
                                                 ChannelLine(2, kStartDownloadLine)}));
    // The unit on channel 3 was never accepted, so it gets neither a packet nor a line and is not
    // counted in started.
    EXPECT_EQ(SentCommands(), (std::vector<std::pair<int, std::uint8_t>>{{0, 0x53}, {2, 0x53}}));
}

TEST_F(Commands, NoUnitConnectedStartsNothingAndSaysNothing) {
    OpenPort(0, false);
    const CommandRun run = RunBlankCheck(session, form);
    // Having no unit is not a failed check: checked stays true and only started is 0, with no box
    // to explain it.
    EXPECT_TRUE(run.checked);
    EXPECT_EQ(run.started, 0);
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(surface.boxes.empty());
    EXPECT_TRUE(ports.writes.empty());
}

// The leftovers are dropped on all channels, not just on those that start, so old bytes cannot be
// taken for part of a later reply.
TEST_F(Commands, TheSingleStepsDropEveryChannelsBytesAndStartOnTheConnectedOnes) {
    struct Case {
        const char* name;
        Command run;
        std::uint8_t command;
        bool clearsSequence;
    };
    const Case cases[] = {
        {"blank check", RunBlankCheck, 0x93, true},
        {"erase", RunErase, 0x93, true},
        {"program", RunProgram, 0x95, true},
        {"verify", RunVerify, 0x9B, true},
        {"write options", RunWriteOptionData, 0x93, true},
        {"auto", RunAutoProgram, 0x93, false},
    };
    OpenPort(0);
    OpenPort(1, false); // a port without an accepted unit
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Both channels begin each round idle; a step left from the previous command would keep
        // channel 0 from starting.
        for (int c : {0, 1})
            engine.FinishOperation(c, false);
        ports.writes.clear();
        // Leftover bytes on three kinds of channel: connected, open without a unit, and without
        // any port. The last two start nothing, so only the command itself can bring their counts
        // to 0.
        operations::EngineTestAccess::Channel(engine, 0).link.rxCount = 5;
        operations::EngineTestAccess::Channel(engine, 1).link.rxCount = 12;
        operations::EngineTestAccess::Channel(engine, 6).link.rxCount = 9; // no port at all

        const CommandRun run = k.run(session, form);
        EXPECT_EQ(run.started, 1);
        EXPECT_EQ(SentCommands(), (std::vector<std::pair<int, std::uint8_t>>{{0, k.command}}));
        EXPECT_EQ(engine.channel(1).link.rxCount, 0);
        EXPECT_EQ(engine.channel(6).link.rxCount, 0);
        // The flag is still set when the previous command was an automatic run, so the single
        // steps must clear it themselves.
        EXPECT_EQ(engine.channel(0).operation.autoSequence, !k.clearsSequence)
            << "only automatic programming runs a sequence";
    }
}

// Erase and write options both go out as command 0x93, so the packet's command byte cannot tell
// them apart. The operation code and the text on the channel can.
TEST_F(Commands, TheCommandsStartTheirStepWithTheirText) {
    struct Case {
        const char* name;
        Command run;
        OperationCode code;
        std::string_view line;
    };
    const Case cases[] = {
        {"erase", RunErase, OperationCode::Erase, kEraseChipLine},
        {"program", RunProgram, OperationCode::ProgramFlash, kStartProgramLine},
        {"write options", RunWriteOptionData, OperationCode::WriteOptions, kWriteOptionDataLine},
    };
    OpenPort(4);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Frees channel 4 from the step of the previous round before the next command starts on
        // it.
        engine.FinishOperation(4, false);
        k.run(session, form);
        EXPECT_EQ(engine.channel(4).operation.currentOperation, CodeValue(k.code));
        EXPECT_EQ(Lines().back(), ChannelLine(4, k.line));
    }
}

TEST_F(Commands, VerifyMarksEveryChannelTimedBeforeItsStartArmsIt) {
    OpenPort(0);
    RunVerify(session, form);
    // The order inside the command shows here: all channels are marked timed first, then the start
    // takes the mark off channel 0. Marking after the start would leave channel 0 timed as well.
    EXPECT_FALSE(engine.channel(0).operation.timedGauge) << "the verify step counts blocks";
    // Channel 5 has no port and starts nothing, so it keeps the mark.
    EXPECT_TRUE(engine.channel(5).operation.timedGauge);
}

TEST_F(Commands, TheScFamilyLeavesItsNvmOutOfAutoProgramAndVerify) {
    struct Case {
        const char* name;
        Command run;
        bool includeNvm;
    };
    // includeNvm is the value expected for the SC family. For CPT every command takes the NVM,
    // since the box on the form is ticked.
    const Case cases[] = {
        {"auto", RunAutoProgram, false},      {"program", RunProgram, false},
        {"verify", RunVerify, false},         {"download", RunDownload, true},
        {"blank check", RunBlankCheck, true},
    };
    form.nvmData.checked = true;
    for (const chips::ChipFamily family : {chips::ChipFamily::SC, chips::ChipFamily::CPT}) {
        ChooseChip(family, 0);
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            // Reset before each run, so that a true afterwards was set by this command and not
            // left by the one before.
            session.settings().includeNvm = false;
            k.run(session, form);
            // For SC the table decides: auto gives false and download true. For any other family
            // the right side is true whatever the table says.
            EXPECT_EQ(session.settings().includeNvm,
                      k.includeNvm || family != chips::ChipFamily::SC);
        }
    }
}

TEST_F(Commands, ASettingsFieldThatIsNotANumberShowsItsMessageAndStartsNothing) {
    struct Case {
        const char* name;
        Command run;
    };
    // Reading the chip id is not in the list, as it takes no form and so has no field to trip
    // over.
    const Case cases[] = {
        {"auto", RunAutoProgram},
        {"download", RunDownload},
        {"blank check", RunBlankCheck},
        {"erase", RunErase},
        {"program", RunProgram},
        {"verify", RunVerify},
        {"write options", RunWriteOptionData},
        {"read nvm", RunReadNvmData},
        {"read main flash", RunReadChipMemory},
    };
    OpenPort(0);
    // G is neither a decimal nor a hexadecimal digit, so the text is no number in either notation.
    form.serialIncrement.text = "1G";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        surface.boxes.clear();
        EXPECT_FALSE(k.run(session, form).checked);
        EXPECT_EQ(surface.boxes, std::vector<std::string>{"序列号增量：\"1G\" 不是数字！"});
        // Nothing was sent in any earlier round either, so the writes need no clearing here.
        EXPECT_TRUE(ports.writes.empty());
        EXPECT_FALSE(engine.channel(0).operation.busy);
    }
}

TEST_F(Commands, SerialNumberControlsThatCannotBeUsedShowABoxAndStartNothing) {
    OpenPort(0);
    form.serialNumbersOn.checked = true;
    for (const Command& run :
         {Command(RunAutoProgram), Command(RunProgram), Command(RunDownload)}) {
        // Both texts are valid numbers and pass the number check; they fail because of their size.
        // 0 would never advance the serial number, and 0x10000 is 65536, one more than 16 bits can
        // hold.
        for (const char* gain : {"0", "0x10000"}) {
            SCOPED_TRACE(gain);
            form.serialIncrement.text = gain;
            surface.boxes.clear();
            EXPECT_FALSE(run(session, form).checked);
            ASSERT_EQ(surface.boxes.size(), 1u);
            // Only the start of the box is compared: the name of the control and the text as it
            // was typed, so 0x10000 is not turned into 65536.
            EXPECT_EQ(surface.boxes[0].rfind("GainEdit=" + std::string(gain) + ":", 0), 0u)
                << surface.boxes[0];
            EXPECT_TRUE(ports.writes.empty());
            EXPECT_FALSE(engine.channel(0).operation.busy);
        }
    }
}

TEST_F(Commands, ReadMainFlashReadsTheSettingsBeforeItAsksForTheChip) {
    // Two things are wrong at once, the chip and the number. The single box about the number shows
    // which check comes first; the chip is never asked for.
    session.state().chip.chipSelected = false;
    form.serialIncrement.text = "1G";
    RunReadChipMemory(session, form);
    EXPECT_EQ(surface.boxes, std::vector<std::string>{"序列号增量：\"1G\" 不是数字！"});
}

TEST_F(Commands, ReadMainFlashStartsOnAnIdleChannelZeroOnly) {
    // The read needs an open port on channel 0 but no accepted unit behind it, unlike the steps
    // that run on all channels.
    OpenPort(0, false); // connected or not
    OpenPort(1);
    EXPECT_EQ(RunReadChipMemory(session, form).started, 1);
    EXPECT_EQ(engine.channel(0).operation.currentOperation, CodeValue(OperationCode::ReadFlash));
    EXPECT_EQ(Lines().back(), ChannelLine(0, kReadFlashLine));
    ports.writes.clear();
    // The read started above still runs, so the second call is turned away with a line in the log
    // and sends nothing.
    EXPECT_EQ(RunReadChipMemory(session, form).started, 0) << "a batch runs";
    EXPECT_EQ(Lines().back(), GeneralLine(kBatchRunningLine));
    EXPECT_TRUE(ports.writes.empty());
}

// Each read is called twice: once over a running erase, which must go on undisturbed, and once
// after it has ended, when the read has to start with the expected text, gauge and packet.
TEST_F(Commands, TheChannelZeroReadsAreRefusedOverARunningStepAndStartWhenItEnds) {
    struct Case {
        const char* name;
        chips::ChipFamily family;
        std::function<CommandRun(Session&, SettingsForm&)> run;
        OperationCode code;
        // The complete list of lines the command adds. Reading the NVM writes an empty line after
        // its text, and reading a range writes nothing.
        std::vector<std::string> lines; // written by the command
        int barMaximum;
        int barPosition;
        int steps;
        std::uint8_t command;
        std::uint16_t parameter;
        std::size_t length;
    };
    const std::string nvmLine = GeneralLine(kReadNvmDataLine);
    const Case cases[] = {
        {"read nvm",
         chips::ChipFamily::LKS,
         RunReadNvmData,
         OperationCode::ReadNvm,
         {nvmLine, ""},
         500,
         2,
         4,
         0x93,
         0x33,
         208},
        {"read nvm, SC",
         chips::ChipFamily::SC,
         RunReadNvmData,
         OperationCode::ReadNvm,
         {nvmLine, ""},
         500,
         2,
         4,
         0x9D,
         0,
         208},
        {"read chip id",
         chips::ChipFamily::CPT,
         ReadChipId,
         OperationCode::ReadChipId,
         {GeneralLine(kReadChipLine)},
         500,
         2,
         kFlashKB,
         0x93,
         0x3C,
         208},
        {"read range",
         chips::ChipFamily::FG,
         [](Session& s, SettingsForm&) { return RunReadMemoryRange(s); },
         OperationCode::ReadAddress,
         {},
         500,
         250,
         kFlashKB,
         0x93,
         0x79,
         64},
    };
    OpenPort(0, false);
    // The address and the length are looked up again in the packet of the range read at the end of
    // the loop.
    session.state().readAddress = {0x08010000, 256};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ChooseChip(k.family, 0);
        // Started directly and not through a command, so that channel 0 is busy when the read is
        // called.
        StartErase(Frozen(), 0, kEraseChipLine);
        // Drops the packet of the erase itself; what is counted from here on comes from the read.
        ports.writes.clear();
        // Held by value, yet it shows what the engine does later and passes changes on, because
        // its members refer to the live channel.
        auto ch = operations::EngineTestAccess::Channel(engine, 0);
        std::size_t before = Lines().size();
        EXPECT_EQ(k.run(session, form).started, 0) << "the running batch is not cut off";
        EXPECT_EQ(Lines().back(), GeneralLine(kBatchRunningLine));
        // Exactly one line more: the refusal, without the command's own text before it.
        EXPECT_EQ(Lines().size(), before + 1);
        EXPECT_TRUE(ports.writes.empty());
        EXPECT_EQ(ch.operation.currentOperation, CodeValue(OperationCode::Erase));

        engine.FinishOperation(0, false);
        // A leftover byte count and a sequence flag are planted, so that the checks for the NVM
        // read below can see them cleared.
        ch.link.rxCount = 3;
        ch.operation.autoSequence = true;
        before = Lines().size();
        EXPECT_EQ(k.run(session, form).started, 1);
        const std::vector<std::string> lines = Lines();
        // Compares only the lines added by this call; the log still holds those of the earlier
        // rounds.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before),
                                           lines.end()),
                  k.lines);
        EXPECT_EQ(ch.operation.currentOperation, CodeValue(k.code));
        EXPECT_TRUE(ch.operation.busy);
        EXPECT_TRUE(ch.operation.timedGauge);
        EXPECT_EQ(ch.link.timeoutTicks, 500);
        EXPECT_EQ(ch.operation.blockCount, k.steps);
        EXPECT_EQ(engine.gauge(0).maximum, k.barMaximum);
        EXPECT_EQ(engine.gauge(0).position, k.barPosition);
        if (k.code == OperationCode::ReadNvm) {
            EXPECT_EQ(ch.link.rxCount, 0);
            EXPECT_FALSE(ch.operation.autoSequence);
        }
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_EQ(sent[0].channel, 0);
        EXPECT_EQ(sent[0].header.command, k.command);
        EXPECT_EQ(sent[0].header.parameter, k.parameter);
        EXPECT_EQ(sent[0].header.length, k.length);
        if (k.code == OperationCode::ReadAddress) {
            // Bytes 56 to 61 of the packet hold the address and then the length, lowest byte
            // first: 0x08010000 becomes 00 00 01 08 and 256, which is 0x0100, becomes 00 01.
            const std::vector<std::uint8_t> range(sent[0].packet.begin() + 56,
                                                  sent[0].packet.begin() + 62);
            EXPECT_EQ(range, (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0x08, 0x00, 0x01}));
        }
    }
}
