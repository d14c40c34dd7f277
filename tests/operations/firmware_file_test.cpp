// The units' firmware file, built as the format lays it out (the tests'
// support), read back by LoadFirmwareFile.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "operations/firmware/firmware_file.h"
#include "support/firmware_files.h"

using namespace korvel;
using operations::FirmwareFileError;
using operations::LoadFirmwareFile;

using namespace korvel::testing::firmware_files;

TEST(FirmwareFile, ValidAndInvalidFiles) {
    struct Case {
        const char* name;
        FileShape shape;
        // Runs after the file is built, checksum included, so a changed byte no longer agrees with
        // it; a fault set through the shape is there from the start.
        std::function<void(Bytes&)> damage; // applied to the finished file
        std::optional<FirmwareFileError> error;
        std::uint16_t blocks = 0; // of a valid file
        std::string version;      // of a valid file
    };
    const auto none = [](Bytes&) {};
    // A block covers 0x400 addresses from 0x1000 on and holds 2048 data bytes: a last address of
    // 0x4BFF gives 15 blocks, which need 30720 bytes. The same 30720 bytes with the shape's own
    // last address, which makes 16 blocks, fall one block short, hence EndBeyondData.
    const std::vector<Case> cases = {
        {"valid", {}, none, {}, 16, "V1.07"},
        {"version field not beginning with V", {.version = "v1.07"}, none, {}, 16, ""},
        {"length not a multiple of 16", {.length = 32760}, none, {}, 16, "V1.07"},
        {"last address ending mid-block",
         {.lastAddress = 0x4BFF, .length = 30720, .dataBytes = 30720},
         none,
         {},
         15,
         "V1.07"},
        {"checksum off by one",
         {},
         [](Bytes& f) { ++f[f.size() - 4]; },
         FirmwareFileError::BadChecksum,
         0,
         ""},
        {"a data byte changed",
         {},
         [](Bytes& f) { f[kDataAt + 100] ^= 1; },
         FirmwareFileError::BadChecksum,
         0,
         ""},
        {"a filler byte changed",
         {},
         [](Bytes& f) { f[f.size() - 10] ^= 1; },
         FirmwareFileError::BadChecksum,
         0,
         ""},
        {"marker byte changed",
         {},
         [](Bytes& f) { f[3] ^= 1; },
         FirmwareFileError::BadMarker,
         0,
         ""},
        {"marker byte zero", {}, [](Bytes& f) { f[0] = 0; }, FirmwareFileError::BadMarker, 0, ""},
        {"larger than the 64 KiB buffer",
         {},
         [](Bytes& f) { f.resize(65537); },
         FirmwareFileError::TooLong,
         0,
         ""},
        {"checksum cut short",
         {},
         [](Bytes& f) { f.pop_back(); },
         FirmwareFileError::TooShort,
         0,
         ""},
        {"ends inside the mask table",
         {},
         [](Bytes& f) { f.resize(3000); },
         FirmwareFileError::TooShort,
         0,
         ""},
        {"marker only", {}, [](Bytes& f) { f.resize(5); }, FirmwareFileError::TooShort, 0, ""},
        {"declared length beyond the file",
         {.length = 40000},
         none,
         FirmwareFileError::TooShort,
         0,
         ""},
        {"last address below 0x1000",
         {.lastAddress = 0x0FFF},
         none,
         FirmwareFileError::EndBelowStart,
         0,
         ""},
        {"last address beyond the data",
         {.length = 30720, .dataBytes = 30720},
         none,
         FirmwareFileError::EndBeyondData,
         0,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = BuildFile(c.shape);
        c.damage(file);
        const auto load = LoadFirmwareFile(file);
        // A rejected file ends its case here, before the checks that read load.firmware.
        if (c.error) {
            EXPECT_FALSE(load.valid());
            EXPECT_EQ(load.error, *c.error);
            EXPECT_FALSE(load.reason.empty());
            continue;
        }
        // A failed ASSERT returns from the whole test, so the lines below never dereference
        // firmware that did not load.
        ASSERT_TRUE(load.valid()) << load.reason;
        EXPECT_EQ(load.firmware->blockCount(), c.blocks);
        EXPECT_EQ(load.firmware->versionText(), c.version);
        EXPECT_EQ(load.firmware->data, PlainData(c.shape.dataBytes));
    }
}

// Works bytes out again from the raw file. With p as the offset modulo 4096, a data byte is its
// stored byte XOR table byte (p & ~3) + (p & 1), so offset 6 takes table byte 4.
TEST(FirmwareFile, UnmaskingFollowsTheTableAndItsZeroTail) {
    const FileShape shape;
    const Bytes file = BuildFile(shape);
    const auto load = LoadFirmwareFile(file);
    ASSERT_TRUE(load.valid()) << load.reason;
    const Bytes& data = load.firmware->data;
    const auto stored = [&](std::size_t n) { return file[kDataAt + n]; };
    // Four data bytes take table bytes 0, 1, 0, 1; the next four 4, 5, 4, 5.
    EXPECT_EQ(data[0], stored(0) ^ file[kTableAt + 0]);
    EXPECT_EQ(data[1], stored(1) ^ file[kTableAt + 1]);
    EXPECT_EQ(data[2], stored(2) ^ file[kTableAt + 0]);
    EXPECT_EQ(data[3], stored(3) ^ file[kTableAt + 1]);
    EXPECT_EQ(data[5], stored(5) ^ file[kTableAt + 5]);
    EXPECT_EQ(data[6], stored(6) ^ file[kTableAt + 4]);
    // Past the 3290 table bytes the table reads 0; after 4096 it starts over.
    EXPECT_EQ(data[3292], stored(3292));
    // Offset 4095 would take table byte 4093, far past the end. The last real one, 3289, serves
    // offset 3291, which makes 3292 the first byte stored unmasked.
    EXPECT_EQ(data[4095], stored(4095));
    EXPECT_EQ(data[4096], stored(4096) ^ file[kTableAt + 0]);
    EXPECT_EQ(data[4097], stored(4097) ^ file[kTableAt + 1]);
}

TEST(FirmwareFile, HeaderWordsAreXoredWithTheBaseWord) {
    const auto load = LoadFirmwareFile(
        BuildFile({.base = 0xBEEF, .lastAddress = 0x2FFF, .length = 16384, .dataBytes = 16384}));
    ASSERT_TRUE(load.valid()) << load.reason;
    // 0x2FFF XORed with 0xBEEF is 0x9110, so an end address read without the base word would not
    // match. Addresses 0x1000 to 0x2FFF are 8 blocks of 0x400, and 8 times 2048 is the 16384 bytes
    // loaded.
    EXPECT_EQ(load.firmware->firmwareEnd, 0x2FFF);
    EXPECT_EQ(load.firmware->blockCount(), 8);
    EXPECT_EQ(load.firmware->data.size(), 16384U);
}

TEST(FirmwareFile, BlockCountFromTheLastAddress) {
    struct Case {
        std::uint16_t end;
        std::uint16_t blocks;
    };
    // The end is set directly because the loader turns away one below 0x1000. 0x13FF is the last
    // address of the first block and 0x1400 the first of the second; 0x0FFF gives 0 blocks instead
    // of wrapping round.
    for (const Case c :
         {Case{0x1000, 1}, Case{0x13FF, 1}, Case{0x1400, 2}, Case{0x4FFF, 16}, Case{0x0FFF, 0}}) {
        operations::LoadedFirmware firmware;
        firmware.firmwareEnd = c.end;
        EXPECT_EQ(firmware.blockCount(), c.blocks) << std::hex << c.end;
    }
}

TEST(FirmwareFile, AnInvalidFileStillNamesItsVersionOnceTheMarkerMatched) {
    Bytes damaged = BuildFile({});
    damaged[kDataAt] ^= 0x80;
    const auto load = LoadFirmwareFile(damaged);
    ASSERT_EQ(load.error, FirmwareFileError::BadChecksum);
    // Exactly five characters are read, so this does not rely on a closing zero in the array.
    EXPECT_EQ(std::string(load.version.data(), 5), "V1.07");
    // Now both the data and the marker are damaged, and without the marker the version stays all
    // zeros.
    damaged[1] ^= 0x80;
    EXPECT_EQ(LoadFirmwareFile(damaged).version, (std::array<char, 8>{}));
}
