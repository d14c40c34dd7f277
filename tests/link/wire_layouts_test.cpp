// The three layouts that cross the wire (chip block, setup block, progress
// report) against bytes written down by hand from their tables, and read
// back. The program and the simulated unit share these codecs, so a round
// trip alone would not show a field in the wrong place: the bytes are pinned.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "link/byte_order.h"
#include "link/chip_block.h"
#include "link/progress_report.h"
#include "link/setup_block.h"

using namespace korvel::link;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every field a distinct value, so that a field in the wrong place shows.
ChipBlock SampleChipBlock() {
    ChipBlock b;
    b.programmerModelCode = 12;
    b.familyCode = 0x80;
    b.modelIndex = 5;
    b.randomByte = 0xA5;
    b.autoDetect = 0x0F;
    b.reservedWord = 0x2122;
    b.setupRandom = 0xBEEF;
    b.flashBytes = FlashBytesField(128);
    b.flashSizeKB = 128;
    b.pageCount = 0x0102;
    b.pageSize = 0x0304;
    b.nvmSize = 0x0506;
    b.nvmStart = 0x0A0B0C0D;
    b.modeFlags = 0x6C;
    b.levelFlags = 0x21;
    b.signalFlags = 0x96;
    b.memoryFlags = 0x53;
    b.checkFlags = 0x81;
    b.familyFlags = 0x01;
    b.flashStart = 0x11223344;
    b.powerUpDelay = 0x31;
    b.powerDownDelay = 0x32;
    b.insertDelay = 0x33;
    b.removeDelay = 0x34;
    b.flashCrc = 0xC1C2;
    b.flashAcc = 0xC3C4;
    b.nvmCrc = 0xC5C6;
    b.nvmAcc = 0xC7C8;
    b.spareChecksum1 = 0x4142;
    b.spareChecksum2 = 0x4344;
    b.optionDataLength = 0x30;
    b.runShutTime = 0x5152;
    return b;
}

// SampleChipBlock by hand, eight bytes a line.
const Bytes kSampleChipBlockBytes = {
    0x00, 0x00, 0x00, 0x0C,
    0x80, 0x05, 0xA5, 0x0F, // 0: zeros, model, family, index, random, auto
    0x22, 0x21, 0xEF, 0xBE,
    0x00, 0x00, 0x00, 0x00, // 8: reservedWord, setupRandom, zeros
    0x00, 0x00, 0x02, 0x00,
    0x80, 0x00, 0x02, 0x01, // 16: flash bytes, KiB, page count
    0x04, 0x03, 0x06, 0x05,
    0x00, 0x01, 0x0D, 0x0C, // 24: page size, NVM size, 0, 1, nvmStart low
    0x6C, 0x21, 0x96, 0x53,
    0x81, 0x01, 0x44, 0x33, // 32: six flag bytes, flashStart ...
    0x22, 0x11, 0x31, 0x32,
    0x33, 0x34, 0x0B, 0x0A, // 40: ... flashStart, four delays, nvmStart high
    0xC2, 0xC1, 0xC4, 0xC3,
    0xC6, 0xC5, 0xC8, 0xC7, // 48: flash CRC, ACC, NVM CRC, ACC
    0x42, 0x41, 0x44, 0x43,
    0x30, 0x00, 0x52, 0x51, // 56: spare sums, option length, 0, run-shut
};

SetupBlock SampleSetupBlock() {
    SetupBlock s;
    s.chip = SampleChipBlock();
    s.snEnable = 0x0F;
    s.snLength = 4;
    s.snIncrement = 0x6162;
    s.snAddress = 0x63646566;
    s.snValue = 0x71727374;
    s.limitEnable = 0x0F;
    s.limitCount = 0x81828384;
    std::iota(s.optionBytes.begin(), s.optionBytes.end(), std::uint8_t{1});
    s.modelName = MakeNameField<setup_block::kModelNameWidth>("SC32F52128LF1G");
    s.productName = MakeNameField<setup_block::kProductNameWidth>("firmware.hex");
    for (std::size_t i = 0; i < s.randomBytes.size(); ++i)
        s.randomBytes[i] = static_cast<std::uint8_t>(i * 3);
    return s;
}

struct Row {
    std::size_t offset;
    Bytes bytes;
};

Bytes Text(std::string_view text, std::size_t width) {
    Bytes field(width, 0);
    std::copy(text.begin(), text.end(), field.begin());
    return field;
}

// SampleSetupBlock by hand, row after row with no gap.
Bytes SampleSetupBlockBytes() {
    Bytes options(128);
    std::iota(options.begin(), options.end(), std::uint8_t{1});
    Bytes random(64);
    for (std::size_t i = 0; i < random.size(); ++i)
        random[i] = static_cast<std::uint8_t>(i * 3);
    const Row rows[] = {
        {0, {0x5A, 0x57, 0x4C, 0x50}}, // tag "ZWLP"
        {4, kSampleChipBlockBytes},
        {68, {0x0F, 0x04, 0x62, 0x61}},             // snEnable, snLength, snIncrement
        {72, {0x66, 0x65, 0x64, 0x63}},             // snAddress
        {76, {0x74, 0x73, 0x72, 0x71}},             // snValue
        {80, {0x00, 0x00, 0x00, 0x00}},             //
        {84, {0x0F, 0x00, 0x84, 0x83, 0x82, 0x81}}, // limitEnable, 0, limitCount
        {90, Bytes(22, 0)},
        {112, options},
        {240, Text("SC32F52128LF1G", 16)},
        {256, Text("firmware.hex", 48)},
        {304, random},
        {368, Bytes(140, 0)},
        // The CRC over 0..507 and the 16-bit sum of 0..509, worked out by hand
        // from the one-shift-per-byte definition.
        {508, {0x49, 0x20, 0x66, 0x57}},
    };
    Bytes block;
    for (const Row& row : rows) {
        EXPECT_EQ(block.size(), row.offset) << "the rows leave a gap or overlap";
        block.insert(block.end(), row.bytes.begin(), row.bytes.end());
    }
    EXPECT_EQ(block.size(), kSetupBlockSize);
    return block;
}

} // namespace

TEST(ByteOrder, LowByteFirstAndNothingPastTheEnd) {
    Bytes bytes(7, 0xEE);
    PutLe16(bytes, 0, 0x1234);
    PutLe32(bytes, 2, 0xA1B2C3D4);
    EXPECT_EQ(bytes, (Bytes{0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0xEE}));
    EXPECT_EQ(GetLe16(bytes, 0), 0x1234);
    EXPECT_EQ(GetLe32(bytes, 2), 0xA1B2C3D4u);

    // A field that runs past the span is cut: not written, read as zero.
    PutLe32(bytes, 5, 0x01020304);
    EXPECT_EQ(bytes[5], 0x04);
    EXPECT_EQ(bytes[6], 0x03);
    EXPECT_EQ(GetLe32(bytes, 5), 0x0304u);
    EXPECT_EQ(GetLe16(bytes, 7), 0);
    EXPECT_EQ(GetLe32(Bytes{}, 0), 0u);
}

TEST(ChipBlockLayout, WritesTheHandWrittenBytesAndReadsThemBack) {
    std::array<std::uint8_t, kChipBlockSize> bytes;
    bytes.fill(0xEE); // whatever the buffer held before
    WriteChipBlock(bytes, SampleChipBlock());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), kSampleChipBlockBytes);

    std::array<std::uint8_t, kChipBlockSize> given{};
    std::copy(kSampleChipBlockBytes.begin(), kSampleChipBlockBytes.end(), given.begin());
    EXPECT_EQ(ReadChipBlock(given), SampleChipBlock());
}

TEST(ChipBlockLayout, FlashSizeFieldKeepsTheQuarterKiBCountTo16Bits) {
    struct Case {
        std::uint16_t kib;
        Bytes bytes; // block bytes 16..19
    };
    for (const Case& c :
         {Case{128, {0x00, 0x00, 0x02, 0x00}}, Case{32, {0x00, 0x80, 0x00, 0x00}},
          Case{0x4000, {0x00, 0x00, 0x00, 0x00}}, Case{0x4001, {0x00, 0x04, 0x00, 0x00}}}) {
        ChipBlock b;
        b.flashBytes = FlashBytesField(c.kib);
        std::array<std::uint8_t, kChipBlockSize> bytes{};
        WriteChipBlock(bytes, b);
        EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.begin() + 20), c.bytes) << c.kib << " KiB";
    }
}

TEST(SetupBlockLayout, WritesTheHandWrittenBytesAndReadsThemBack) {
    const Bytes expected = SampleSetupBlockBytes();
    std::array<std::uint8_t, kSetupBlockSize> bytes;
    bytes.fill(0xEE);
    WriteSetupBlock(bytes, SampleSetupBlock());
    for (std::size_t i = 0; i < kSetupBlockSize; ++i)
        EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;

    std::array<std::uint8_t, kSetupBlockSize> given{};
    std::copy(expected.begin(), expected.end(), given.begin());
    EXPECT_TRUE(SetupBlockChecksHold(given));
    EXPECT_EQ(ReadSetupBlock(given), SampleSetupBlock());
    EXPECT_EQ(NameText(ReadSetupBlock(given).productName), "firmware.hex");
}

TEST(SetupBlockLayout, ChecksFailForAnyChangedByte) {
    const Bytes expected = SampleSetupBlockBytes();
    for (const std::size_t at : {std::size_t{0}, std::size_t{200}, std::size_t{507},
                                 std::size_t{508}, std::size_t{509}, std::size_t{511}}) {
        std::array<std::uint8_t, kSetupBlockSize> damaged{};
        std::copy(expected.begin(), expected.end(), damaged.begin());
        damaged[at] ^= 0x01;
        EXPECT_FALSE(SetupBlockChecksHold(damaged)) << "byte " << at;
    }
}

TEST(SetupBlockLayout, NameFieldsMarkAnEmptyTextAndCutALongOne) {
    struct Case {
        std::string text;
        Bytes field;
    };
    Bytes question(16, 0);
    question[0] = '?';
    Bytes cut(16);
    for (std::size_t i = 0; i < cut.size(); ++i)
        cut[i] = static_cast<std::uint8_t>('A' + i);
    for (const Case& c :
         {Case{"", question}, Case{"ABCDEFGHIJKLMNOPQRST", cut}, Case{"LK", Text("LK", 16)}}) {
        const auto field = MakeNameField<16>(c.text);
        EXPECT_EQ(Bytes(field.begin(), field.end()), c.field) << c.text;
    }
    EXPECT_EQ(NameText(MakeNameField<16>("ABCDEFGHIJKLMNOPQRST")), "ABCDEFGHIJKLMNOP");
}

TEST(ProgressReportLayout, WritesTheHandWrittenBytesAndReadsThemBack) {
    struct Case {
        ProgressReport report;
        Bytes bytes; // the last one makes the eight add up to 0 modulo 256
    };
    const Case cases[] = {
        {{0xF0, 0x06, 0, 0}, {0xFD, 0xF0, 0x06, 0x00, 0x00, 0x00, 0x00, 0x0D}},
        {{0xF0, 0x2C, 0, 0}, {0xFD, 0xF0, 0x2C, 0x00, 0x00, 0x00, 0x00, 0xE7}},
        {{0x40, 0x00, 5, 64}, {0xFD, 0x40, 0x00, 0x05, 0x00, 0x40, 0x00, 0x7E}},
        {{0x50, 0x00, 0x0201, 0x0403}, {0xFD, 0x50, 0x00, 0x01, 0x02, 0x03, 0x04, 0xA9}},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, kReportSize> bytes;
        bytes.fill(0xEE);
        WriteProgressReport(bytes, c.report);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), c.bytes);
        Bytes packet = c.bytes;
        packet.insert(packet.end(), {0x12, 0x34}); // a CRC nobody checks
        EXPECT_EQ(ReadProgressReport(packet), c.report);
    }
}

TEST(ProgressReportLayout, ShortOrUncheckedReportsReadAsNothing) {
    const Bytes good = {0xFD, 0xF0, 0x06, 0x00, 0x00, 0x00, 0x00, 0x0D};
    EXPECT_FALSE(ReadProgressReport(Bytes(good.begin(), good.begin() + 7)));
    for (std::size_t i = 0; i < good.size(); ++i) {
        Bytes changed = good;
        changed[i] = static_cast<std::uint8_t>(changed[i] + 1);
        EXPECT_FALSE(ReadProgressReport(changed)) << "byte " << i;
    }
}
