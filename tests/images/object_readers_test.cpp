/*
 * Tests the Intel HEX and S-record parsers, and the StagedWrites sink that can stand behind them.
 * Parse() picks the parser, so one table of cases can serve both formats. Golden files go into a
 * RecordingSink and are compared byte for byte with an expectation file, while the refusal cases
 * go into a StagedWrites with a narrow address range, so that range errors can occur as well as
 * format errors. The remaining tests cover end records, line counting and the order of overlapping
 * writes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_test_support.h"
#include "images/intel_hex_reader.h"
#include "images/srec_reader.h"
#include "images/staged_writes.h"

using namespace korvel::images;
using namespace korvel::testing;

namespace {

enum class Reader { Hex, SRec };

ParseResult Parse(Reader reader, const std::string& text, ImageSink& sink) {
    return reader == Reader::Hex ? ParseIntelHex(text, sink) : ParseSRecord(text, sink);
}

// Both file names are relative to ImageDataDir().
struct GoldenCase {
    const char* file;
    Reader reader;
    const char* expectation;
};

class GoldenRead : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenRead, LandsEveryByteAtItsAddress) {
    const GoldenCase& c = GetParam();
    RecordingSink sink;
    const ParseResult r = Parse(c.reader, ReadText(ImageDataDir() / c.file), sink);
    // Stops here on a parse error, so the reason and line are shown instead of a long difference
    // between two maps.
    ASSERT_TRUE(r.ok()) << ParseErrorText(r.error) << " at line " << r.line;
    // Comparing whole maps also catches bytes that should not be there, not only missing or wrong
    // ones.
    EXPECT_EQ(sink.bytes, ReadExpectation(ImageDataDir() / c.expectation));
}

// linear: 04 and 05 records, CR LF; segmented: 02 and 03 records, LF, lower
// case, a blank line and a record that wraps inside its 64 KiB segment; the
// S-record files: S0 header, S5/S6 counts, S7/S8/S9, one without a final
// line break.
INSTANTIATE_TEST_SUITE_P(
    Files, GoldenRead,
    ::testing::Values(GoldenCase{"linear.hex", Reader::Hex, "linear.expect"},
                      GoldenCase{"segmented.hex", Reader::Hex, "segmented.expect"},
                      GoldenCase{"data.s19", Reader::SRec, "data.expect.s19"},
                      GoldenCase{"data.s28", Reader::SRec, "data.expect.s28"},
                      GoldenCase{"data.s37", Reader::SRec, "data.expect.s37"}));

// The line counts from 1 and blank lines count too; 0 goes with NoData, which concerns the file as
// a whole. The name becomes part of the gtest name, so it must be unique and use only letters,
// digits and underscores.
struct RefusalCase {
    const char* name;
    Reader reader;
    std::string text;
    ParseError error;
    std::uint32_t line;
};

// The sink takes addresses 0x1000 .. 0x1FFF.
const std::vector<RefusalCase>& RefusalCases() {
    // Each text is meant to break one rule, with the rest of the record valid. In hex_checksum the
    // bytes 02 10 00 00 01 02 sum to 0x15, so EB would be right and EC is refused. In hex_beyond
    // two bytes at 0x1FFF reach 0x2000, one past the end. In hex_beyond_by_linear_base the type 04
    // record sets the upper address half to 1, so offset 0x1000 means 0x00011000. In
    // srec_count_below_address a count of 2 cannot hold the three address bytes and the checksum
    // of an S2 record.
    static const std::vector<RefusalCase> cases = {
        {"hex_no_colon", Reader::Hex, HexRecord(0, 0x1000, {1}) + "10001000\n",
         ParseError::MissingStartCode, 2},
        {"hex_bad_digit", Reader::Hex, ":0210000001G2EB\n", ParseError::BadHexDigit, 1},
        {"hex_short_line", Reader::Hex, "\n:0310000001020\n:00000001FF\n",
         ParseError::LengthMismatch, 2},
        {"hex_long_line", Reader::Hex, ":021000000102EB00\n", ParseError::LengthMismatch, 1},
        {"hex_truncated_file", Reader::Hex, ":0210000001", ParseError::LengthMismatch, 1},
        {"hex_checksum", Reader::Hex, ":021000000102EC\n", ParseError::BadChecksum, 1},
        {"hex_type_06", Reader::Hex, HexRecord(6, 0, {1, 2}), ParseError::UnknownRecordType, 1},
        {"hex_short_04", Reader::Hex, HexRecord(4, 0, {1}), ParseError::MalformedRecord, 1},
        {"hex_eof_with_data", Reader::Hex, HexRecord(0, 0x1000, {1}) + HexRecord(1, 0, {0}),
         ParseError::MalformedRecord, 2},
        {"hex_below", Reader::Hex, HexRecord(0, 0x0FFF, {1, 2}), ParseError::BelowImage, 1},
        {"hex_beyond", Reader::Hex, HexRecord(0, 0x1FFF, {1, 2}), ParseError::BeyondImage, 1},
        {"hex_beyond_by_linear_base", Reader::Hex,
         HexRecord(0, 0x1000, {1}) + HexRecord(4, 0, {0, 1}) + HexRecord(0, 0x1000, {1}),
         ParseError::BeyondImage, 3},
        {"hex_no_data", Reader::Hex, HexRecord(1, 0, {}), ParseError::NoData, 0},
        {"hex_empty", Reader::Hex, "", ParseError::NoData, 0},
        {"srec_no_s", Reader::SRec, "s1061000010203E3\n", ParseError::MissingStartCode, 1},
        {"srec_bad_digit", Reader::SRec, "S10610000102X3E3\n", ParseError::BadHexDigit, 1},
        {"srec_short_line", Reader::SRec, "S1071000010203E3\nS9030000FC\n",
         ParseError::LengthMismatch, 1},
        {"srec_long_line", Reader::SRec, "S1061000010203E300\n", ParseError::LengthMismatch, 1},
        {"srec_checksum", Reader::SRec, "S1061000010203E4\n", ParseError::BadChecksum, 1},
        {"srec_s4", Reader::SRec, SRecordLine(4, 0x1000, 2, {1}), ParseError::UnknownRecordType, 1},
        {"srec_sx", Reader::SRec, "SX061000010203E3\n", ParseError::UnknownRecordType, 1},
        {"srec_count_below_address", Reader::SRec, "S2021000\n", ParseError::MalformedRecord, 1},
        {"srec_s9_with_data", Reader::SRec,
         SRecordLine(1, 0x1000, 2, {1}) + SRecordLine(9, 0, 2, {7}), ParseError::MalformedRecord,
         2},
        {"srec_below", Reader::SRec, SRecordLine(3, 0x0FFF, 4, {1, 2}), ParseError::BelowImage, 1},
        {"srec_beyond", Reader::SRec, SRecordLine(2, 0x2000, 3, {1}), ParseError::BeyondImage, 1},
        {"srec_no_data", Reader::SRec, SRecordLine(0, 0, 2, {'h'}) + SRecordLine(9, 0, 2, {}),
         ParseError::NoData, 0},
    };
    return cases;
}

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, NamesReasonAndLine) {
    const RefusalCase& c = GetParam();
    // Start address and size, so the last address taken is 0x1FFF. The range errors in the table
    // depend on these two numbers.
    StagedWrites sink(0x1000, 0x1000);
    const ParseResult r = Parse(c.reader, c.text, sink);
    EXPECT_EQ(r.error, c.error) << "got: " << ParseErrorText(r.error);
    EXPECT_EQ(r.line, c.line);
}

// Uses the case's own name in place of an index, so a failure can be found in the table at once.
INSTANTIATE_TEST_SUITE_P(Reasons, Refusal, ::testing::ValuesIn(RefusalCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ObjectReaders, EndRecordIsOptionalAndEndsTheFile) {
    const std::string data = HexRecord(0, 0x10, {0xAB});
    // The text after the end record has no start code and would be refused if it were read, so a
    // successful parse proves that reading stopped. The first text has no end record at all and
    // must parse just as well.
    for (const std::string& text : {data, data + HexRecord(1, 0, {}) + "garbage after the end\n"}) {
        RecordingSink sink;
        ASSERT_TRUE(ParseIntelHex(text, sink).ok()) << text;
        EXPECT_EQ(sink.bytes, (std::map<std::uint32_t, std::uint8_t>{{0x10, 0xAB}}));
    }
    const std::string srec = SRecordLine(1, 0x10, 2, {0xCD});
    // The same pair for S-records, where S9 closes the file.
    for (const std::string& text : {srec, srec + SRecordLine(9, 0, 2, {}) + "S1 not read\n"}) {
        RecordingSink sink;
        ASSERT_TRUE(ParseSRecord(text, sink).ok()) << text;
        EXPECT_EQ(sink.bytes, (std::map<std::uint32_t, std::uint8_t>{{0x10, 0xCD}}));
    }
}

TEST(ObjectReaders, LineBreaksOfEveryKindCountLines) {
    // CR alone, CR LF and LF; the bad record is on line 4 in each.
    for (const char* nl : {"\r", "\r\n", "\n"}) {
        std::string text;
        for (int i = 0; i < 3; ++i) {
            std::string rec = HexRecord(0, static_cast<std::uint16_t>(i), {1});
            // Drops the LF that HexRecord() adds, so nl is the only break between the lines.
            rec.pop_back();
            text += rec + nl;
        }
        // An end record whose checksum should be FF, as its bytes sum to 1.
        text += std::string(":00000001FE") + nl;
        RecordingSink sink;
        const ParseResult r = ParseIntelHex(text, sink);
        EXPECT_EQ(r.error, ParseError::BadChecksum);
        EXPECT_EQ(r.line, 4U);
        // The three good records reached the sink before the error was found. A sink that must not
        // let a bad file change anything has to hold the data back itself, as StagedWrites does
        // until applyTo() is called.
        EXPECT_EQ(sink.bytes.size(), 3U);
    }
}

TEST(StagedWrites, LaterRecordsWinAndRangeIsReported) {
    StagedWrites staged(0x100, 0x100);
    const std::vector<std::uint8_t> a = {1, 2, 3, 4}, b = {9}, c = {7, 7};
    // This block fills 0x180 to 0x183 and the next one 0x184 to 0x187; the single 9 then replaces
    // the 2 at 0x181.
    ASSERT_EQ(staged.accept(0x180, a), ParseError::None);
    ASSERT_EQ(staged.accept(0x184, a), ParseError::None); // continues the first
    ASSERT_EQ(staged.accept(0x181, b), ParseError::None); // overwrites
    ASSERT_EQ(staged.accept(0x110, c), ParseError::None);
    // The lowest address came with the last write, so the bounds do not depend on the order of
    // arrival. highest() is the last byte written, not one past it.
    EXPECT_EQ(staged.lowest(), 0x110U);
    EXPECT_EQ(staged.highest(), 0x187U);

    // Filled with 0xFF so that untouched bytes can be told from staged ones.
    std::vector<std::uint8_t> image(0x100, 0xFF);
    staged.applyTo(image);
    // Indexes count from the start of the range: address 0x180 is at 0x180 - 0x100 = 0x80.
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 0x80, image.begin() + 0x88),
              (std::vector<std::uint8_t>{1, 9, 3, 4, 1, 2, 3, 4}));
    EXPECT_EQ(image[0x10], 7);
    // Address 0x112 lies between the lowest and highest writes but was never staged, so applyTo()
    // must leave such gaps alone.
    EXPECT_EQ(image[0x12], 0xFF);
}

} // namespace
