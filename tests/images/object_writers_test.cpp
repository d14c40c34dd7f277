/*
 * Checks the Intel HEX and S-record writers against stored golden files, by round trips through
 * the matching readers, and at the addresses where the record type changes. The helpers supply
 * input bytes and the address-to-byte map a reader's sink should end up with. The tests share no
 * state.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "image_test_support.h"
#include "images/intel_hex_reader.h"
#include "images/object_writers.h"
#include "images/srec_reader.h"

using namespace korvel::images;
using namespace korvel::testing;

namespace {

// The cast keeps the low 8 bits, so values climb by 7 and wrap: index 36 gives 253, index 37 gives
// 260 and is stored as 4.
std::vector<std::uint8_t> Counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return v;
}

std::map<std::uint32_t, std::uint8_t> AsMap(std::span<const std::uint8_t> bytes,
                                            std::uint32_t address) {
    std::map<std::uint32_t, std::uint8_t> m;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        m[static_cast<std::uint32_t>(address + i)] = bytes[i];
    return m;
}

// 40 bytes from 0xFFF0: the HEX file needs a 04 record at the 64 KiB
// boundary, the S-record file 24-bit addresses.
TEST(ObjectWriters, GoldenFiles) {
    const auto bytes = Counting(40);
    EXPECT_EQ(WriteIntelHex(bytes, 0xFFF0), ReadText(ImageDataDir() / "written_fff0.hex"));
    EXPECT_EQ(WriteSRecord(bytes, 0xFFF0), ReadText(ImageDataDir() / "written_fff0.s28"));
    EXPECT_EQ(WriteSRecord(bytes, 0x08000000), ReadText(ImageDataDir() / "written_8000000.s37"));
    EXPECT_EQ(WriteIntelHex(bytes, 0x08000000), ReadText(ImageDataDir() / "written_8000000.hex"));
}

TEST(ObjectWriters, ReadBackToTheSameBytes) {
    struct Case {
        std::size_t size;
        std::uint32_t address;
    };
    for (const Case c : {Case{1, 0}, Case{0x8000, 0}, Case{33, 0xFFFFF0}, Case{0x20001, 0x0801FFFF},
                         Case{20, 0xFFFFFFF0}}) {
        const auto bytes = PatternBytes(c.size, c.address);
        // Bytes beyond the 32-bit address space must be dropped, not wrapped to address 0: from
        // 0xFFFFFFF0 only 0x100000000 - 0xFFFFFFF0 = 16 of the 20 bytes are expected.
        const auto expected = AsMap(std::span(bytes).first(std::min<std::uint64_t>(
                                        bytes.size(), 0x100000000ULL - c.address)),
                                    c.address);
        RecordingSink hex, srec;
        ASSERT_TRUE(ParseIntelHex(WriteIntelHex(bytes, c.address), hex).ok());
        ASSERT_TRUE(ParseSRecord(WriteSRecord(bytes, c.address), srec).ok());
        EXPECT_EQ(hex.bytes, expected) << c.address;
        EXPECT_EQ(srec.bytes, expected) << c.address;
    }
}

TEST(ObjectWriters, RecordWidthFollowsTheLastAddress) {
    const std::vector<std::uint8_t> one = {0xAA};
    // An S0 header without text, S0030000FC plus CR LF, is 12 characters long, so position 12 is
    // where the first data record starts.
    EXPECT_EQ(WriteSRecord(one, 0xFFFF).substr(12, 2), "S1");
    EXPECT_EQ(WriteSRecord(one, 0x10000).substr(12, 2), "S2");
    EXPECT_EQ(WriteSRecord(one, 0x1000000).substr(12, 2), "S3");
    EXPECT_EQ(WriteIntelHex(one, 0x1234).substr(0, 1 + 8), ":01123400")
        << "no 04 record below 64 KiB";
    EXPECT_EQ(WriteIntelHex({}, 0), ":00000001FF\r\n");
}

TEST(ObjectWriters, LargeFilesCountTheirRecordsInS6) {
    const std::vector<std::uint8_t> bytes(0x10000 * 16 + 16, 0x11); // 65537 records
    const std::string text = WriteSRecord(bytes, 0);
    // The 16-bit count of an S5 record ends at 65535. 65537 is 0x010001, and the checksum is the
    // complement of 04+01+00+01 = 06, which is F9.
    EXPECT_NE(text.find("\r\nS604010001F9\r\n"), std::string::npos);
}

} // namespace
