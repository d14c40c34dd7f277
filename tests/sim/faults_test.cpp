/*
 * Checks the faults a unit can be given on the command line by what a program on the other end
 * gets back. WithFaults turns the options into the configuration of unit 1, and Results sends
 * requests to that unit in order and notes the result of each. The order of requests matters,
 * since several faults count requests or last until an erase.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request_builder.h"
#include "unit.h"
#include "unit_options.h"

using namespace korvel;
using namespace korvel::sim;
using namespace korvel::sim::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Two units are configured so that a fault may name unit 2, but the configuration returned is that
// of unit 1. A fault for unit 2 must therefore have no effect in these tests.
UnitConfig WithFaults(std::vector<std::string_view> args) {
    args.insert(args.end(), {"--dir", "d", "--units", "2"});
    const auto parsed = ParseOptions(args);
    EXPECT_TRUE(parsed.ok()) << parsed.error;
    return BuildUnitConfigs(parsed.options).at(0);
}

// The values run from 0x11 to 0x11 + 0xDF = 0xF0, so no byte looks erased, as 0x00 or as 0xFF.
Bytes Pattern(std::uint8_t seed) {
    Bytes b(4096);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(0x11 + ((i + seed) % 0xE0));
    return b;
}

// The result the program's receive path gets for each request, in order;
// -1 where no reply came.
std::vector<int> Results(Unit& unit, const std::vector<Bytes>& requests) {
    std::vector<int> results;
    for (const auto& request : requests) {
        const auto replies = unit.Receive(Wire(request));
        results.push_back(replies.empty() ? -1 : DecodeReply(replies[0].wire).result);
    }
    return results;
}

const Bytes kBlank = Short(link::kCmdChipFunction, link::kSubBlankCheck, kLks);
const Bytes kErase = Short(link::kCmdChipFunction, link::kSubErase, kLks);
const Bytes kRead0 = Short(link::kCmdReadFlash, 0, kLks);

} // namespace

TEST(SimFaults, EachFaultAsTheProgramSeesIt) {
    const Bytes program0 = Block(link::kCmdProgramFlash, 0, kLks, Pattern(1));
    const Bytes program4 = Block(link::kCmdProgramFlash, 4, kLks, Pattern(2));
    const Bytes identify(link::kIdentifyWire.begin(), link::kIdentifyWire.end());
    struct Case {
        const char* fault;
        std::vector<Bytes> requests;
        std::vector<int> results;
    };
    // A number after the slash narrows a fault to one block or sub-function: 0x95/4 hits block 4
    // and spares block 0, and 0x93/3 lets the blank check through and falls silent at the erase.
    // In the last case the second run gets 0x2C at block 0, yet its block 4 and the third run get
    // 0x06.
    const std::vector<Case> cases = {
        {"1:not-blank", {kBlank, kErase, kBlank}, {0x15, 0x06, 0x06}},
        {"1:protected", {kBlank, kRead0, kErase, kBlank, kRead0}, {0x13, 0x13, 0x06, 0x06, 0}},
        {"1:result:0x95/4:0x2C", {program4, program0, program4}, {0x2C, 0x06, 0x2C}},
        {"1:result:0x93:0x45", {kBlank, kErase, kRead0}, {0x45, 0x45, 0}},
        {"1:silent-from:0x9B", {kBlank, kRead0, kBlank}, {0x06, -1, -1}},
        {"1:silent-from:0x93/3", {kBlank, kErase, kBlank}, {0x06, -1, -1}},
        {"1:disconnect:2", {kBlank, kBlank, kBlank}, {0x06, 0x06, -1}},
        {"1:bad-crc:2", {kBlank, kBlank, kBlank}, {0x06, 0x23, 0x06}},
        // Every second programming run fails at its first block; the blocks
        // after it belong to the same chip.
        {"1:fail-every:2",
         {kErase, program0, program4, kErase, program0, program4, kErase, program0},
         {0x06, 0x06, 0x06, 0x06, 0x2C, 0x06, 0x06, 0x06}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Unit unit(WithFaults({"--fault", c.fault}));
        EXPECT_EQ(Results(unit, c.requests), c.results);
    }

    // A silenced unit answers not even the identify request any more.
    Unit silenced(WithFaults({"--fault", "1:silent-from:0x93"}));
    EXPECT_EQ(Results(silenced, {kBlank}), std::vector<int>{-1});
    EXPECT_TRUE(silenced.Receive(identify).empty());
    // The identify request counts for neither N.
    Unit disconnecting(WithFaults({"--fault", "1:disconnect:1", "--fault", "1:bad-crc:1"}));
    // Both faults have N = 1, so if the identify request counted, the unit would use them up here.
    // Instead the next request gets the reply with the bad CRC, and the one after it gets none.
    EXPECT_EQ(disconnecting.Receive(identify).size(), 1U);
    EXPECT_FALSE(disconnecting.disconnected());
    EXPECT_EQ(Results(disconnecting, {kBlank, kBlank}), (std::vector<int>{0x23, -1}));
    EXPECT_TRUE(disconnecting.disconnected());
}

TEST(SimFaults, ResultFaultLeavesTheChipUntouched) {
    // The blank check gets 0x06 after the refused block; had the data been written, it would get
    // 0x15.
    Unit unit(WithFaults({"--fault", "1:result:0x95:0x2C"}));
    EXPECT_EQ(Results(unit, {Block(link::kCmdProgramFlash, 0, kLks, Pattern(1)), kBlank}),
              (std::vector<int>{0x2C, 0x06}));
}

TEST(SimFaults, BadByteReadsBackInvertedInEveryDataRead) {
    Unit unit(WithFaults({"--fault", "1:bad-byte:0x0802", "--fault", "2:not-blank"}));
    const Bytes p = Pattern(3);
    EXPECT_EQ(Ask(unit, Block(link::kCmdProgramFlash, 0, kLks, p)).result, 0x06);
    Bytes expected(p.begin(), p.begin() + 4096);
    // For index 0x802 = 2050 and seed 3 the pattern gives 0x11 + 2053 % 224 = 0x36, so the reads
    // must show 0xC9. In the 4-byte read from 0x0800 that is the third byte.
    expected[0x802] = static_cast<std::uint8_t>(~expected[0x802]);
    EXPECT_EQ(Ask(unit, kRead0).data, expected);
    EXPECT_EQ(Ask(unit, ReadAddress(kLks, 0x0800, 4)).data,
              (Bytes{p[0x800], p[0x801], static_cast<std::uint8_t>(~p[0x802]), p[0x803]}));
    EXPECT_EQ(unit.chip().flash()[0x802], p[0x802]) << "the chip itself holds the right byte";
    // The other unit's fault is its own.
    EXPECT_EQ(Results(unit, {kBlank}), std::vector<int>{0x15}); // programmed, not the fault
    Unit clean(WithFaults({"--fault", "2:not-blank"}));
    EXPECT_EQ(Results(clean, {kBlank}), std::vector<int>{0x06});
}
