// The project file as bytes: where everything stands, what reads back, and
// what the reader refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "link/byte_order.h"
#include "link/request_layout.h"
#include "project/project_file.h"
#include "project/project_messages.h"
#include "project/project_test_support.h"

using namespace korvel;
using namespace korvel::project;
namespace kt = korvel::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A job with distinct header values, a setup block whose sizes match the
// sections, and image data that differ from byte to byte and run to run.
struct Sample {
    // programmerModelName stays empty here; the file carries the name that belongs to the model
    // code, and the reader fills it in.
    ProjectHeader header;
    std::array<std::uint8_t, link::kSetupBlockSize> block{};
    Bytes flash;
    Bytes nvm;

    // The order matters: the pattern fills the whole setup block first, then the tag and the sizes
    // overwrite their places in it. The checksums are made-up values, not computed from the
    // images. The reader takes the same ones with quite different images, so it does not compare
    // them with the data.
    Sample(std::size_t flashBytes, std::size_t nvmBytes) : flash(flashBytes), nvm(nvmBytes) {
        header.programmerModelCode = 12;
        header.chipName = "LKS32MC088C6Qx";
        header.productText = "AB";
        header.limitCount = 0x11223344;
        header.loadedStart = 0x100;
        header.loadedEnd = 0x7FFF;
        header.displayFlags = 0x25;
        header.family = 0; // LKS
        header.nvmSize = static_cast<std::uint16_t>(nvmBytes);
        header.optionAreaStart = 0x08010000;
        header.flashAcc = 0xBEEF;
        header.flashCrc = 0x1234;
        header.nvmAcc = 0x5678;
        header.nvmCrc = 0x9ABC;
        header.spareChecksum2 = 0x0102;
        header.spareChecksum1 = 0x0304;
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<std::uint8_t>(i * 7 + 3);
        std::copy(std::begin(link::kSetupBlockTag), std::end(link::kSetupBlockTag), block.begin());
        SetBlockSizes(flashBytes / 1024, nvmBytes);
        // i * 7 alone repeats every 256 bytes and would make all 1024-byte runs equal. Adding the
        // run number tells them apart: byte 0 is 0 and byte 1024 is 1.
        for (std::size_t i = 0; i < flash.size(); ++i)
            flash[i] = static_cast<std::uint8_t>(i * 7 + i / 1024);
        for (std::size_t i = 0; i < nvm.size(); ++i)
            nvm[i] = static_cast<std::uint8_t>(i);
    }
    // Kept apart from the image sizes, so a test can give a setup block that disagrees with the
    // images. Both values are stored in 16 bits.
    void SetBlockSizes(std::size_t flashKB, std::size_t nvmBytes) {
        namespace cb = link::chip_block;
        const std::size_t at = link::setup_block::kChipBlock;
        link::PutLe16(block, at + cb::kFlashSizeKB, static_cast<std::uint16_t>(flashKB));
        link::PutLe16(block, at + cb::kNvmSize, static_cast<std::uint16_t>(nvmBytes));
    }
    Bytes Write() const {
        // A new source for each call starts its count again, so the same sample always gives the
        // same file and the offsets and keys in kWorkedExample hold.
        kt::CountingRandom random;
        return WriteProject({header, block, flash, nvm}, random);
    }
};

// The start value makes this a 32-bit sum of the bytes, wrapping like the field it is compared
// with.
std::uint32_t SumBefore(const Bytes& file, std::size_t end) {
    return std::accumulate(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end),
                           std::uint32_t{0});
}

struct Row {
    std::size_t offset;
    Bytes bytes;
    const char* what;
};

// The bytes of a 2 KiB flash with a 1 KiB NVM, written by hand from the
// layout: text fields XOR 0x6B, tags XOR 0x1F / 0x2D / 0x47, and with the
// counting source pad[i] = i % 255, run keys 9 (CFG), 10, 11, 12 (MFM),
// 13, 14 (EEP), trailer from 15.
const std::vector<Row> kWorkedExample = {
    {0, {'D', 'a', 'n', 't', 'e', 'k', 0x01, 0x0C}, "magic, version, model code 12"},
    {8,
     {0x20, 0x04, 0x19, 0x1D, 0x0E, 0x07, 0x59, 0x5B, 0x5B, 0x33, 0x33, 0x33, 0, 0, 0, 0},
     "\"Korvel200XXX\", zeros not scrambled"},
    {24,
     {0x27, 0x20, 0x38, 0x58, 0x59, 0x26, 0x28, 0x5B, 0x53, 0x53,
      0x28, 0x5D, 0x3A, 0x13, 0,    0,    0,    0,    0,    0},
     "chip name"},
    {44, {0x2A, 0x29, 0x00}, "product text"},
    {92, Bytes(64, 0), "zero"},
    {156, {0x44, 0x33, 0x22, 0x11, 0x00, 0x01, 0, 0, 0xFF, 0x7F, 0, 0}, "limit, loaded range"},
    {256, {0x25, 0x00, 0x00, 0x08, 0, 0, 0x00, 0x04}, "flags, family, flash bytes, NVM size"},
    {280, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x01, 0x08}, "flash, NVM, option area start"},
    {304, {0, 0}, "two spare bytes"},
    {306,
     {0xEF, 0xBE, 0, 0, 0x34, 0x12, 0, 0, 0x78, 0x56, 0, 0,
      0xBC, 0x9A, 0, 0, 0x02, 0x01, 0, 0, 0x04, 0x03, 0, 0},
     "flash ACC, CRC, NVM ACC, CRC, spare 2, spare 1"},
    {354, {0x00, 0x01, 0x02}, "pad"},
    {354 + 253, {0xFD, 0xFE, 0x00, 0x01}, "pad bytes stay below 255"},
    {2403, {0x5C, 0x59, 0x58, 0x09}, "\"CFG\" and its key"},
    {2407, {0x53, 0x5F, 0x47, 0x5A}, "setup block tag ZWLP, masked"},
    {2407 + 512, {0x0B}, "first byte after the setup block: 0 ^ pad[512] ^ 9"},
    {3430, {0x0A}, "last settings byte: 0 ^ pad[1023] ^ 9"},
    {3431, {0x60, 0x6B, 0x60, 0x0A, 0x0A, 0x0C, 0x06}, "\"MFM\", its key, flash 0, 7, 14 masked"},
    {4459, {0x0B, 0x0A}, "fresh key after 1024 bytes, the pad starts again: flash 1"},
    {5484, {0x0C}, "key after the last full run"},
    {5485, {0x02, 0x02, 0x17, 0x00, 0x04, 0x0D, 0x0D, 0x0D}, "\"EEP\", count, key, NVM"},
    {6515, {0x0E}, "key after the NVM run"},
    {6520, {0x0F, 0x10}, "trailer"},
};

// Traced for the flash: its tag is at 3431, its first key at 3434 and its data from 3435, and
// after 1024 bytes the next key stands at 4459. A masked byte is data ^ pad ^ key, so flash byte 1
// is 7 ^ 1 ^ 10 = 0x0C. The sum field takes 6516 to 6519, and 256 trailer bytes bring the file to
// 6776.
TEST(ProjectLayout, BytesStandWhereTheFormatPutsThem) {
    const Bytes file = Sample(2048, 1024).Write();
    ASSERT_EQ(file.size(), 6776u);
    for (const Row& row : kWorkedExample) {
        const Bytes actual(file.begin() + static_cast<std::ptrdiff_t>(row.offset),
                           file.begin() +
                               static_cast<std::ptrdiff_t>(row.offset + row.bytes.size()));
        EXPECT_EQ(actual, row.bytes) << row.what << " at " << row.offset;
    }
    EXPECT_EQ(link::GetLe32(file, 6516), SumBefore(file, 6516))
        << "the byte sum before the sum field";
    // Every further KiB of flash costs 1024 bytes and one key: 6776 + 30 * 1025 = 37526.
    EXPECT_EQ(Sample(32 * 1024, 1024).Write().size(), 37526u) << "a 32 KiB chip with 1 KiB NVM";
}

// Without NVM data there is no run key either, not even the closing one, so the file is 1024 + 2
// bytes shorter than the one above: 6776 - 1026 = 5750. The sum follows the two count bytes
// directly, at 5490.
TEST(ProjectLayout, AnEmptyNvmLeavesOnlyItsCountBeforeTheSum) {
    const Bytes file = Sample(2048, 0).Write();
    ASSERT_EQ(file.size(), 5750u);
    EXPECT_EQ(Bytes(file.begin() + 5485, file.begin() + 5490),
              (Bytes{0x02, 0x02, 0x17, 0x00, 0x00}));
    EXPECT_EQ(link::GetLe32(file, 5490), SumBefore(file, 5490));
    const ProjectReadResult read = ReadProject(file);
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read.contents.nvm().empty());
}

TEST(ProjectLayout, ReadsBackWhatWasWritten) {
    const Sample sample(2048, 1024);
    const ProjectReadResult read = ReadProject(sample.Write());
    ASSERT_EQ(read.status, ProjectStatus::Success);
    ProjectHeader expected = sample.header;
    // The sample leaves the name empty; reading gives the one listed for code 12.
    expected.programmerModelName = "Korvel200XXX";
    EXPECT_EQ(read.contents.header, expected);
    EXPECT_TRUE(std::equal(sample.block.begin(), sample.block.end(),
                           read.contents.settingsSection.begin()));
    // The section is 1024 bytes long and the setup block fills its first 512; the rest has to come
    // back as zeros once unmasked.
    EXPECT_TRUE(std::all_of(read.contents.settingsSection.begin() + 512,
                            read.contents.settingsSection.end(), [](auto b) { return b == 0; }));
    EXPECT_TRUE(std::ranges::equal(read.contents.flash(), sample.flash));
    EXPECT_TRUE(std::ranges::equal(read.contents.nvm(), sample.nvm));
}

// Every byte of a file, changed alone: the magic makes it a foreign file,
// anything up to the sum a corrupted one, and the trailer is never read. The
// file has every part a larger one has (header, pad, all three sections,
// keys inside and after full runs, sum, trailer) at a size the sanitizer
// build sweeps in well under a second.
TEST(ProjectReader, EveryChangedByteIsCaught) {
    Bytes file = Sample(2048, 1024).Write();
    // For this file 6776 - 256 - 4 = 6516.
    const std::size_t sumAt = file.size() - kTrailerSize - kSumSize;
    for (std::size_t at = 0; at < file.size(); ++at) {
        // Flipping the lowest bit moves the byte sum by exactly one, up or down, so no change can
        // cancel out. The second flip restores the byte, so every pass tests a single change.
        file[at] ^= 0x01; // the smallest change to the byte sum
        const ProjectStatus status = ReadProject(file).status;
        file[at] ^= 0x01;
        if (at < kMagic.size()) {
            // Compares the texts and not the statuses, as damage in different places ends in
            // different statuses that share one message.
            ASSERT_EQ(StatusText(status), kNotProjectFile) << "offset " << at;
        } else if (at < sumAt + kSumSize) {
            ASSERT_EQ(StatusText(status), kCorrupted) << "offset " << at;
        } else {
            ASSERT_EQ(status, ProjectStatus::Success) << "trailer offset " << at;
        }
    }
}

TEST(ProjectReader, DamagedOrShortFilesAreRefused) {
    const Bytes good = Sample(2048, 1024).Write();
    struct Case {
        const char* what;
        std::size_t at;   // the byte changed (XOR 0x20)
        std::size_t keep; // bytes kept of the file
        ProjectStatus status;
    };
    // A wrong tag skips its section, so the next tag is looked for in the
    // wrong place and fails too: the last failure is the status.
    const Case cases[] = {
        {"foreign magic", 5, good.size(), ProjectStatus::NotProjectFile},
        {"empty file", 0, 0, ProjectStatus::NotProjectFile},
        {"damaged \"CFG\" tag", 2404, good.size(), ProjectStatus::EepTagMismatch},
        {"damaged \"MFM\" tag", 3433, good.size(), ProjectStatus::EepTagMismatch},
        {"damaged \"EEP\" tag", 5485, good.size(), ProjectStatus::EepTagMismatch},
        {"damaged sum", 6516, good.size(), ProjectStatus::SumMismatch},
        {"ends in the pad", 0, 1000, ProjectStatus::SumMismatch},
        {"ends in the NVM section", 0, 6000, ProjectStatus::SumMismatch},
        {"ends in the sum", 0, 6518, ProjectStatus::SumMismatch},
        {"trailer cut off", 0, 6520, ProjectStatus::Success},
    };
    for (const Case& c : cases) {
        Bytes file(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(c.keep));
        // Only cases that keep the whole file get a changed byte; the shortened ones are otherwise
        // intact. Their lengths end in each part in turn: 6518 splits the sum field, and 6520
        // keeps it whole with no trailer.
        if (c.keep == good.size()) file[c.at] ^= 0x20;
        EXPECT_EQ(ReadProject(file).status, c.status) << c.what;
    }
}

TEST(ProjectReader, RefusesWhatTheImagesOrTheCatalogueCannotTake) {
    struct Case {
        const char* what;
        void (*change)(Sample&);
        ProjectStatus status;
    };
    // Each change starts from a valid sample and breaks one thing. The image sizes and the sizes
    // in the setup block are limited separately, so each is exceeded while the other stays in
    // range. The first case sits exactly on both limits, 4096 KiB and 4096 bytes, and has to pass.
    const Case cases[] = {
        {"the largest images",
         [](Sample& s) {
             s.flash.assign(4 * 1024 * 1024, 0xFF);
             s.nvm.assign(4096, 0x00);
             s.SetBlockSizes(4096, 4096);
         },
         ProjectStatus::Success},
        {"NVM count above 4096", [](Sample& s) { s.nvm.assign(4097, 0x00); },
         ProjectStatus::BeyondImages},
        {"flash above 4 MiB", [](Sample& s) { s.flash.assign(4 * 1024 * 1024 + 1024, 0xFF); },
         ProjectStatus::BeyondImages},
        {"setup block flash above 4 MiB", [](Sample& s) { s.SetBlockSizes(4097, 1024); },
         ProjectStatus::BeyondImages},
        {"setup block NVM above 4096", [](Sample& s) { s.SetBlockSizes(2, 4097); },
         ProjectStatus::BeyondImages},
        {"chip the catalogue does not list", [](Sample& s) { s.header.chipName = "LKS99"; },
         ProjectStatus::UnknownChip},
        {"chip of another family", [](Sample& s) { s.header.family = 3; },
         ProjectStatus::UnknownChip},
        {"family byte of no family", [](Sample& s) { s.header.family = 9; },
         ProjectStatus::UnknownChip},
    };
    for (const Case& c : cases) {
        Sample sample(2048, 1024);
        c.change(sample);
        // The writer puts out what it is given without refusing it, so these files have valid tags
        // and sums and are turned down for their contents alone.
        const ProjectReadResult read = ReadProject(sample.Write());
        EXPECT_EQ(read.status, c.status) << c.what;
        // The statuses differ for the tests, but a user sees the same message for each refusal.
        EXPECT_EQ(StatusText(read.status),
                  c.status == ProjectStatus::Success ? kOpenSuccess : kCorrupted)
            << c.what;
    }
}

TEST(ProjectReader, ChipNameIsTakenAsTheCatalogueSpellsIt) {
    Sample sample(2048, 1024);
    sample.header.chipName = "LKS32MC088C6Tx"; // listed with a trailing space
    const ProjectReadResult read = ReadProject(sample.Write());
    ASSERT_TRUE(read.ok());
    // The name in the file matches despite the missing space, and the header then holds the
    // catalogue's own spelling, not the one that was read.
    EXPECT_EQ(read.contents.header.chipName, "LKS32MC088C6Tx ");
}

TEST(ProgrammerModelNames, TwentyThreeListedCodesAndTheDefault) {
    EXPECT_EQ(ProgrammerModelName(12), "Korvel200XXX");
    std::set<std::string_view> names;
    int listed = 0;
    // An int counter, since a std::uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int code = 0; code < 256; ++code) {
        const std::string_view name = ProgrammerModelName(static_cast<std::uint8_t>(code));
        names.insert(name);
        if (name != kDefaultProgrammerModelName) ++listed;
        EXPECT_LE(name.size(), header::kModelNameWidth) << code;
        // Text is XORed with the key, and zeros are stored as they are. The key's own letter would
        // come out as 0 and could not be told from the fill.
        EXPECT_EQ(name.find(static_cast<char>(kTextKey)), std::string_view::npos)
            << "a text field cannot carry the key's own letter: " << name;
    }
    EXPECT_EQ(listed, 23);
    // 23 listed names and the default make 24, so no two listed codes share a name.
    EXPECT_EQ(names.size(), 24u);
}

} // namespace
