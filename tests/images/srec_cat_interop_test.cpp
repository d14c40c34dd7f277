// Interoperation with srec_cat (Debian package srecord): files it writes load
// to the same bytes, files we write read back in it to the same bytes, and
// both image checksums match what it computes. Without srec_cat these tests
// fail; they never skip.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image_test_support.h"
#include "images/image_load.h"
#include "images/intel_hex_reader.h"
#include "images/object_writers.h"
#include "images/srec_reader.h"

using namespace korvel::images;
using namespace korvel::testing;

namespace {

// Eight digits, the prefix and the terminating zero need 11 characters, so 16 are enough for every
// 32-bit value.
std::string Hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// The quotes keep a path with blanks together as one argument. The path itself must not contain a
// single quote.
std::string Quoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

struct ForeignCase {
    const char* name;
    std::uint32_t firstAddress;  // 5000 bytes here
    std::uint32_t secondAddress; // and 300 bytes here
    const char* output;          // srec_cat's output options
    // Selects the parser the test uses, so it has to agree with the format named in the output
    // options.
    bool intel;
    const char* marker; // shows that the file has the feature the case is about
};

class SrecCatWrites : public ::testing::TestWithParam<ForeignCase> {};

// Writes two separate blocks as binary files, lets srec_cat join them into one object file, and
// parses that file into a map from address to byte.
TEST_P(SrecCatWrites, WeLoadTheSameBytes) {
    RequireSrecCat();
    const ForeignCase& c = GetParam();
    TempDir dir;
    const auto first = PatternBytes(5000, 1), second = PatternBytes(300, 2);
    WriteBytes(dir / "a.bin", first);
    WriteBytes(dir / "b.bin", second);
    const auto out = dir / "out.txt";
    // srec_cat applies a filter to the input named just before it, so each -offset must directly
    // follow its own file.
    const ToolRun run =
        RunSrecCat(Quoted(dir / "a.bin") + " -binary -offset " + Hex(c.firstAddress) + " " +
                   Quoted(dir / "b.bin") + " -binary -offset " + Hex(c.secondAddress) + " -o " +
                   Quoted(out) + " " + c.output);
    ASSERT_EQ(run.status, 0) << run.output;

    RecordingSink sink;
    const std::string text = ReadText(out);
    // Checked before parsing, because a file without the feature could load correctly and the case
    // would then pass without having tested it.
    ASSERT_NE(text.find(c.marker), std::string::npos) << text.substr(0, 400);
    const ParseResult r = c.intel ? ParseIntelHex(text, sink) : ParseSRecord(text, sink);
    ASSERT_TRUE(r.ok()) << ParseErrorText(r.error) << " line " << r.line << "\n"
                        << text.substr(0, 400);

    // The map compares contents by address, so the order of the records in the file does not
    // matter, while a missing or additional byte fails the test.
    std::map<std::uint32_t, std::uint8_t> expected;
    for (std::size_t i = 0; i < first.size(); ++i)
        expected[c.firstAddress + static_cast<std::uint32_t>(i)] = first[i];
    for (std::size_t i = 0; i < second.size(); ++i)
        expected[c.secondAddress + static_cast<std::uint32_t>(i)] = second[i];
    EXPECT_EQ(sink.bytes, expected);
}

// The addresses are picked to force each feature. In hex_linear_32 one 32-byte record starts at
// 0xFFF0 and runs on to 0x1000F, so the reader must carry past 64 KiB within a record. In
// hex_segment the segment 0x2000 stands for base 0x20000. In the S-record markers the count covers
// address, data and checksum: 0x13 is 2 + 16 + 1, and 0x24 is 3 + 32 + 1.
INSTANTIATE_TEST_SUITE_P(
    Formats, SrecCatWrites,
    ::testing::Values(
        ForeignCase{"hex_linear_16", 0x08000000, 0x0801FF80, "-intel -obs=16", true,
                    "\n:020000040801F1"},
        ForeignCase{"hex_linear_32", 0x00000100, 0x0000FFF0, "-intel -obs=32", true, "\n:20FFF000"},
        ForeignCase{"hex_segment", 0x00001000, 0x0002FFA0, "-intel -address-length=3", true,
                    ":020000022000DC"},
        ForeignCase{"hex_16bit", 0x00000000, 0x00008000, "-intel -address-length=2", true,
                    "\n:20800000"},
        ForeignCase{"s19", 0x00000010, 0x0000F000, "-motorola -address-length=2 -obs=16", false,
                    "\nS113"},
        ForeignCase{"s28", 0x00001000, 0x00FFF000, "-motorola -address-length=3 -obs=32", false,
                    "\nS224"},
        ForeignCase{"s37", 0x08000000, 0x08010000, "-motorola -address-length=4", false, "\nS3"}),
    [](const auto& info) { return std::string(info.param.name); });

struct OwnCase {
    const char* name;
    std::uint32_t address;
    std::size_t size;
    bool intel;
};

class SrecCatReads : public ::testing::TestWithParam<OwnCase> {};

TEST_P(SrecCatReads, OurFilesToTheSameBytes) {
    RequireSrecCat();
    const OwnCase& c = GetParam();
    TempDir dir;
    const auto bytes = PatternBytes(c.size, c.address + 3);
    const auto ours = dir / "ours.txt";
    WriteText(ours, c.intel ? WriteIntelHex(bytes, c.address) : WriteSRecord(bytes, c.address));
    const auto back = dir / "back.bin";
    // -offset moves the data to address 0 so that the binary output starts there.
    const ToolRun run = RunSrecCat(Quoted(ours) + (c.intel ? " -intel" : "") + " -offset -" +
                                   Hex(c.address) + " -o " + Quoted(back) + " -binary");
    ASSERT_EQ(run.status, 0) << run.output;
    // srec_cat can warn and still exit with status 0, so its output has to be empty as well.
    EXPECT_EQ(run.output, "") << "srec_cat warned";
    EXPECT_EQ(ReadBytes(back), bytes);
}

// The ranges cover each address width. 0x123 bytes from 0xFFF3 end at 0x10115, which crosses 64
// KiB after 13 bytes and needs 24-bit S-record addresses. The 128 KiB cases span two 64 KiB banks.
INSTANTIATE_TEST_SUITE_P(Formats, SrecCatReads,
                         ::testing::Values(OwnCase{"hex_lks_32k", 0x0, 0x8000, true},
                                           OwnCase{"hex_cpt_128k", 0x08000000, 0x20000, true},
                                           OwnCase{"hex_across_64k", 0xFFF3, 0x123, true},
                                           OwnCase{"s19", 0x0, 0x8000, false},
                                           OwnCase{"s28", 0xFFF3, 0x123, false},
                                           OwnCase{"s37", 0x08000000, 0x20000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The checksums of a loaded image against srec_cat over the same range, the
// unwritten places filled as the image fills them.
TEST(SrecCatChecksums, CrcAndAccMatch) {
    RequireSrecCat();
    for (const ImageGeometry& g : {LksGeometry(32), CptGeometry(), ScGeometry(128)}) {
        TempDir dir;
        const auto data = PatternBytes(3000, g.flashStart + 1);
        const auto hex = dir / "app.hex";
        // Sparse data: a block at the start and a block in the middle.
        WriteText(hex, WithoutEnd(WriteIntelHex(std::span(data).first(1000), g.flashStart + 0x10)) +
                           WriteIntelHex(std::span(data).subspan(1000), g.flashStart + 0x4000));
        MemoryImage image;
        const ImageReport r = LoadObjectFile(image, g, LoadKind::Fresh, hex.string());
        ASSERT_FALSE(r.messageBox) << *r.messageBox;
        // loadedEnd is the address of the last byte, not one past it: the second block has 2000
        // bytes and so ends at offset 0x4000 + 1999.
        ASSERT_EQ(image.loadedEnd, g.flashStart + 0x4000 + 1999) << "both blocks loaded";

        // The commands the README gives to reproduce the two values.
        const std::string first = Hex(g.flashStart), end = Hex(g.flashEnd + 1);
        // Fills the gaps with 0xFF, crops to the flash range and lets the filter place its
        // two-byte result at end, just past the data. The second crop keeps only those two bytes
        // and the offset moves them to address 0. They are read high byte first, matching the
        // big-endian filters.
        const auto sumOf = [&](const std::string& filter) -> std::uint16_t {
            const auto out = dir / "sum.bin";
            const ToolRun run = RunSrecCat(Quoted(hex) + " -intel -fill 0xFF " + first + " " + end +
                                           " -crop " + first + " " + end + " " + filter +
                                           " -crop " + end + " " + Hex(g.flashEnd + 3) +
                                           " -offset -" + end + " -o " + Quoted(out) + " -binary");
            // This has to be an EXPECT, since the ASSERT macros cannot be used in a function that
            // returns a value.
            EXPECT_EQ(run.status, 0) << run.output;
            const auto got = ReadBytes(out);
            return got.size() == 2 ? static_cast<std::uint16_t>((got[0] << 8) | got[1]) : 0;
        };
        EXPECT_EQ(image.flashCrc, sumOf("-crc16-b-e " + end + " -xmodem")) << first;
        // The arguments 2 1 ask for a two-byte result summed over single bytes and then negated:
        // two bytes of 0xFF add up to 0x1FE and give 0xFE02.
        EXPECT_EQ(image.flashAcc, sumOf("-checksum-neg-b-e " + end + " 2 1")) << first;
    }
}

} // namespace
