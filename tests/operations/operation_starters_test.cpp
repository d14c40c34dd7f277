/*
 * Checks the starters that put one step of work on a channel: the step code, log line, gauge and
 * watchdog time they arm, and the request they write. Each test prepares session state, passes the
 * session through Frozen() so that the job holds that state, calls a starter, then reads back the
 * channel, the log and the decoded requests. A chip or image change therefore has to come before
 * the Frozen() call whose starter should see it. No unit answers here, so a started step stays
 * armed until it is finished by hand or its ticks run out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "link/request_layout.h"
#include "operation_fixture.h"
#include "operations/engine/operation_codes.h"
#include "operations/engine/operator_texts.h"
#include "operations/steps/operation_starters.h"
#include "support/engine_access.h"

using namespace korvel;
using namespace korvel::operations;
namespace kt = korvel::testing;

namespace {

class Starters : public kt::OperationFixture {};

} // namespace

// ArmStep picks the kind of bar from the tick count: a count above zero is both the watchdog time
// and the bar maximum, while 0 gives 500 watchdog ticks and a bar that counts steps.
TEST_F(Starters, ArmingWithTicksRunsTheBarByTimeAndWithoutCountsSteps) {
    struct Case {
        int ticks;
        int steps;
        std::uint16_t timeoutTicks;
        bool timedGauge;
        int barMaximum;
    };
    // With 2000 ticks the 64 steps still become blockCount, but the bar runs to 2000; with 0 ticks
    // the bar runs to 64.
    const Case cases[] = {{2000, 64, 2000, true, 2000}, {0, 64, 500, false, 64}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ticks);
        // Read again after ArmStep, so ch has to refer to the engine's live channel state.
        auto ch = operations::EngineTestAccess::Channel(engine, 3);
        ch.operation.busy = false;
        ch.operation.blockIndex = 40;
        // The opposite of the expected value, as with busy, blockIndex and the gauge, so a field
        // that ArmStep leaves alone fails the case.
        ch.operation.timedGauge = !k.timedGauge;
        engine.SetGauge(3, {77, 9, GaugeColour::Red, true});

        engine.ArmStep(3, k.ticks, k.steps);
        EXPECT_TRUE(ch.operation.busy);
        EXPECT_EQ(ch.operation.blockIndex, 0);
        EXPECT_EQ(ch.operation.blockCount, k.steps);
        EXPECT_EQ(ch.link.timeoutTicks, k.timeoutTicks);
        EXPECT_EQ(ch.operation.timedGauge, k.timedGauge);
        // A newly armed bar starts at 2, not 0, and loses its old colour and maximum.
        const GaugeState expected{2, k.barMaximum, GaugeColour::Blue, true};
        EXPECT_EQ(engine.gauge(3), expected);
        EXPECT_EQ(surface.gauges[3], expected) << "the screen follows";
    }
}

TEST_F(Starters, EachStarterNamesItsStepWritesItsLineArmsAndSendsItsRequest) {
    using Start = std::function<void(Session&, int)>;
    struct Case {
        const char* name;
        Start start;
        OperationCode code;
        std::string_view line;
        std::uint16_t watchTicks;
        bool timedGauge;
        int barMaximum;
        int steps;
        std::uint8_t command;
        std::uint16_t parameter;
        std::size_t length;
    };
    // The flash size of 64 KB is also the step count of every row but the NVM ones, which count 4.
    // A timed row keeps that count in blockCount while its bar runs on ticks.
    const int F = kFlashKB;
    // Lengths count what follows the 10-byte header: 4160 is 4096 data bytes and 64 more, 192 is
    // 128 data bytes and the same 64, and the two store requests carry 4096 bytes of data alone.
    const Case cases[] = {
        {"download", StartDownload, OperationCode::DownloadSetup, kStartDownloadLine, 500, true,
         500, F, 0x53, 0, 1024},
        {"flash download", StartFlashDownload, OperationCode::DownloadFlash,
         kStartFlashDownloadLine, 500, false, F, F, 0x55, 0, 4096},
        {"nvm download", StartNvmDownload, OperationCode::DownloadNvm, kStartNvmDownloadLine, 500,
         false, 4, 4, 0x5A, 0, 4096},
        {"blank check", [](Session& s, int c) { StartBlankCheck(s, c, BlankCheckMode::Single); },
         OperationCode::BlankCheck, kBlankCheckLine, 500, true, 500, F, 0x93, 5, 208},
        {"erase", [](Session& s, int c) { StartErase(s, c, kProtectedEraseLine); },
         OperationCode::Erase, kProtectedEraseLine, 2000, true, 2000, F, 0x93, 3, 208},
        {"program", [](Session& s, int c) { StartProgram(s, c, kStartChipProgramLine); },
         OperationCode::ProgramFlash, kStartChipProgramLine, 500, false, F, F, 0x95, 0, 4160},
        {"nvm program", StartNvmProgram, OperationCode::ProgramNvm, kWriteNvmDataLine, 500, true,
         500, 4, 0x99, 0, 4160},
        {"verify", StartVerify, OperationCode::VerifyFlash, kStartVerifyLine, 500, false, F, F,
         0x9B, 0, 208},
        {"nvm verify", StartNvmVerify, OperationCode::VerifyNvm, kStartNvmVerifyLine, 500, false, 4,
         4, 0x9D, 0, 208},
        {"option write", StartOptionWrite, OperationCode::WriteOptions, kWriteOptionDataLine, 500,
         true, 500, F, 0x93, 0x35, 192},
        {"flash read", StartFlashRead, OperationCode::ReadFlash, kReadFlashLine, 500, false, F, F,
         0x9B, 0, 208},
    };
    const int c = 2;
    OpenPort(c);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ports.writes.clear();
        // Ends the step the previous case left armed, so that each starter begins on a finished
        // channel.
        engine.FinishOperation(c, false);
        // Set beforehand to show that these starters leave the flag as they find it; clearing it
        // would break a running automatic sequence.
        operations::EngineTestAccess::Channel(engine, c).operation.autoSequence = true;

        k.start(Frozen(), c);
        const ConstChannelState ch = std::as_const(engine).channel(c);
        EXPECT_EQ(ch.operation.currentOperation, CodeValue(k.code));
        EXPECT_EQ(Lines().back(), ChannelLine(c, k.line));
        EXPECT_TRUE(ch.operation.busy);
        EXPECT_TRUE(ch.operation.autoSequence) << "only the automatic blank check sets it";
        EXPECT_EQ(ch.link.timeoutTicks, k.watchTicks);
        EXPECT_EQ(ch.operation.timedGauge, k.timedGauge);
        EXPECT_EQ(ch.operation.blockCount, k.steps);
        EXPECT_EQ(engine.gauge(c).maximum, k.barMaximum);
        EXPECT_EQ(engine.gauge(c).position, 2);

        const auto sent = Sent();
        // A starter sends one request and stops there; later blocks are not sent before a reply.
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_EQ(sent[0].channel, c);
        const link::PacketHeader& h = sent[0].header;
        EXPECT_EQ(h.command, k.command);
        EXPECT_EQ(h.parameter, k.parameter);
        EXPECT_EQ(h.length, k.length);
        // The decoded packet is header plus body, so a length of 4160 makes 4170 bytes.
        EXPECT_EQ(sent[0].packet.size(), 10 + k.length);
        EXPECT_EQ(h.modelCode, link::kProgrammerModelCode);
        EXPECT_EQ(h.familyCode, kFamilyCode);
        EXPECT_EQ(h.modelIndex, kModelIndex);
    }
}

TEST_F(Starters, TheAutomaticBlankCheckStartsTheSequenceAndTheDownloadDropsBufferedBytes) {
    OpenPort(0);
    StartBlankCheck(Frozen(), 0, BlankCheckMode::Automatic);
    EXPECT_TRUE(engine.channel(0).operation.autoSequence);

    // Channel 1 has no open port, which shows that the 17 leftover bytes are dropped whether or
    // not the request can be written.
    operations::EngineTestAccess::Channel(engine, 1).link.rxCount = 17;
    StartDownload(Frozen(), 1);
    EXPECT_EQ(engine.channel(1).link.rxCount, 0);
}

TEST_F(Starters, TheChipBlockCarriesTheChipAndTheImageChecksumsAndNoSetupRandom) {
    OpenPort(0);
    // Both checksums are set before Frozen(), because the request is built from the frozen job.
    session.state().image.flashCrc = 0xBEEF;
    session.state().image.nvmAcc = 0x1234;
    StartVerify(Frozen(), 0);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1U);
    namespace cb = link::chip_block;
    auto at = [&](std::size_t i) { return sent[0].packet[link::kChipBlockInPacket + i]; };
    EXPECT_EQ(at(cb::kFamilyCode), kFamilyCode);
    EXPECT_EQ(at(cb::kModelIndex), kModelIndex);
    EXPECT_EQ(at(cb::kFlashSizeKB), kFlashKB);
    // Two-byte fields travel low byte first: 0xBEEF becomes 0xEF, then 0xBE.
    EXPECT_EQ(at(cb::kFlashCrc), 0xEF);
    EXPECT_EQ(at(cb::kFlashCrc + 1), 0xBE);
    EXPECT_EQ(at(cb::kNvmAcc), 0x34);
    EXPECT_EQ(at(cb::kNvmAcc + 1), 0x12);
    EXPECT_EQ(at(cb::kSetupRandom), 0);
    EXPECT_EQ(at(cb::kSetupRandom + 1), 0);
}

TEST_F(Starters, DataBlocksComeFromTheImagesAndTheOptionBuffer) {
    OpenPort(0);
    auto& state = session.state();
    // The two patterns differ at every offset, since i * 7 and i * 3 + 1 can never share a low
    // byte, so a block taken from the wrong image is caught at once.
    for (std::size_t i = 0; i < 4096; ++i) {
        state.image.mainImage[i] = static_cast<std::uint8_t>(i * 7);
        state.image.nvmImage[i] = static_cast<std::uint8_t>(i * 3 + 1);
    }
    for (std::size_t i = 0; i < state.optionBytes.size(); ++i)
        state.optionBytes[i] = static_cast<std::uint8_t>(0xA0 ^ i);
    const std::size_t afterChipBlock = link::kAfterChipBlockInPacket;
    // The store requests carry no chip block, so their data starts right behind the header instead
    // of at afterChipBlock.
    const std::size_t store = link::kPacketHeaderSize; // no chip block
    auto bytesAt = [](const kt::SentRequest& r, std::size_t at, std::size_t n) {
        return std::vector<std::uint8_t>(r.packet.begin() + static_cast<std::ptrdiff_t>(at),
                                         r.packet.begin() + static_cast<std::ptrdiff_t>(at + n));
    };
    auto front = [](auto& a, std::size_t n) {
        return std::vector<std::uint8_t>(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n));
    };

    StartProgram(Frozen(), 0, kStartProgramLine);
    StartFlashDownload(Frozen(), 0);
    StartNvmDownload(Frozen(), 0); // nvmStart 0: the NVM image itself
    StartOptionWrite(Frozen(), 0); // not SC: the first 128 option bytes
    // A nonzero nvmStart on this family moves the source of an NVM program from the NVM image to
    // the option buffer.
    ChooseChip(chips::ChipFamily::CPT, 0x08010000);
    StartNvmProgram(Frozen(), 0); // the region behind the NVM image: the option buffer
    ChooseChip(chips::ChipFamily::SC, 0);
    StartOptionWrite(Frozen(), 0); // SC keeps its option data in the NVM area

    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 6U);
    EXPECT_EQ(bytesAt(sent[0], afterChipBlock, 4096), front(state.image.mainImage, 4096));
    EXPECT_EQ(bytesAt(sent[1], store, 4096), front(state.image.mainImage, 4096));
    EXPECT_EQ(bytesAt(sent[2], store, 4096), front(state.image.nvmImage, 4096));
    EXPECT_EQ(bytesAt(sent[3], afterChipBlock, 128), front(state.optionBytes, 128));
    // Compares the first 256 bytes of the block, the part taken from the option buffer.
    EXPECT_EQ(bytesAt(sent[4], afterChipBlock, 256), front(state.optionBytes, 256));
    // For SC the option write goes out as an NVM program: command 0x99 with parameter 0, not 0x93
    // with 0x35.
    EXPECT_EQ(sent[5].header.command, 0x99);
    EXPECT_EQ(sent[5].header.parameter, 0);
    EXPECT_EQ(bytesAt(sent[5], afterChipBlock, 4096), front(state.image.nvmImage, 4096));
}

TEST_F(Starters, AStarterOnAClosedPortStillArmsSoTheWatchdogReportsIt) {
    StartBlankCheck(Frozen(), 5, BlankCheckMode::Single);
    EXPECT_TRUE(ports.writes.empty());
    EXPECT_TRUE(engine.channel(5).operation.busy);
    // The step was armed with 500 ticks although nothing was written, so the last of these ticks
    // reports it. Channel 5 appears as 6 because the texts count from one.
    Ticks(500);
    EXPECT_EQ(Lines().back(), GeneralLine("芯片 6 ：操作超时！"));
}
