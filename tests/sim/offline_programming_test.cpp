// A unit programming chips on its own after a download and the restart
// request: the reports of every stage of every chip, and when they are due.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "link/progress_report.h"
#include "program_side.h"
#include "request_builder.h"
#include "unit.h"
#include "unit_replies.h"

using namespace korvel;
using namespace korvel::sim;
using namespace korvel::sim::testing;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

using Report = link::ProgressReport;

// The ten bytes are the eight of the report and two of CRC. The EXPECT checks don't stop the test,
// so an unreadable packet yields an empty Report and the caller can go on; packet[0] is read only
// if there is one.
Report ReadReport(const Unit::Reply& reply) {
    const Decoded d = DecodeReply(reply.wire);
    EXPECT_EQ(d.packet.size(), 10U);
    const auto report = link::ReadProgressReport(d.packet);
    EXPECT_TRUE(report) << "eight bytes that add up to 0";
    if (!d.packet.empty()) {
        EXPECT_EQ(d.packet[0], 0xFD);
    }
    return report.value_or(Report{});
}

std::string Hex(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", v);
    return text;
}

// The reports as text: "10 20 40[0-31/32] 70 F0/06 | 10 ...", a run of steps
// of one stage written once.
std::string Summary(const Unit::Replies& replies) {
    // Step reports of stages 0x40 and 0x50 are folded into one item as long as stage and total
    // stay the same and the step goes up by one. A missing or repeated step ends the run and shows
    // as a second bracket, so the comparison with the expected text catches it.
    std::string out;
    const auto add = [&](const std::string& item) { out += (out.empty() ? "" : " ") + item; };
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const Report r = ReadReport(replies[i]);
        if (r.stage == 0x40 || r.stage == 0x50) {
            std::size_t j = i;
            while (j + 1 < replies.size()) {
                const Report n = ReadReport(replies[j + 1]);
                if (n.stage != r.stage || n.steps != r.steps ||
                    n.step != ReadReport(replies[j]).step + 1)
                    break;
                ++j;
            }
            add(Hex(r.stage) + "[" + std::to_string(r.step) + "-" +
                std::to_string(ReadReport(replies[j]).step) + "/" + std::to_string(r.steps) + "]");
            // Continues after the last report of the folded run.
            i = j;
        } else if (r.stage == 0xF0) {
            add("F0/" + Hex(r.result));
            // The bar separates chips, so it is left out after the completion report of the last
            // one.
            if (i + 1 < replies.size()) add("|");
        } else {
            add(Hex(r.stage));
        }
    }
    return out;
}

// With all chip times zero, the whole run is due at the moment of the restart and a single
// DueReports(0ns) returns it. `failures` maps the number of a part, counted from 1, to the result
// code it ends with.
UnitConfig Config(int parts, std::map<int, std::uint8_t> failures = {}, ChipFaults chip = {}) {
    UnitConfig c;
    c.identityText = "Korvel200QMT Gang Programmer V1.06, SN 00001";
    c.chipTimes = ChipTimes{{}, {}, {}, false};
    c.offline = {parts, std::move(failures)};
    c.faults.chip = chip;
    return c;
}

// A download of `chip` and the restart request at `now`; the replies of the
// download are checked, the restart's acknowledgement returned.
Unit::Replies DownloadAndRestart(Unit& unit, const ChipSpec& chip,
                                 std::optional<std::uint32_t> limit = {},
                                 std::chrono::nanoseconds now = {}) {
    // The setup block has to be accepted before the flash block can be stored. Only the restart is
    // given `now`, since the run is timed from there.
    const Bytes setup = SetupBlockFor(chip, limit);
    EXPECT_EQ(Ask(unit, DownloadRequest(setup, setup)).result, 0x06);
    EXPECT_EQ(Ask(unit, Packet(link::kCmdStoreFlash, 0, Bytes(4096, 0x5A))).result, 0x06);
    return unit.Receive(Wire(FinishRestart(link::kFinishRestartGuard)), now);
}

constexpr const char* kGoodLks = "10 20 40[0-31/32] 70 F0/06";

} // namespace

// The eight bytes add up to 0 modulo 256: 0xFD + 0xF0 + 0x06 + 0x0D = 0x200. Step and total are
// two bytes each with the low byte first, so step 5 of 64 is 05 00 40 00.
TEST(SimOfflineProgramming, ReportBytesFollowTheLayout) {
    const Bytes good = BuildProgressReport(0xF0, 0x06, 0, 0);
    EXPECT_EQ(Bytes(good.begin(), good.begin() + 8),
              (Bytes{0xFD, 0xF0, 0x06, 0x00, 0x00, 0x00, 0x00, 0x0D}));
    const Bytes step = BuildProgressReport(0x40, 0, 5, 64);
    EXPECT_EQ(Bytes(step.begin(), step.begin() + 8),
              (Bytes{0xFD, 0x40, 0x00, 0x05, 0x00, 0x40, 0x00, 0x7E}));
    EXPECT_TRUE(link::PacketCrcMatches(step));
}

// The setup block decides which stages appear: the NVM flags add 0x50 and 0x80, and the option
// flag adds 0xA0. Stage 0x30 comes only for a chip that is protected or not blank, unless the
// check flag makes that an error, which ends the chip with 0x15.
TEST(SimOfflineProgramming, StagesFollowTheDownloadedJobAndTheChip) {
    ChipSpec withNvm = kLks;
    withNvm.memoryFlags = 0x43;
    ChipSpec options = kLks;
    options.levelFlags = 0x20;
    ChipSpec strict = kLks;
    strict.checkFlags = 0x01;
    ChipSpec big = kFg;
    ChipFaults notBlank;
    notBlank.notBlank = true;
    ChipFaults locked;
    locked.protectedAtStart = true;
    struct Case {
        const char* name;
        ChipSpec chip;
        ChipFaults faults;
        std::map<int, std::uint8_t> failures;
        std::string expected;
    };
    // The failure code decides where a chip stops: 0x60 after stage 0x10, 0x2C in the middle of
    // flash, 0x2D in the NVM stage. Of 32 flash steps, 0 to 16 are reported before 0x2C. A code
    // whose stage doesn't occur, such as 0x2D without NVM, is reported at the end.
    const std::vector<Case> cases = {
        {"blank chip", kLks, {}, {}, kGoodLks},
        {"64 KiB of flash", big, {}, {}, "10 20 40[0-63/64] 70 F0/06"},
        {"with the NVM area", withNvm, {}, {}, "10 20 40[0-31/32] 50[0-0/1] 70 80 F0/06"},
        {"with the option bytes", options, {}, {}, "10 20 40[0-31/32] 70 A0 F0/06"},
        {"chip not blank", kLks, notBlank, {}, "10 20 30 40[0-31/32] 70 F0/06"},
        {"chip protected", kLks, locked, {}, "10 20 30 40[0-31/32] 70 F0/06"},
        {"not blank is an error", strict, notBlank, {}, "10 20 F0/15"},
        {"interface fails", kLks, {}, {{1, 0x60}}, "10 F0/60"},
        {"flash fails midway", kLks, {}, {{1, 0x2C}}, "10 20 40[0-16/32] F0/2C"},
        {"NVM fails", withNvm, {}, {{1, 0x2D}}, "10 20 40[0-31/32] 50[0-0/1] F0/2D"},
        {"NVM code without NVM", kLks, {}, {{1, 0x2D}}, "10 20 40[0-31/32] 70 F0/2D"},
        {"verification fails", kLks, {}, {{1, 0x31}}, "10 20 40[0-31/32] 70 F0/31"},
        {"option bytes fail", options, {}, {{1, 0x4F}}, "10 20 40[0-31/32] 70 A0 F0/4F"},
        {"any other code at the end", kLks, {}, {{1, 0x99}}, "10 20 40[0-31/32] 70 F0/99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unit unit(Config(1, c.failures, c.faults));
        const auto ack = DownloadAndRestart(unit, c.chip);
        ASSERT_EQ(ack.size(), 1U);
        EXPECT_EQ(DecodeReply(ack[0].wire).result, 0x06);
        EXPECT_EQ(Summary(unit.DueReports(0ns)), c.expected);
        EXPECT_FALSE(unit.NextReportDue()) << "one chip, then the run is over";
    }
}

TEST(SimOfflineProgramming, ChosenPartsFailAndTheLimitStopsTheRun) {
    // A failed chip doesn't end the run: part 3 still follows the failure of part 2.
    Unit unit(Config(4, {{2, 0x2C}, {4, 0x31}}));
    DownloadAndRestart(unit, kLks);
    EXPECT_EQ(Summary(unit.DueReports(0ns)), std::string(kGoodLks) +
                                                 " | 10 20 40[0-16/32] F0/2C | " + kGoodLks +
                                                 " | 10 20 40[0-31/32] 70 F0/31");

    // Five parts are on hand, but the limit of 2 in the setup block ends the run after the second.
    Unit limited(Config(5));
    DownloadAndRestart(limited, kLks, /*limit=*/2);
    EXPECT_EQ(Summary(limited.DueReports(0ns)), std::string(kGoodLks) + " | " + kGoodLks);
}

// Four ways to end up with no run: no setup block, a wrong guard, a fault that answers the restart
// with 0x45, and no parts at all. In the first the restart is still acknowledged with 0x06, so the
// acknowledgement alone doesn't mean that a run has begun.
TEST(SimOfflineProgramming, NothingRunsWithoutADownloadOrAnAcceptedRestart) {
    Unit fresh(Config(3));
    EXPECT_EQ(Ask(fresh, FinishRestart(link::kFinishRestartGuard)).result, 0x06);
    EXPECT_FALSE(fresh.NextReportDue());

    Unit guarded(Config(3));
    const Bytes setup = SetupBlockFor(kLks);
    Ask(guarded, DownloadRequest(setup, setup));
    EXPECT_EQ(Ask(guarded, FinishRestart({'K', 'Q', 'M', 'T', 0x00})).result, 0x25);
    EXPECT_FALSE(guarded.NextReportDue());

    UnitConfig refusing = Config(3);
    // With nullopt as the second part of the key, the fault isn't tied to a block or sub-function
    // number.
    refusing.faults.results.push_back({{link::kCmdFinishRestart, std::nullopt}, 0x45});
    Unit faulty(refusing);
    Ask(faulty, DownloadRequest(setup, setup));
    EXPECT_EQ(Ask(faulty, FinishRestart(link::kFinishRestartGuard)).result, 0x45);
    EXPECT_FALSE(faulty.NextReportDue());

    Unit none(Config(0));
    DownloadAndRestart(none, kLks);
    EXPECT_FALSE(none.NextReportDue());
}

TEST(SimOfflineProgramming, ReportsAreDueAsTheChipAndTheSettleTimesPass) {
    ChipSpec chip = kLks;
    chip.flashBytes = 8 * 1024; // 8 steps
    chip.powerUpDelay = 10;     // 100 ms
    chip.powerDownDelay = 5;    // 50 ms
    chip.removeDelay = 3;       // 90 ms
    chip.insertDelay = 2;       // 60 ms
    UnitConfig config = Config(2);
    // 2 ms to read and 40 ms to program are for 4 KiB. The 8 KiB here take 2 * 2 = 4 ms to read,
    // and a step of 1 KiB takes 40 / 4 = 10 ms.
    config.chipTimes = ChipTimes{20ms, 40ms, 2ms, true};
    Unit unit(config);
    // A start other than zero shows that the reports are timed from the restart and not from the
    // clock's origin.
    const auto start = std::chrono::nanoseconds(5s);
    DownloadAndRestart(unit, chip, {}, start);

    // Stage by stage: when each report is due, after the restart.
    std::vector<std::chrono::nanoseconds> due;
    std::vector<std::uint8_t> stages;
    while (auto next = unit.NextReportDue()) {
        // One nanosecond early must give nothing. After that a single report is taken per round,
        // so that `due` and `stages` stay in step.
        EXPECT_TRUE(unit.DueReports(*next - 1ns).empty()) << "nothing before its time";
        const auto reports = unit.DueReports(*next, 1);
        ASSERT_EQ(reports.size(), 1U);
        due.push_back(*next - start);
        stages.push_back(ReadReport(reports[0]).stage);
    }
    // Per chip: interface, blank check after power-up (100 ms), 8 steps after
    // reading 8 KiB (4 ms), 10 ms each, verify, completion after 4 ms; the
    // second chip after power-down, removal and insertion (200 ms).
    std::vector<std::chrono::nanoseconds> expected;
    std::vector<std::uint8_t> expectedStages;
    // For the first chip this gives 0, 100, then 104 to 174 for the steps, 184 and 188 ms. The
    // second chip starts at 188 + 200 = 388 ms.
    auto t = std::chrono::nanoseconds(0);
    for (int part = 0; part < 2; ++part) {
        if (part == 1) t += 200ms;
        expected.push_back(t);
        t += 100ms;
        expected.push_back(t);
        t += 4ms;
        for (int s = 0; s < 8; ++s) {
            expected.push_back(t);
            t += 10ms;
        }
        expected.push_back(t);
        t += 4ms;
        expected.push_back(t);
        expectedStages.insert(expectedStages.end(), {0x10, 0x20});
        expectedStages.insert(expectedStages.end(), 8, 0x40);
        expectedStages.insert(expectedStages.end(), {0x70, 0xF0});
    }
    EXPECT_EQ(stages, expectedStages);
    EXPECT_EQ(due, expected);
}

TEST(SimOfflineProgramming, ARestartStartsTheRunOver) {
    UnitConfig config = Config(2);
    config.chipTimes = ChipTimes{20ms, 40ms, 2ms, true};
    Unit unit(config);
    DownloadAndRestart(unit, kLks, {}, 0ns);
    // Reading 32 KiB takes 8 * 2 = 16 ms, so the first step is due at 16 ms and the second, at 26
    // ms, is not yet.
    ASSERT_EQ(unit.DueReports(20ms).size(), 3U) << "interface, blank check, first step";
    unit.Receive(Wire(FinishRestart(link::kFinishRestartGuard)), 1s);
    const auto again = unit.DueReports(1s);
    // By 1 s the rest of the first run would be long overdue. Just two reports show that the
    // restart dropped it; the downloaded data is still there and isn't sent again.
    ASSERT_EQ(again.size(), 2U);
    EXPECT_EQ(ReadReport(again[0]).stage, 0x10);
    EXPECT_EQ(unit.NextReportDue(), std::chrono::nanoseconds(1s + 16ms)) << "after reading 32 KiB";
}

TEST(SimOfflineProgramming, TheFirstChipWaitsTheStartDelayAfterEveryRestart) {
    UnitConfig config = Config(2);
    config.offline.startDelay = 500ms;
    Unit unit(config);
    DownloadAndRestart(unit, kLks, {}, 0ns);
    EXPECT_EQ(unit.NextReportDue(), std::chrono::nanoseconds(500ms));
    EXPECT_TRUE(unit.DueReports(499ms).empty());
    // Comes before the first chip has started, so the wait begins again: 300 + 500 = 800 ms.
    unit.Receive(Wire(FinishRestart(link::kFinishRestartGuard)), 300ms);
    EXPECT_EQ(unit.NextReportDue(), std::chrono::nanoseconds(800ms)) << "counted from the restart";
    EXPECT_EQ(ReadReport(unit.DueReports(800ms, 1).at(0)).stage, 0x10);
}

TEST(SimOfflineProgramming, TheProgramTakesTheReportsOnAnyChannel) {
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected);
        Unit unit(Config(2, {{2, 0x2C}}));
        DownloadAndRestart(unit, kLks);
        ProgramSide program(connected);
        for (const auto& r : unit.DueReports(0ns))
            program.receive(r.wire);
        // The good chip sends 2 reports, 32 steps and 2 more, 36 in all. The failing one sends 2,
        // then steps 0 to 16, which are 17, and its completion, 20 in all.
        EXPECT_EQ(program.reports.size(), 36U + 20U);
        EXPECT_EQ(program.rejected, 0) << "reports are not identity replies";
        EXPECT_TRUE(program.results.empty());
        // Byte 1 of a report is the stage and byte 2 the result, so the last report is the
        // completion of the second chip with its failure code.
        EXPECT_EQ(program.reports.back()[1], 0xF0);
        EXPECT_EQ(program.reports.back()[2], 0x2C);
    }
}
