// Off-line progress reports: the stages on the bar and in the lines, the
// finished parts counted per channel and in total.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "link/progress_report.h"
#include "operation_fixture.h"
#include "operations/engine/operation_codes.h"
#include "operations/logs/log_files.h"
#include "operations/steps/progress_reports.h"
#include "support/engine_access.h"
#include "support/packets.h"

using namespace korvel;
namespace kt = korvel::testing;
using kt::Bytes;
using operations::GaugeColour;
using operations::GaugeState;

namespace {

// A report as the units send it: the eight bytes, the last one making them
// add up to 0 modulo 256, then two CRC bytes nobody checks.
Bytes Report(std::uint8_t stage, std::uint8_t result = 0, std::uint16_t step = 0,
             std::uint16_t steps = 0) {
    // Sized to the bare report so that the fixed-size span covers all of it; the two CRC bytes are
    // pushed on afterwards and stay outside the sum.
    Bytes r(link::kReportSize);
    link::WriteProgressReport(std::span(r).first<link::kReportSize>(),
                              {.stage = stage, .result = result, .step = step, .steps = steps});
    r.push_back(0x12);
    r.push_back(0x34);
    return r;
}

// The session's hook as it will be: totals line and snapshot.
struct Hook : operations::FinishedPartHook {
    // The hook only borrows these four, so they have to outlive it. Its totals must be the same
    // object the handler is given, or the totals line would not match the counts.
    operations::Engine& engine;
    logging::PartCounters& totals;
    kt::FixedClock& clock;
    kt::RecordingSurface& surface;
    std::vector<operations::FinishedPart> parts;
    Hook(operations::Engine& e, logging::PartCounters& t, kt::FixedClock& c,
         kt::RecordingSurface& s)
        : engine(e), totals(t), clock(c), surface(s) {}
    // Keeps a copy of each part in the order of arrival, so a test can look at what the handler
    // passed on, then runs the step that writes the totals line.
    void partFinished(const operations::FinishedPart& part) override {
        parts.push_back(part);
        operations::RunFinishedPart(engine.log(), totals, clock, {}, surface);
    }
};

// Joins the handler, the counters and the recording hook around the fixture's engine. The counters
// start at zero for each test, because gtest builds a new fixture object every time.
class ProgressReports : public kt::OperationFixture {
protected:
    logging::PartCounters totals;
    // Must stay below totals, which it refers to; engine, clock and surface come from the base
    // class and exist before either.
    Hook hook{engine, totals, clock, surface};

    // Calls the handler directly with the unwrapped packet, so neither the port nor the wire
    // format plays a part. Any channel number can be passed, even one that does not exist.
    void Handle(int c, const Bytes& packet) {
        operations::HandleProgressReport(engine, totals, hook, c, packet);
    }
    // The totals line has no channel prefix, so it is compared as it stands and not through
    // ChannelLine.
    std::string Totals(int ok, int ng) const {
        return ">---------- Total OK Number is : " + std::to_string(ok) + ", NG is " +
               std::to_string(ng) + " ----------";
    }
};

} // namespace

TEST_F(ProgressReports, ReportBytesAsTheUnitsSendThem) {
    // Worked sum: 0xFD + 0xF0 + 0x06 = 0x1F3, and the last byte 0x0D brings it to 0x200, which is
    // 0 modulo 256.
    const Bytes good = Report(0xF0, 0x06);
    EXPECT_EQ(Bytes(good.begin(), good.begin() + 8),
              (Bytes{0xFD, 0xF0, 0x06, 0x00, 0x00, 0x00, 0x00, 0x0D}));
    // Step and step count are 16-bit values with the low byte first: 05 00 is step 5 and 40 00 is
    // 64 steps.
    const Bytes step = {0xFD, 0x40, 0x00, 0x05, 0x00, 0x40, 0x00, 0x7E};
    EXPECT_EQ(operations::DecodeProgressReport(step),
              (operations::ProgressReport{0x40, 0x00, 5, 64}));
    // Four different bytes in the two 16-bit fields, so swapped bytes or swapped fields would
    // show: 01 02 must decode as 0x0201.
    const Bytes wide = {0xFD, 0x50, 0x00, 0x01, 0x02, 0x03, 0x04, 0xA9};
    EXPECT_EQ(operations::DecodeProgressReport(wide),
              (operations::ProgressReport{0x50, 0x00, 0x0201, 0x0403}));
}

TEST_F(ProgressReports, StagesMoveTheBarAndWriteTheirLines) {
    struct Case {
        Bytes report;
        const char* line; // nullptr: no line
        GaugeState gauge;
    };
    // Every case starts from a red bar at 7 of 9, so "unchanged" shows.
    const GaugeState start{7, 9, GaugeColour::Red, true};
    // In the step stages 0x40 and 0x50 the bar stands at step + 2 of the reported steps, so step 7
    // of 64 gives 9, and step 1 of 2 gives 3 of 2. Their line comes with step 0 only. The other
    // stages that write a line set a fixed position out of 100.
    const std::vector<Case> cases = {
        {Report(0x10), "Initial Programming Interface ....", {5, 100, GaugeColour::Blue, true}},
        {Report(0x20), "Chip Blank Checking....", {50, 100, GaugeColour::Red, true}},
        {Report(0x30), "Do Chip Erasing....", {50, 100, GaugeColour::Red, true}},
        {Report(0x40, 0, 0, 64), "Do Main Flash Programming....", {2, 64, GaugeColour::Blue, true}},
        {Report(0x40, 0, 7, 64), nullptr, {9, 64, GaugeColour::Blue, true}},
        {Report(0x50, 0, 0, 2), "Do NVM Data Programming....", {2, 2, GaugeColour::Red, true}},
        {Report(0x50, 0, 1, 2), nullptr, {3, 2, GaugeColour::Red, true}},
        {Report(0x70), "Do Main Flash Verification....", {50, 100, GaugeColour::Blue, true}},
        {Report(0x80), "Do NVM Data Verification....", {50, 100, GaugeColour::Red, true}},
        {Report(0xA0), "Do Chip Option Byte Programming....", {50, 100, GaugeColour::Red, true}},
        {Report(0x60), nullptr, start},
        {Report(0x00), nullptr, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report[1]);
        engine.SetGauge(2, start);
        // Lines pile up over the cases, so each case is measured against the count just before its
        // report.
        const std::size_t before = Lines().size();
        Handle(2, c.report);
        if (c.line) {
            ASSERT_EQ(Lines().size(), before + 1);
            EXPECT_EQ(Lines().back(), ChannelLine(2, c.line));
        } else {
            EXPECT_EQ(Lines().size(), before);
        }
        EXPECT_EQ(engine.gauge(2), c.gauge);
    }
    EXPECT_TRUE(hook.parts.empty());
}

TEST_F(ProgressReports, StepLinesAreWrittenOnceWhileTheBarMoves) {
    // Only step 0 writes the line. The last step sent is 63, which leaves the bar at 63 + 2 = 65
    // against a maximum of 64.
    for (std::uint16_t step = 0; step < 64; ++step)
        Handle(0, Report(0x40, 0, step, 64));
    EXPECT_EQ(Lines(), (std::vector<std::string>{ChannelLine(0, "Do Main Flash Programming....")}));
    EXPECT_EQ(engine.gauge(0).position, 65);
    EXPECT_EQ(engine.gauge(0).maximum, 64);
}

TEST_F(ProgressReports, FinishedPartsAreCountedPerChannelAndInTotal) {
    Handle(1, Report(0xF0, 0x06));
    // The order is fixed: the result, the channel's own counts, then the totals over all channels.
    // The texts are compared letter for letter, spelling included.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           ChannelLine(1, "Progrmming Completed : Successed !"),
                           ChannelLine(1, "OK=1, NG=0."),
                           Totals(1, 0),
                       }));
    EXPECT_EQ(engine.gauge(1).colour, GaugeColour::Blue);
    EXPECT_EQ(engine.gauge(1).position, engine.gauge(1).maximum);

    Handle(1, Report(0xF0, 0x2C));
    Handle(3, Report(0xF0, 0x06));
    Handle(1, Report(0xF0, 0x06));
    const std::vector<std::string> lines = Lines();
    // Three more parts at three lines each make nine; the first part's lines were checked above.
    const std::vector<std::string> tail(lines.end() - 9, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        ChannelLine(1, "Progrmming Completed : Failed : Error=0x2c!"),
                        ChannelLine(1, "OK=1, NG=1."),
                        Totals(1, 1),
                        ChannelLine(3, "Progrmming Completed : Successed !"),
                        ChannelLine(3, "OK=1, NG=0."),
                        Totals(2, 1),
                        ChannelLine(1, "Progrmming Completed : Successed !"),
                        ChannelLine(1, "OK=2, NG=1."),
                        Totals(3, 1),
                    }));
    EXPECT_EQ(engine.channel(1).operation.offlineOkCount, 2);
    EXPECT_EQ(engine.channel(1).operation.offlineFailCount, 1);
    EXPECT_EQ(engine.channel(3).operation.offlineOkCount, 1);
    EXPECT_EQ(totals.okTotal, 3U);
    EXPECT_EQ(totals.ngTotal, 1U);
    // The hook hears of failed parts too, and index 1 is the failed one. The channel counts in a
    // part already include that part and belong to its channel alone: 2 and 1 here, while the
    // totals stand at 3 and 1.
    ASSERT_EQ(hook.parts.size(), 4U);
    EXPECT_EQ(hook.parts[1].channel, 1);
    EXPECT_EQ(hook.parts[1].result, 0x2C);
    EXPECT_FALSE(hook.parts[1].good());
    EXPECT_EQ(hook.parts[3].channelOk, 2);
    EXPECT_EQ(hook.parts[3].channelNg, 1);
}

TEST_F(ProgressReports, AFailedPartTurnsTheBarRedAndFull) {
    // Starts part way and blue, so both changes show: the position jumps to the maximum already
    // set, 64, and the colour turns.
    engine.SetGauge(4, {30, 64, GaugeColour::Blue, true});
    Handle(4, Report(0xF0, 0x2C));
    EXPECT_EQ(engine.gauge(4), (GaugeState{64, 64, GaugeColour::Red, true}));
    EXPECT_EQ(Lines()[1], ChannelLine(4, "OK=0, NG=1."));
}

TEST_F(ProgressReports, DamagedReportsChangeNothing) {
    std::vector<Bytes> damaged;
    // Flipping the lowest bit moves the sum by one, whichever byte it hits, so each of the eight
    // must be refused. The loop stops before the CRC bytes, since a change there goes unnoticed.
    for (std::size_t i = 0; i < 8; ++i) {
        Bytes r = Report(0xF0, 0x06);
        r[i] ^= 0x01;
        damaged.push_back(r);
    }
    // These seven bytes still add up to 0x200, so only the length can give them away.
    damaged.push_back(Bytes{0xFD, 0xF0, 0x06, 0x00, 0x00, 0x00, 0x0D}); // seven bytes
    damaged.push_back({});
    const GaugeState start{3, 10, GaugeColour::Blue, true};
    engine.SetGauge(0, start);
    for (const Bytes& r : damaged)
        Handle(0, r);
    // Sound reports this time: only the channel number, one past the last and one below the first,
    // keeps them from being counted.
    Handle(8, Report(0xF0, 0x06)); // no such channel
    Handle(-1, Report(0xF0, 0x06));
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(engine.gauge(0), start);
    EXPECT_EQ(totals, logging::PartCounters{});
    EXPECT_EQ(engine.channel(0).operation.offlineOkCount, 0);
}

TEST_F(ProgressReports, AReportLeavesTheRunningOperationAlone) {
    OpenPort(0);
    auto ch = operations::EngineTestAccess::Channel(engine, 0);
    // Gives the channel the look of an operation in progress, with values that would show if a
    // report ended the operation, moved its block or set its timeout anew.
    ch.operation.busy = true;
    ch.operation.currentOperation = operations::CodeValue(operations::OperationCode::ProgramFlash);
    ch.operation.blockIndex = 8;
    ch.link.timeoutTicks = 321;
    Handle(0, Report(0x40, 0, 3, 16));
    Handle(0, Report(0xF0, 0x06));
    EXPECT_TRUE(ch.operation.busy);
    EXPECT_EQ(ch.operation.currentOperation,
              operations::CodeValue(operations::OperationCode::ProgramFlash));
    EXPECT_EQ(ch.operation.blockIndex, 8);
    EXPECT_EQ(ch.link.timeoutTicks, 321);
}

TEST_F(ProgressReports, ReportsReachTheHandlerOnConnectedAndUnconnectedChannels) {
    engine.setProgressReports(
        std::make_unique<operations::SessionProgressReports>(engine, totals, hook));
    OpenPort(0, /*connected=*/true);
    OpenPort(1, /*connected=*/false);
    // From here the report takes the whole way in: wire bytes, the engine's reception, then the
    // installed handler.
    engine.onBytesReceived(0, kt::Wire(Report(0xF0, 0x06)));
    engine.onBytesReceived(1, kt::Wire(Report(0xF0, 0x31)));
    EXPECT_EQ(totals.okTotal, 1U);
    EXPECT_EQ(totals.ngTotal, 1U);
    EXPECT_EQ(Lines()[3], ChannelLine(1, "Progrmming Completed : Failed : Error=0x31!"));
    EXPECT_FALSE(engine.channel(1).link.connected);
}
