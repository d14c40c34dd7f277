// A unit taking a firmware upgrade: blocks masked as the format says, the
// order checked, the new version reported once the end request came; and
// the firmware files the simulator makes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "firmware_image.h"
#include "firmware_receiver.h"
#include "program_side.h"
#include "request_builder.h"
#include "unit.h"

using namespace korvel;
using namespace korvel::sim;
using namespace korvel::sim::testing;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The values the sender picks freely for one block. The defaults are all acceptable to the unit:
// the pad runs 2, 3, 4 and so on and wraps after 254, so 0xFF never occurs.
struct BlockMask {
    std::uint16_t r = 0xABCD;
    std::uint8_t header0 = 0;
    std::uint8_t header1 = 1;
    std::function<std::uint8_t(std::size_t)> pad = [](std::size_t i) {
        return static_cast<std::uint8_t>((i + 2) % 255);
    };
};

// Block `k` of `data` as the program sends it, written from the format:
// data byte 4i + m XOR the low byte of R (m = 0, 2) or its high byte (m = 1),
// the fourth byte 0; a pad of three random bytes and a zero per group; each
// of the first 2048 payload bytes XORed with the pad byte at its position.
Bytes BlockRequest(std::size_t k, const Bytes& data, const BlockMask& mask = {}) {
    // Eight header bytes, 4128 of payload and two of CRC. The payload is 2048 data bytes plus 520
    // pad groups of four, and 4128 is the 0x1020 stored low byte first in p[6] and p[7].
    Bytes p(8 + 4128 + 2, 0);
    p[0] = 0xB7;
    p[1] = static_cast<std::uint8_t>(k * 4);
    p[2] = static_cast<std::uint8_t>(mask.r);
    p[3] = static_cast<std::uint8_t>(mask.r >> 8);
    p[4] = mask.header0;
    p[5] = mask.header1;
    p[6] = 0x20;
    p[7] = 0x10;
    std::uint8_t* payload = p.data() + 8;
    std::uint8_t* pad = payload + 2048;
    // Counts only the bytes drawn from mask.pad, not the zeros between them, so draw 700 lands in
    // group 233 at pad position 933.
    std::size_t random = 0;
    // The groups make 2080 pad bytes. Only the first 2048 mask data; the last 32 are sent but
    // XORed with nothing.
    for (std::size_t g = 0; g < 520; ++g) {
        for (std::size_t j = 0; j < 3; ++j)
            pad[4 * g + j] = mask.pad(random++);
        pad[4 * g + 3] = 0;
    }
    for (std::size_t i = 0; i < 2048; ++i) {
        const std::size_t m = i % 4;
        // Past the end of `data` the block is filled with zeros, so an image need not be a
        // multiple of 2048 bytes.
        const std::uint8_t plain = k * 2048 + i < data.size() ? data[k * 2048 + i] : 0;
        // Where m is 3 the pad byte is zero as well, so the fourth byte of each group goes out as
        // 0 whatever the data held.
        payload[i] = m == 3 ? 0 : plain ^ static_cast<std::uint8_t>(m == 1 ? mask.r >> 8 : mask.r);
        payload[i] ^= pad[i];
    }
    link::SealPacket(p, p.size() - 2);
    return p;
}

// The guard bytes are parameters so that a test can send a wrong pair under a good CRC.
Bytes EndRequest(std::uint8_t guard0 = 0x5A, std::uint8_t guard1 = 0xA5) {
    Bytes p = {0xBD, 0x00, guard0, guard1, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0, 0};
    link::SealPacket(p, 10);
    return p;
}

Bytes Joined(const Unit::Replies& replies) {
    Bytes all;
    for (const auto& r : replies)
        all.insert(all.end(), r.wire.begin(), r.wire.end());
    return all;
}

// A unit at V1.05 with zero chip times, so that an image naming V1.07 or V1.08 shows up as a
// change in its identity text.
UnitConfig Older() {
    UnitConfig c;
    c.identityText = "Korvel200QMT Gang Programmer V1.05, SN 00001";
    c.chipTimes = ChipTimes{{}, {}, {}, false};
    return c;
}

// Unmasks a firmware file's data as the format says, for checking the maker.
Bytes FileData(const Bytes& file) {
    const auto word = [&](std::size_t at) { return link::GetLe16(file, at); };
    // The word at 15 is the key for the length at 23, and also for the last address at 17 that the
    // maker's test reads.
    const std::size_t length = word(23) ^ word(15);
    // Rounds up to a multiple of 16: 6144 stays 6144, while 6145 would become 6160.
    const std::size_t dataSize = (length + 15) / 16 * 16;
    Bytes data(dataSize);
    for (std::size_t n = 0; n < dataSize; ++n) {
        // Bytes 0 and 2 of a group share one mask byte, and so do 1 and 3. The pattern repeats
        // every 4096 bytes, but the mask table holds 3290, from offset 25 up to the data at 3315.
        // So n = 3291 uses t = 3289, while n = 3292 to 4095 is stored unmasked.
        const std::size_t t = (n / 4 * 4) % 4096 + n % 2;
        data[n] = file[3315 + n] ^ (t < 3290 ? file[25 + t] : 0);
    }
    return data;
}

} // namespace

TEST(SimFirmwareUpgrade, UnmaskingUndoesTheFormatsMasking) {
    Bytes data(2048);
    data[0] = 0x00;
    data[1] = 0x0D;
    data[2] = 0x1A;
    data[3] = 0x27; // filler: not sent
    const Bytes request = BlockRequest(0, data);
    // R = 0xABCD, pad 0x02 0x03 0x04 0x00: 0x00^0xCD^0x02, 0x0D^0xAB^0x03, 0x1A^0xCD^0x04.
    EXPECT_EQ(Bytes(request.begin(), request.begin() + 12),
              (Bytes{0xB7, 0x00, 0xCD, 0xAB, 0x00, 0x01, 0x20, 0x10, 0xCF, 0xA5, 0xD3, 0x00}));
    const auto block = UnmaskFirmwareBlock(request);
    ASSERT_TRUE(block);
    // The filler 0x27 comes back as 0, since it was never sent.
    EXPECT_EQ(Bytes(block->begin(), block->begin() + 4), (Bytes{0x00, 0x0D, 0x1A, 0x00}));
}

TEST(SimFirmwareUpgrade, MadeFileFollowsTheFormat) {
    const Bytes file = MakeFirmwareFile("V1.07", 3);
    ASSERT_EQ(file.size(), 3315U + 3 * 2048 + 876 + 4);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 7),
              (Bytes{0x25, 0x01, 0x1C, 0x28, 0x03, 0x39, 0x1C})); // "KorFmWr" ^ 0x6E
    // The explicit length 8 keeps the padding zeros in the expected string; without it the literal
    // would end after "V1.07".
    EXPECT_EQ(std::string(file.begin() + 7, file.begin() + 15), std::string("V1.07\0\0\0", 8));
    const auto word = [&](std::size_t at) { return link::GetLe16(file, at); };
    // 0x1BFF is 0x0400 + 3 * 2048 - 1.
    EXPECT_EQ(word(17) ^ word(15), 0x1BFF) << "last address of 3 blocks";
    EXPECT_EQ(word(23) ^ word(15), 3 * 2048) << "data length";
    // The sum covers the whole file as stored, masked bytes included, except the four bytes that
    // hold it.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 4 < file.size(); ++i)
        sum += file[i];
    const std::size_t at = file.size() - 4;
    EXPECT_EQ(link::GetLe32(file, at), sum);
    const Bytes data = FileData(file);
    EXPECT_EQ(data, FirmwareImage("V1.07", 3));
    EXPECT_EQ(FirmwareImageVersion(data), "V1.07");
}

// By default the unit restarts on the end request without answering it, as
// the units may; --ack-upgrade-end makes it acknowledge first.
TEST(SimFirmwareUpgrade, AnUpgradedUnitReportsTheNewVersion) {
    for (const bool acknowledges : {false, true}) {
        SCOPED_TRACE(acknowledges ? "acknowledges the end" : "the units' minimum");
        UnitConfig config = Older();
        config.ackUpgradeEnd = acknowledges;
        Unit unit(config);
        ProgramSide program;
        program.setFirmwareFileVersion("V1.07");
        program.receive(
            Joined(unit.Receive(Bytes(link::kIdentifyWire.begin(), link::kIdentifyWire.end()))));
        EXPECT_EQ(program.olderFirmware, 1);

        const Bytes image = FirmwareImage("V1.07", 16);
        for (std::size_t k = 0; k < 16; ++k) {
            BlockMask mask;
            // Starts at 0xFFF4, the highest R the unit takes, and steps down to 50524 for block
            // 15, so it never wraps.
            mask.r = static_cast<std::uint16_t>(0xFFF4 - k * 1000); // new for every block
            EXPECT_EQ(Ask(unit, BlockRequest(k, image, mask)).result, 0x06) << k;
        }
        EXPECT_EQ(unit.identityText(), "Korvel200QMT Gang Programmer V1.05, SN 00001")
            << "still the old firmware until the end request";
        // Sent with Receive rather than Ask, because Ask can't tell a missing reply from one it
        // failed to decode.
        const auto endReplies = unit.Receive(Wire(EndRequest()));
        if (acknowledges) {
            ASSERT_EQ(endReplies.size(), 1U);
            EXPECT_EQ(DecodeReply(endReplies[0].wire).result, 0x06);
        } else {
            EXPECT_TRUE(endReplies.empty()) << "restarts without a word";
        }
        EXPECT_EQ(unit.identityText(), "Korvel200QMT Gang Programmer V1.07, SN 00001");
        program.receive(
            Joined(unit.Receive(Bytes(link::kIdentifyWire.begin(), link::kIdentifyWire.end()))));
        // Only the new text is listed: the V1.05 identity raised olderFirmware and did not stay in
        // `found`.
        EXPECT_EQ(program.found,
                  std::vector<std::string>{"Korvel200QMT Gang Programmer V1.07, SN 00001"});
    }
}

TEST(SimFirmwareUpgrade, BlocksOutOfOrderOrMaskedWrongAreRefused) {
    const Bytes image = FirmwareImage("V1.07", 4);
    BlockMask highR;
    // One above the highest R accepted.
    highR.r = 0xFFF5;
    BlockMask highHeader;
    highHeader.header1 = 0xFF;
    BlockMask highPad;
    // A single bad byte well inside the pad; the others are 1, so nothing else can cause the
    // refusal.
    highPad.pad = [](std::size_t i) { return static_cast<std::uint8_t>(i == 700 ? 0xFF : 1); };
    Bytes noZero = BlockRequest(0, image);
    // The fourth byte of pad group 100. The packet is sealed again so that it is refused for its
    // pad and not for its CRC.
    noZero[8 + 2048 + 4 * 100 + 3] = 0x01;
    link::SealPacket(noZero, noZero.size() - 2);
    struct Case {
        const char* name;
        // Requests sent in order to one unit, each with the result code expected for it.
        std::vector<std::pair<Bytes, std::uint8_t>> steps;
    };
    // 0x45 answers a step out of order, 0x2A a bad mask and 0x25 a wrong guard. A refused block
    // also drops the progress made: after 0 and then 2, block 1 is refused although it was next in
    // line. A firmware without a version is noticed only at the end request, so its block still
    // gets 0x06.
    const std::vector<Case> cases = {
        {"block 1 first", {{BlockRequest(1, image), 0x45}}},
        {"a block skipped", {{BlockRequest(0, image), 0x06}, {BlockRequest(2, image), 0x45}}},
        {"after a refusal the upgrade starts over",
         {{BlockRequest(0, image), 0x06},
          {BlockRequest(2, image), 0x45},
          {BlockRequest(1, image), 0x45},
          {EndRequest(), 0x45}}},
        {"block 0 again starts over",
         {{BlockRequest(0, image), 0x06}, {BlockRequest(0, image), 0x06}}},
        {"R above 0xFFF4", {{BlockRequest(0, image, highR), 0x2A}}},
        {"a header byte above 254", {{BlockRequest(0, image, highHeader), 0x2A}}},
        {"a pad byte above 254", {{BlockRequest(0, image, highPad), 0x2A}}},
        {"a pad group without its zero", {{noZero, 0x2A}}},
        {"end request with another guard",
         {{BlockRequest(0, image), 0x06}, {EndRequest(0x5A, 0xA6), 0x25}}},
        {"end request without blocks", {{EndRequest(), 0x45}}},
        {"a firmware that names no version",
         {{BlockRequest(0, Bytes(2048, 0x11)), 0x06}, {EndRequest(), 0x45}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh unit for each case, so that no upgrade half done carries over.
        Unit unit(Older());
        for (const auto& [request, code] : c.steps)
            EXPECT_EQ(Ask(unit, request).result, code);
        // Holds for accepted blocks too: without an accepted end request the old firmware stays.
        EXPECT_EQ(unit.identityText(), Older().identityText);
    }
}

TEST(SimFirmwareUpgrade, TheNewFirmwareEndsAnOfflineRun) {
    UnitConfig config = Older();
    config.offline.parts = 3;
    config.chipTimes = ChipTimes{20ms, 40ms, 2ms, true};
    Unit unit(config);
    const Bytes setup = SetupBlockFor(kLks);
    // The setup has to be in the unit before the restart request below can start the off-line run.
    Ask(unit, DownloadRequest(setup, setup));
    unit.Receive(Wire(FinishRestart(link::kFinishRestartGuard)), 0ns);
    // Makes sure a run is really going, or the check after the upgrade would pass for nothing.
    ASSERT_TRUE(unit.NextReportDue());
    const Bytes image = FirmwareImage("V1.08", 1);
    EXPECT_EQ(Ask(unit, BlockRequest(0, image)).result, 0x06);
    EXPECT_TRUE(unit.NextReportDue()) << "a block alone changes nothing yet";
    EXPECT_TRUE(unit.Receive(Wire(EndRequest())).empty());
    EXPECT_FALSE(unit.NextReportDue());
    // The comma is matched too, so the version must end right there.
    EXPECT_NE(unit.identityText().find("V1.08,"), std::string::npos);
}

// The keep-firmware fault: the end request is taken like any other, but the
// unit restarts as it was.
TEST(SimFirmwareUpgrade, KeepFirmwareFaultAcknowledgesButKeepsTheOldVersion) {
    UnitConfig config = Older();
    config.faults.keepFirmware = true;
    // Makes the end request visible: by default a good one gets no reply, and Ask would return
    // 0xFF.
    config.ackUpgradeEnd = true;
    Unit unit(config);
    const Bytes image = FirmwareImage("V1.07", 2);
    for (std::size_t k = 0; k < 2; ++k)
        EXPECT_EQ(Ask(unit, BlockRequest(k, image, BlockMask{})).result, 0x06) << k;
    EXPECT_EQ(Ask(unit, EndRequest()).result, 0x06);
    EXPECT_EQ(unit.identityText(), Older().identityText);
}
