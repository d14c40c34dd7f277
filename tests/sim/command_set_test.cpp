/*
 * Sends request packets to a simulated unit and checks the status or data that comes back for
 * flash, NVM, option bytes, IDs and downloads. Most tests list Steps, which RunSteps sends in
 * order to one Unit, so a step sees the chip as the earlier steps left it. The scenarios of a
 * table each start with a unit of their own and can count on a blank chip. Chip requests carry a
 * ChipSpec, while the download requests rely on a setup block accepted before them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "request_builder.h"
#include "unit.h"

using namespace korvel;
using namespace korvel::sim;
using namespace korvel::sim::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Fill(std::size_t size, std::uint8_t value) {
    return Bytes(size, value);
}

// Bytes that are neither erased value and differ from block to block.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
    // The multiplier 31 is odd, so 256 bytes in a row run through all 256 values before they
    // repeat. A byte depends on its index and the seed alone, so a shorter pattern is the start of
    // a longer one with the same seed; the 512-byte NVM read below relies on that.
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(0x5A ^ (i * 31 + seed));
    // With 0x00 and 0xFF replaced, a programmed byte can't pass for an erased one on either kind
    // of chip, and a fill with the erased value really asks for bits to go back.
    for (auto& x : b)
        if (x == 0x00 || x == 0xFF) x = 0x3C;
    return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Only clears bits, so the result may be programmed over `b` on a chip that erases to 0xFF.
Bytes Masked(Bytes b, std::uint8_t mask) {
    for (auto& x : b)
        x &= mask;
    return b;
}

// One request and what must come back. An empty `data`, written {} in the tables, means the
// payload is not compared.
struct Step {
    std::string what;
    Bytes request;
    std::uint8_t result;       // CheckFrame's verdict: 0 for data, else the status
    std::optional<Bytes> data; // the payload of a data reply
};

// When a reply is missing, ASSERT_FALSE leaves this function only: the remaining steps are skipped
// and the calling test goes on. It has to come before the echo check, which reads six bytes of the
// reply.
void RunSteps(Unit& unit, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const Decoded reply = Ask(unit, step.request);
        ASSERT_FALSE(reply.packet.empty()) << "no reply";
        EXPECT_EQ(reply.result, step.result);
        // Every reply echoes the request's first six bytes.
        EXPECT_TRUE(
            std::equal(step.request.begin(), step.request.begin() + 6, reply.packet.begin()));
        if (step.data) {
            EXPECT_EQ(reply.data, *step.data);
        }
    }
}

// The default unit number 1 is also the one the expected ID in the option byte scenario is derived
// from, so the two must change together.
UnitConfig Plain(int unitNumber = 1) {
    UnitConfig c;
    c.identityText = "Korvel200QMT";
    c.unitNumber = unitNumber;
    return c;
}

constexpr std::uint8_t kProgram = link::kCmdProgramFlash;
constexpr std::uint8_t kReadFlash = link::kCmdReadFlash;
constexpr std::uint8_t kChip = link::kCmdChipFunction;

// The spec travels with the request, so one chip can be checked under different flags: with only
// its NVM programmed it passes for kLks, but gets 0x15 once the flags include erasing the NVM.
Bytes BlankCheck(const ChipSpec& c) {
    return Short(kChip, link::kSubBlankCheck, c);
}
Bytes Erase(const ChipSpec& c) {
    return Short(kChip, link::kSubErase, c);
}

} // namespace

// Programming moves bits one way: from 1 to 0 where erased is 0xFF, from 0 to 1 where it is 0x00.
// A block that needs the other direction gets 0x04 and is refused as a whole.
TEST(SimCommandSet, FlashProgramsOnlyTowardsTheProgrammedStateUntilErased) {
    const Bytes p = Pattern(4096, 1);
    // Block numbers count KiB while a block holds 4 KiB. Block 4 therefore covers 4 to 8 KiB, of
    // which this chip has the first 2048 bytes; block 6 starts exactly at its end and gets 0x55.
    ChipSpec sixK = kLks;
    sixK.flashBytes = 6 * 1024; // the block at 4 KiB reaches past the end
    const Bytes half = Pattern(2048, 2);
    struct Scenario {
        const char* name;
        std::vector<Step> steps;
    };
    // For LKS the first byte of p is 0x5B. Masked with 0x0F it becomes 0x0B, which only clears
    // bits and gets 0x06. Writing 0xFF over 0x5B would have to set the bits 0xA4 and gets 0x04.
    const std::vector<Scenario> scenarios = {
        {"LKS, erased 0xFF",
         {
             {"fresh chip is blank", BlankCheck(kLks), 0x06, {}},
             {"program block 4", Block(kProgram, 4, kLks, p), 0x06, {}},
             {"no longer blank", BlankCheck(kLks), 0x15, {}},
             {"read block 4", Short(kReadFlash, 4, kLks), 0, p},
             {"read block 0 is erased", Short(kReadFlash, 0, kLks), 0, Fill(4096, 0xFF)},
             {"bits back to 1 need an erase", Block(kProgram, 4, kLks, Fill(4096, 0xFF)), 0x04, {}},
             {"nothing of the refused block was written", Short(kReadFlash, 4, kLks), 0, p},
             {"more bits to 0 is fine", Block(kProgram, 4, kLks, Masked(p, 0x0F)), 0x06, {}},
             {"read it", Short(kReadFlash, 4, kLks), 0, Masked(p, 0x0F)},
             {"erase", Erase(kLks), 0x06, {}},
             {"blank again", BlankCheck(kLks), 0x06, {}},
             {"and programmable again", Block(kProgram, 4, kLks, p), 0x06, {}},
         }},
        {"FG, erased 0x00",
         {
             {"reads 0x00 when erased", Short(kReadFlash, 0, kFg), 0, Fill(4096, 0x00)},
             {"blank", BlankCheck(kFg), 0x06, {}},
             {"program", Block(kProgram, 60, kFg, p), 0x06, {}},
             {"bits back to 0 need an erase", Block(kProgram, 60, kFg, Fill(4096, 0)), 0x04, {}},
             {"0xFF over anything is fine", Block(kProgram, 60, kFg, Fill(4096, 0xFF)), 0x06, {}},
             {"not blank", BlankCheck(kFg), 0x15, {}},
             {"erase", Erase(kFg), 0x06, {}},
             {"last block reads erased", Short(kReadFlash, 60, kFg), 0, Fill(4096, 0x00)},
         }},
        {"the chip's end",
         {
             {"a last block reaching past the end",
              Block(kProgram, 4, sixK, Concat(half, p)),
              0x06,
              {}},
             {"reads erased past the end", Short(kReadFlash, 4, sixK), 0,
              Concat(half, Fill(2048, 0xFF))},
             {"a block starting at the end", Block(kProgram, 6, sixK, p), 0x55, {}},
             {"reading it", Short(kReadFlash, 6, sixK), 0x55, {}},
         }},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        Unit unit(Plain());
        RunSteps(unit, s.steps);
    }
}

// Shows which flags and addresses reach the NVM, and what read-out protection turns away: reads
// get 0x13 and programming 0x10, while the ID stays readable. An erase clears the chip and lifts
// the protection.
TEST(SimCommandSet, NvmAndOptionBytesFollowTheRegionAddressing) {
    ChipSpec lks = kLks;
    lks.memoryFlags = 0x43; // erase and write the NVM area
    const Bytes nvm = Pattern(1024, 3);
    // The NVM block carries the NVM image; bytes beyond the NVM area carry nothing defined.
    const Bytes nvmBlock = Concat(nvm, Fill(3072, link::kUndefinedRequestByte));
    // An option write carries these 128 bytes only, so the read after it must show 0xFF in the
    // other 128 of the 256.
    const Bytes options = Pattern(256, 4);
    const Bytes firstOptions(options.begin(), options.begin() + 128);
    // The flash is programmed from its start once below: a new chip, the next ID.
    const Uid unitUid = UidForChip(UidForUnit(1), 1);
    // That scenario sends block 0 twice, but the second time it is refused with 0x10, and the ID
    // read after it must still be the one for count 1.
    const Bytes uid(unitUid.begin(), unitUid.end());
    ChipSpec cptProtect = kCpt;
    cptProtect.checkFlags = link::kCheckEnableProtection;
    struct Scenario {
        const char* name;
        std::vector<Step> steps;
    };
    // The order matters in the LKS scenario: the read after the erase with kLks proves that the
    // NVM survived, before the erase with flags 0x43 turns the same 1024 bytes to 0xFF. For CPT,
    // 256 option bytes and 3840 zeros make up the 4096 of a full block.
    const std::vector<Scenario> scenarios = {
        {"LKS NVM at nvmStart 0",
         {
             {"program NVM", Block(link::kCmdProgramNvm, 0, lks, nvmBlock), 0x06, {}},
             {"read NVM: nvmSize bytes", Short(link::kCmdReadNvm, 0, lks), 0, nvm},
             {"flash untouched", BlankCheck(kLks), 0x06, {}},
             {"NVM counts for blank when it is to be erased", BlankCheck(lks), 0x15, {}},
             {"erase without the NVM bits", Erase(kLks), 0x06, {}},
             {"keeps the NVM", Short(link::kCmdReadNvm, 0, kLks), 0, nvm},
             {"erase with them", Erase(lks), 0x06, {}},
             {"clears it", Short(link::kCmdReadNvm, 0, lks), 0, Fill(1024, 0xFF)},
             {"NVM is read by address", ReadAddress(kLks, 0x10, 4), 0, Fill(4, 0xFF)},
             {"a block past the NVM area", Block(link::kCmdProgramNvm, 8, lks, nvmBlock), 0x55, {}},
         }},
        {"SC NVM, and refusing bits back to 1",
         {
             {"program NVM", Block(link::kCmdProgramNvm, 0, kSc, Pattern(4096, 5)), 0x06, {}},
             {"read NVM: 512 bytes", Short(link::kCmdReadNvm, 0, kSc), 0, Pattern(512, 5)},
             {"reprogram with bits back to 1",
              Block(link::kCmdProgramNvm, 0, kSc, Fill(4096, 0xFF)),
              0x04,
              {}},
         }},
        {"CPT: the NVM block at 0x08010000 is the option bytes",
         {
             {"program NVM block",
              Block(link::kCmdProgramNvm, 0, kCpt, Concat(options, Fill(3840, 0))),
              0x06,
              {}},
             {"read option data", Short(kChip, link::kSubReadNvm, kCpt), 0, options},
             {"read by address", ReadAddress(kCpt, 0x08010000, 256), 0, options},
             {"no NVM to read", Short(link::kCmdReadNvm, 0, kCpt), 0x55, {}},
         }},
        {"option write and read-out protection",
         {
             {"write options, no protection",
              ChipRequest(kChip, link::kSubWriteOptions, kCpt, link::kOptionPayload, firstOptions),
              0x06,
              {}},
             {"the 128 written, the rest erased", Short(kChip, link::kSubReadNvm, kCpt), 0,
              Concat(firstOptions, Fill(128, 0xFF))},
             {"program a flash block", Block(kProgram, 0, kCpt, Pattern(4096, 6)), 0x06, {}},
             {"write options with protection",
              ChipRequest(kChip, link::kSubWriteOptions, cptProtect, link::kOptionPayload,
                          firstOptions),
              0x06,
              {}},
             {"blank check", BlankCheck(kCpt), 0x13, {}},
             {"read flash", Short(kReadFlash, 0, kCpt), 0x13, {}},
             {"read NVM", Short(link::kCmdReadNvm, 0, kCpt), 0x13, {}},
             {"read option data", Short(kChip, link::kSubReadNvm, kCpt), 0x13, {}},
             {"read address", ReadAddress(kCpt, 0x08000000, 16), 0x13, {}},
             {"program", Block(kProgram, 0, kCpt, Pattern(4096, 6)), 0x10, {}},
             {"the ID stays readable", Short(kChip, link::kSubReadUid, kCpt), 0, uid},
             {"erase lifts it", Erase(kCpt), 0x06, {}},
             {"blank", BlankCheck(kCpt), 0x06, {}},
             {"readable", Short(kReadFlash, 0, kCpt), 0, Fill(4096, 0xFF)},
         }},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        Unit unit(Plain());
        RunSteps(unit, s.steps);
    }
}

TEST(SimCommandSet, ReadAddressCoversFlashAndNothingElse) {
    Unit unit(Plain());
    const Bytes p = Pattern(4096, 7);
    RunSteps(unit, {{"program", Block(kProgram, 0, kFg, p), 0x06, {}},
                    {"and the last block", Block(kProgram, 60, kFg, p), 0x06, {}}});
    const Bytes fromFlash(p.begin() + 0x100, p.begin() + 0x100 + 64);
    // 0x07FFFFF0 lies 16 bytes below the start of flash at 0x08000000, so a 32-byte read gives 16
    // filler bytes and then p[0] to p[15].
    const Bytes acrossStart = Concat(Fill(16, 0x00), Bytes(p.begin(), p.begin() + 16));
    // Block 60 ends at 60 + 4 = 64 KiB, which is address 0x08010000, so the last 16 bytes of flash
    // are the last 16 of p. Pattern yields no 0x00, so the filler can't be taken for data.
    const Bytes acrossEnd = Concat(Bytes(p.end() - 16, p.end()), Fill(16, 0x00));
    // A request for 5000 bytes is cut to 4096, which is exactly p. A request for one byte comes
    // back as three, with 0x00 in the other two.
    RunSteps(unit,
             {
                 {"inside flash", ReadAddress(kFg, 0x08000100, 64), 0, fromFlash},
                 {"across the start of flash", ReadAddress(kFg, 0x07FFFFF0, 32), 0, acrossStart},
                 {"across the end of flash", ReadAddress(kFg, 0x08010000 - 16, 32), 0, acrossEnd},
                 {"capped at 4096", ReadAddress(kFg, 0x08000000, 5000), 0, p},
                 {"a short read still reads as data", ReadAddress(kFg, 0x08000000, 1), 0,
                  Bytes{p[0], 0x00, 0x00}},
             });
}

// Both units get the same request and neither has been programmed, so the unit number alone makes
// the IDs differ. Asking the first one again shows that reading doesn't move it on to another ID.
TEST(SimCommandSet, UniqueIdDiffersPerUnit) {
    Unit one(Plain(1));
    Unit two(Plain(2));
    const auto request = Short(kChip, link::kSubReadUid, kLks);
    const Decoded a = Ask(one, request);
    const Decoded b = Ask(two, request);
    EXPECT_EQ(a.result, 0);
    ASSERT_EQ(a.data.size(), link::kUidSize);
    ASSERT_EQ(b.data.size(), link::kUidSize);
    EXPECT_NE(a.data, b.data);
    EXPECT_EQ(Ask(one, request).data, a.data) << "stable";
}

// A request with other chip data counts as a chip swap. The last step would get 0x15 if the
// contents programmed into the first LKS came back with it.
TEST(SimCommandSet, AnotherGeometryIsAnotherChip) {
    Unit unit(Plain());
    RunSteps(unit, {
                       {"program LKS", Block(kProgram, 0, kLks, Pattern(4096, 8)), 0x06, {}},
                       {"an FG chip is put in", Short(kReadFlash, 0, kFg), 0, Fill(4096, 0x00)},
                       {"and an LKS again: a fresh one", BlankCheck(kLks), 0x06, {}},
                   });
}

TEST(SimCommandSet, MalformedAndUnknownRequests) {
    ChipSpec huge = kLks;
    huge.flashBytes = 8u << 20;
    ChipSpec hugeNvm = kLks;
    hugeNvm.nvmSize = 8192;
    auto badCrc = BlankCheck(kLks);
    // The last byte belongs to the CRC, so the contents of the request stay intact.
    badCrc.back() ^= 0x40;
    auto lengthLies = BlankCheck(kLks);
    lengthLies[link::kHeaderLength] = 207;
    // The CRC is computed again after the length was changed; otherwise the packet would be wrong
    // in two ways and 0x2A would not point to the length alone.
    link::SealPacket(lengthLies, lengthLies.size() - 2);
    Unit unit(Plain());
    // The two firmware steps break different rules: block 1 arrives before block 0 and gets 0x45,
    // while block 0 comes in order but with 4096 bytes and gets 0x2A. The last step shows that the
    // refusals left the chip blank.
    RunSteps(
        unit,
        {
            {"unknown command", ChipRequest(0x97, 0, kLks, 208), 0x25, {}},
            {"unknown sub-function", Short(kChip, 0x34, kLks), 0x25, {}},
            {"firmware block 1 before block 0",
             ChipRequest(link::kCmdFirmwareBlock, link::kFirmwareBlockNumberStep, kLks, 4128),
             0x45,
             {}},
            {"firmware block of the wrong size",
             ChipRequest(link::kCmdFirmwareBlock, 0, kLks, 4096),
             0x2A,
             {}},
            {"wrong payload length for the command", ChipRequest(kProgram, 0, kLks, 208), 0x2A, {}},
            {"length field disagrees with the packet", lengthLies, 0x2A, {}},
            {"flash beyond 4 MiB", BlankCheck(huge), 0x51, {}},
            {"NVM beyond 4 KiB", BlankCheck(hugeNvm), 0x51, {}},
            {"bad CRC", badCrc, 0x23, {}},
            {"still serving", BlankCheck(kLks), 0x06, {}},
        });
}

// Store requests carry no chip data; their limits come from the setup block. That is why a store
// gets 0x45 before a setup is accepted, and why block 32, at 32 KiB the end of the kLks flash,
// gets 0x55.
TEST(SimCommandSet, DownloadIntoTheUnitsStorage) {
    const Bytes setup = SetupBlockFor(kLks);
    Bytes otherHalf = setup;
    otherHalf[300] ^= 1;
    // The damage here and in badSum goes into both halves of the request, so comparing the halves
    // finds nothing and the refusal has to come from the check itself.
    Bytes badCrc = setup;
    badCrc[link::setup_block::kCrc] ^= 1;
    Bytes badSum = setup;
    badSum[link::setup_block::kSum + 1] ^= 1;
    const Bytes p = Pattern(4096, 9);
    const auto store = [](std::uint8_t command, std::uint16_t block, const Bytes& data) {
        return Packet(command, block, data);
    };
    Unit unit(Plain());
    RunSteps(
        unit,
        {
            {"store before any setup", store(link::kCmdStoreFlash, 0, p), 0x45, {}},
            {"halves differ", DownloadRequest(setup, otherHalf), 0x23, {}},
            {"setup CRC broken", DownloadRequest(badCrc, badCrc), 0x23, {}},
            {"setup sum broken", DownloadRequest(badSum, badSum), 0x23, {}},
            {"masked with another parameter", DownloadRequest(setup, setup, 0x1234), 0x06, {}},
            {"setup", DownloadRequest(setup, setup), 0x06, {}},
            {"flash block 4", store(link::kCmdStoreFlash, 4, p), 0x06, {}},
            {"flash block past the chip", store(link::kCmdStoreFlash, 32, p), 0x55, {}},
            {"NVM block", store(link::kCmdStoreNvm, 0, Pattern(4096, 10)), 0x06, {}},
            {"finish with the wrong guard", FinishRestart({'K', 'Q', 'M', 'T', 0x00}), 0x25, {}},
            {"finish", FinishRestart(link::kFinishRestartGuard), 0x06, {}},
        });
    ASSERT_TRUE(unit.store().setup().has_value());
    EXPECT_TRUE(std::equal(setup.begin(), setup.end(), unit.store().setup()->begin()));
    const auto flash = unit.store().flash();
    // Asserted before the comparison at offset 4 * 1024 = 4096, because std::equal with three
    // iterators doesn't check the length of its second range. Block 0 was not sent, so flash[0] is
    // still erased.
    ASSERT_EQ(flash.size(), kLks.flashBytes);
    EXPECT_TRUE(std::equal(p.begin(), p.end(), flash.begin() + 4096));
    EXPECT_EQ(flash[0], 0xFF);
    const auto nvm = unit.store().nvm();
    const Bytes nvmWanted = Pattern(4096, 10);
    // Four iterators compare the lengths too: the store must hold the whole 4096-byte block,
    // although the NVM area of kLks is 1024 bytes.
    EXPECT_TRUE(std::equal(nvm.begin(), nvm.end(), nvmWanted.begin(), nvmWanted.end()));
    // The chip in the socket is not what a download writes.
    RunSteps(unit, {{"chip still blank", BlankCheck(kLks), 0x06, {}}});
}

// Every chip its own ID: the unit, the simulator's part (its seed) and the
// count of chips put in each change it; the same three give it again.
TEST(SimChipIds, EveryChipOfEveryUnitAndSimulatorHasItsOwnId) {
    // 8 units, 4 seeds and 6 counts give 192 IDs, and insert() returns false in `second` for a
    // repeat. Count 256 would collide with 0 if only its low byte were used, and 65536 if only its
    // low two bytes were.
    std::set<Uid> seen;
    for (int unit = 1; unit <= 8; ++unit)
        for (const std::uint32_t seed : {0U, 1U, 7U, 0xFFFFFFFFU})
            for (const std::uint32_t chip : {0U, 1U, 2U, 255U, 256U, 65536U})
                EXPECT_TRUE(seen.insert(UidForChip(UidForUnit(unit, seed), chip)).second)
                    << unit << " " << seed << " " << chip;
    EXPECT_EQ(UidForChip(UidForUnit(3, 7), 5), UidForChip(UidForUnit(3, 7), 5));
}
