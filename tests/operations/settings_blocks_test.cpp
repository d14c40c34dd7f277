/*
 * Checks the byte layout of the 64-byte chip block and the 512-byte setup block that carries it at
 * offset 4. Sample settings, chip, checksums and options go through the builders, and the bytes
 * are read back at fixed offsets as little-endian fields. The builders draw their random bytes
 * from a RandomSource, so a fixed source makes the result predictable and two different fixed
 * sources reveal which positions are random. The last tests run the system source, for which just
 * the set of changing positions and the range of values can be checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "link/byte_order.h"
#include "link/packet_crc.h"
#include "operations/settings/settings_blocks.h"

using namespace korvel;
using namespace korvel::operations;

namespace {

// Gives the same byte and word on every call, so two instances made with equal values are
// interchangeable and a block built twice comes out the same.
class FixedRandom : public RandomSource {
public:
    FixedRandom(std::uint8_t byte, std::uint16_t word) : byte_(byte), word_(word) {}
    std::uint8_t Byte() override { return byte_; }
    std::uint16_t Word() override { return word_; }

private:
    std::uint8_t byte_;
    std::uint16_t word_;
};

using ChipBlock = std::array<std::uint8_t, 64>;
using SetupBlock = std::array<std::uint8_t, 512>;

// The little-endian field of `width` bytes (1 to 4) at `offset`.
template <std::size_t N>
std::uint32_t Le(const std::array<std::uint8_t, N>& block, int offset, int width) {
    // The span is cut to `width` first, so a one-byte field cannot pick up its neighbours. The
    // comparisons rely on the absent high bytes reading as zero.
    return link::GetLe32(
        std::span(block).subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(width)),
        0);
}

// Every field a distinct value, so that a field in the wrong place shows.
chips::ChipModel SampleChip() {
    // Multi-byte values have a different number in each byte, such as 0x0102, so swapped bytes
    // show as well as swapped fields.
    chips::ChipModel chip;
    chip.name = "SC32F52128LF1G";
    chip.familyCode = 0x80;
    chip.modelIndex = 5;
    chip.flashSizeKB = 128;
    chip.pageCount = 0x0102;
    chip.pageSize = 0x0304;
    chip.nvmSize = 0x0506;
    chip.nvmStart = 0x0A0B0C0D;
    chip.flashStart = 0x11223344;
    chip.optionDataLength = 0x30;
    return chip;
}

ProgramSettings SampleSettings() {
    ProgramSettings s;
    s.programmerModelCode = 12;
    s.autoDetect = 0x0F;
    s.reservedWord = 0x2122;
    s.modeFlags = 0x6C;
    s.levelFlags = 0x21;
    s.signalFlags = 0x96;
    s.memoryFlags = 0x53;
    s.checkFlags = 0x81;
    s.familyFlags = 0x01;
    s.powerUpDelay = 0x31;
    s.powerDownDelay = 0x32;
    s.insertDelay = 0x33;
    s.removeDelay = 0x34;
    s.spareChecksum1 = 0x4142;
    s.spareChecksum2 = 0x4344;
    s.runShutTime = 0x5152;
    s.snEnable = 0x0F;
    s.snLength = 4;
    s.snIncrement = 0x6162;
    s.snAddress = 0x63646566;
    s.snValue = 0x71727374;
    s.limitEnable = 0x0F;
    s.limitCount = 0x81828384;
    return s;
}

// Eight different bytes in four words; they must land in this order at 48, 50, 52 and 54 of the
// chip block.
const ImageChecksums kChecksums{0xC1C2, 0xC3C4, 0xC5C6, 0xC7C8};

std::array<std::uint8_t, 128> SampleOptions() {
    std::array<std::uint8_t, 128> options{};
    // Fills 1 to 128, so a copy that is shifted, cut short or left zero differs from the source.
    std::iota(options.begin(), options.end(), std::uint8_t{1});
    return options;
}

// The chip and product name can be replaced; settings, checksums and options stay the same, so two
// results differ just by what the caller varied.
SetupBlock BuildSample(RandomSource& random, const chips::ChipModel& chip = SampleChip(),
                       const std::string& product = "firmware.hex") {
    SetupBlock block;
    block.fill(0xEE); // whatever the buffer held before
    const auto options = SampleOptions();
    BuildSetupBlock(block, SampleSettings(), chip, kChecksums, options, product, random);
    return block;
}

struct Field {
    int offset;
    int width;
    std::uint32_t value;
};

} // namespace

TEST(ChipBlock, FieldsSitWhereTheUnitsReadThem) {
    ChipBlock block;
    // A byte the builder leaves unwritten stays 0xEE, so even the fields expected to be 0 are
    // shown to be written.
    block.fill(0xEE);
    FixedRandom random(0xA5, 0);
    BuildChipBlock(block, SampleSettings(), SampleChip(), kChecksums, 0xBEEF, random);
    // Rows must stay in offset order without gaps. Flash size appears twice: 128 at 20, and in
    // bytes at 16, 128 * 1024 = 0x00020000. The NVM start 0x0A0B0C0D is split, low half at 30 and
    // high half at 46.
    const Field fields[] = {
        {0, 3, 0},       {3, 1, 12},      {4, 1, 0x80},    {5, 1, 5},           {6, 1, 0xA5},
        {7, 1, 0x0F},    {8, 2, 0x2122},  {10, 2, 0xBEEF}, {12, 4, 0},          {16, 4, 0x00020000},
        {20, 2, 128},    {22, 2, 0x0102}, {24, 2, 0x0304}, {26, 2, 0x0506},     {28, 1, 0},
        {29, 1, 1},      {30, 2, 0x0C0D}, {32, 1, 0x6C},   {33, 1, 0x21},       {34, 1, 0x96},
        {35, 1, 0x53},   {36, 1, 0x81},   {37, 1, 0x01},   {38, 4, 0x11223344}, {42, 1, 0x31},
        {43, 1, 0x32},   {44, 1, 0x33},   {45, 1, 0x34},   {46, 2, 0x0A0B},     {48, 2, 0xC1C2},
        {50, 2, 0xC3C4}, {52, 2, 0xC5C6}, {54, 2, 0xC7C8}, {56, 2, 0x4142},     {58, 2, 0x4344},
        {60, 1, 0x30},   {61, 1, 0},      {62, 2, 0x5152},
    };
    // Holds the end of the previous row, where the next must begin: {0, 3} ends at 3 and {3, 1}
    // starts there. Ending at 64 shows the table accounts for the whole block.
    int covered = 0;
    for (const Field& f : fields) {
        EXPECT_EQ(Le(block, f.offset, f.width), f.value) << "offset " << f.offset;
        EXPECT_EQ(f.offset, covered) << "the table leaves a gap";
        covered = f.offset + f.width;
    }
    EXPECT_EQ(covered, 64);
}

TEST(ChipBlock, FlashSizeInBytes) {
    struct Case {
        std::uint16_t kib;
        std::array<std::uint8_t, 4> bytes;
    };
    // 32 KiB is 0x8000 and sets byte 17, while 64 KiB is 0x10000 and needs byte 18, so a size
    // truncated to 16 bits would fail for the larger two.
    for (const Case& c : {Case{128, {0x00, 0x00, 0x02, 0x00}}, Case{64, {0x00, 0x00, 0x01, 0x00}},
                          Case{32, {0x00, 0x80, 0x00, 0x00}}}) {
        chips::ChipModel chip = SampleChip();
        chip.flashSizeKB = c.kib;
        ChipBlock block{};
        FixedRandom random(0, 0);
        BuildChipBlock(block, SampleSettings(), chip, kChecksums, 0, random);
        EXPECT_EQ((std::array<std::uint8_t, 4>{block[16], block[17], block[18], block[19]}),
                  c.bytes)
            << c.kib << " KiB";
    }
}

TEST(SetupBlock, LayoutAroundTheChipBlock) {
    FixedRandom random(0x5C, 0x1234);
    const SetupBlock block = BuildSample(random);

    EXPECT_EQ((std::array<std::uint8_t, 4>{block[0], block[1], block[2], block[3]}),
              (std::array<std::uint8_t, 4>{'Z', 'W', 'L', 'P'}));
    ChipBlock chip;
    // The setup block's builder takes its word from the source; here the same 0x1234 is passed by
    // hand, so both chip blocks must agree byte for byte.
    FixedRandom same(0x5C, 0x1234);
    BuildChipBlock(chip, SampleSettings(), SampleChip(), kChecksums, 0x1234, same);
    EXPECT_TRUE(std::equal(chip.begin(), chip.end(), block.begin() + 4))
        << "the chip block at 4 carries setupRandom";

    // The chip block ends at 4 + 64 = 68, where these fields begin; the last one ends at 86 + 4 =
    // 90.
    const Field fields[] = {{68, 1, 0x0F},       {69, 1, 4},          {70, 2, 0x6162},
                            {72, 4, 0x63646566}, {76, 4, 0x71727374}, {80, 4, 0},
                            {84, 1, 0x0F},       {85, 1, 0},          {86, 4, 0x81828384}};
    for (const Field& f : fields)
        EXPECT_EQ(Le(block, f.offset, f.width), f.value) << "offset " << f.offset;
    for (std::size_t i = 90; i < 112; ++i)
        EXPECT_EQ(block[i], 0) << i;
    const auto options = SampleOptions();
    EXPECT_TRUE(std::equal(options.begin(), options.end(), block.begin() + 112));
    // Building a string from a pointer stops at the first zero byte, so these two checks also need
    // a terminator after the name.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[240])), "SC32F52128LF1G");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[256])), "firmware.hex");
    for (std::size_t i = 256 + 12; i < 304; ++i)
        EXPECT_EQ(block[i], 0) << i;
    for (std::size_t i = 304; i < 368; ++i)
        EXPECT_EQ(block[i], 0x5C) << i;
    for (std::size_t i = 368; i < 508; ++i)
        EXPECT_EQ(block[i], 0) << "unassigned byte " << i;

    // The CRC at 508 is itself part of the sum over bytes 0 to 509, so it has to be stored before
    // the sum is taken. 510 bytes can add up to 130050, hence the cut to 16 bits.
    EXPECT_EQ(Le(block, 508, 2), link::CalcPacketCrc(block, 0, 507));
    const unsigned sum = std::accumulate(block.begin(), block.begin() + 510, 0u);
    EXPECT_EQ(Le(block, 510, 2), sum & 0xFFFF);
}

TEST(SetupBlock, NamesAreCutOrMarkedEmpty) {
    FixedRandom random(0, 0);
    chips::ChipModel unnamed = SampleChip();
    unnamed.name.clear();
    const SetupBlock empty = BuildSample(random, unnamed, "");
    // An empty name becomes '?' followed by zeros, in the 16-byte chip name field and the 48-byte
    // product field alike.
    std::vector<std::uint8_t> expected(16, 0);
    expected[0] = '?';
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), empty.begin() + 240));
    expected.assign(48, 0);
    expected[0] = '?';
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), empty.begin() + 256));

    // 60 characters exceed the 48-byte field. The cut name fills it up to byte 303 and leaves no
    // room for a terminator.
    const std::string longName(60, 'p');
    const SetupBlock cut = BuildSample(random, SampleChip(), longName);
    EXPECT_TRUE(std::all_of(cut.begin() + 256, cut.begin() + 304, [](auto b) { return b == 'p'; }));
    EXPECT_NE(cut[304], 'p') << "the random bytes follow untouched";
}

TEST(SetupBlock, TwoBlocksDifferOnlyInTheirRandomPartsAndChecks) {
    // The chip block's random byte 6 and word at 10 move by 4 inside the setup block. The CRC and
    // sum at 508 to 511 change because they cover the random bytes.
    std::set<std::size_t> randomParts = {4 + 6, 4 + 10, 4 + 11, 508, 509, 510, 511};
    for (std::size_t i = 304; i < 368; ++i)
        randomParts.insert(i);

    // The two sources differ in each byte they give, so each random position must differ and the
    // sets can be compared for equality.
    FixedRandom first(0x11, 0x2222);
    FixedRandom second(0x33, 0x4444);
    const SetupBlock a = BuildSample(first);
    const SetupBlock b = BuildSample(second);
    std::set<std::size_t> differ;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) differ.insert(i);
    EXPECT_EQ(differ, randomParts);

    // Built in a row from the run's own source: never anywhere else.
    SystemRandomSource system;
    const SetupBlock c = BuildSample(system);
    const SetupBlock d = BuildSample(system);
    // Two real draws may agree by chance at a position, so differences must lie within the random
    // parts but need not fill them.
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (c[i] != d[i]) {
            EXPECT_TRUE(randomParts.count(i)) << "byte " << i << " differs";
        }
    }
    EXPECT_NE(c, d);
}

TEST(SystemRandomSource, StaysBelowTheTopValue) {
    SystemRandomSource random;
    std::uint8_t maxByte = 0;
    std::uint16_t maxWord = 0;
    for (int i = 0; i < 20000; ++i) {
        maxByte = std::max(maxByte, random.Byte());
        maxWord = std::max(maxWord, random.Word());
    }
    // 255 and 65535 must not be drawn. The lower bound on maxByte guards against a source that
    // meets these limits by returning small values.
    EXPECT_LE(maxByte, 254);
    EXPECT_LE(maxWord, 65534);
    EXPECT_GT(maxByte, 200) << "the whole range is used";
}
