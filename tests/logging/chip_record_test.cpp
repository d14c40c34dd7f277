// The chip records: one JSON object per line, appended as each chip finishes.

#include "logging/chip_record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "log_test_support.h"
#include "support/golden.h"

namespace korvel::logging {
namespace {

using nlohmann::json;
using testing::LogTempDir;
using testing::ReadFileText;

// Leaves the serial number, operation, job and NVM fields unset, so that a test adds just those it
// is about. The last two numbers of the time are 120 milliseconds and an offset of 3600 seconds
// east of UTC, which the line shows as .120 and +01:00.
ChipRecord Record() {
    ChipRecord r;
    r.time = {2026, 12, 15, 14, 5, 33, 120, 3600};
    r.channel = 3;
    r.port = "/dev/ttyUSB2";
    r.unit = "Korvel200QMT V1.06";
    r.chip = "CPT32F030C8";
    r.image = "fw/firmware.hex";
    r.imageSha256 = std::string(64, 'a');
    r.flashCrc = 0x1A2B;
    // The leading zeros matter: the value has to come out with four digits, "0x00ff".
    r.flashAcc = 0x00FF;
    r.resultCode = 0x06;
    r.resultMessage = "编程成功";
    r.durationMs = 5120;
    return r;
}

// The lines of a records text, each parsed.
std::vector<json> ParseLines(const std::string& text) {
    // json::parse throws on a line that is not whole JSON, which fails the calling test. The
    // newline that ends the text adds no empty record, since getline finds nothing after it.
    std::vector<json> records;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        records.push_back(json::parse(line));
    return records;
}

TEST(ChipRecord, IsOneLineOfJsonWithEveryField) {
    ChipRecord record = Record();
    const std::string line = ChipRecordLine(record);
    ASSERT_TRUE(line.ends_with("\n"));
    // The first newline is also the last character, so a reader can split the records file at
    // newlines without parsing it.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    // Comparing parsed objects ignores key order and spacing, while an extra or a missing key
    // still fails.
    EXPECT_EQ(json::parse(line), (json{{"time", "2026-12-15T14:05:33.120+01:00"},
                                       {"channel", 3},
                                       {"port", "/dev/ttyUSB2"},
                                       {"unit", "Korvel200QMT V1.06"},
                                       {"chip", "CPT32F030C8"},
                                       {"image", "fw/firmware.hex"},
                                       {"imageSha256", std::string(64, 'a')},
                                       {"flashCrc", "0x1a2b"},
                                       {"flashAcc", "0x00ff"},
                                       {"result", "0x06"},
                                       {"message", "编程成功"},
                                       {"durationMs", 5120}}));

    record.serialNumber = "0x00000123";
    record.resultCode = 0x2C;
    // The newline has to be escaped inside the JSON string, or this record would spread over two
    // lines.
    record.resultMessage = "line one\nline two";
    // 0xFF cannot occur in UTF-8, and nlohmann's dump throws on such text by default. The byte has
    // to come out as U+FFFD (EF BF BD), so that one bad unit name does not cost the whole record.
    record.unit = std::string("bad \xFF byte");
    const std::string withSerial = ChipRecordLine(record);
    EXPECT_EQ(withSerial.find('\n'), withSerial.size() - 1);
    const json parsed = json::parse(withSerial);
    EXPECT_EQ(parsed["serialNumber"], "0x00000123");
    EXPECT_EQ(parsed["result"], "0x2c");
    EXPECT_EQ(parsed["message"], "line one\nline two");
    EXPECT_EQ(parsed["unit"], "bad \xEF\xBF\xBD byte");
}

// What is not known is left out: no empty text, no 0x0000 that could pass for
// a checksum.
// Production lines read the records file with their own tools: its line,
// every field known, stays as it is to the byte.
TEST(ChipRecord, TheLineIsPinned) {
    ChipRecord record = Record();
    record.operation = "auto";
    record.jobHash = std::string(64, 'c');
    record.nvmCrc = 0x0102;
    record.nvmAcc = 0x0304;
    record.chipUid = "4B5602000000000000000000";
    record.serialNumber = "0x00001001";
    record.serialSeries = "line-1";
    record.good = true;
    record.retries = 1;
    // A chip the unit programmed on its own, its unit and job taken from the
    // download into the unit.
    ChipRecord offline = Record();
    offline.operation = "offline";
    offline.jobHash = std::string(64, 'c');
    offline.download = std::string(32, 'd');
    // Record() sets 5120, so the duration has to be cleared for the second line to go without it.
    offline.durationMs = std::nullopt;
    // Both lines are held against the golden file as raw text, so a change of key order or number
    // format shows here, though the parsed comparisons of the other tests let it pass.
    korvel::testing::ExpectGolden("chip_record.jsonl",
                                  ChipRecordLine(record) + ChipRecordLine(offline));
}

TEST(ChipRecord, UnknownFieldsAreLeftOut) {
    ChipRecord record;
    record.time = {2026, 12, 15, 14, 5, 33, 120, 0};
    record.channel = 2;
    record.resultCode = 0x06;
    record.resultMessage = "ok";
    // Cleared explicitly, so the expected object holds whatever a fresh record starts with.
    record.durationMs.reset();
    EXPECT_EQ(json::parse(ChipRecordLine(record)), (json{{"time", "2026-12-15T14:05:33.120+00:00"},
                                                         {"channel", 2},
                                                         {"result", "0x06"},
                                                         {"message", "ok"}}));
    record.flashCrc = 0x0000; // a real checksum of 0 is still written
    EXPECT_EQ(json::parse(ChipRecordLine(record))["flashCrc"], "0x0000");
}

TEST(ChipRecord, TimeCarriesItsOffsetFromUtc) {
    EXPECT_EQ(IsoTime({2026, 1, 2, 3, 4, 5, 6, 0}), "2026-01-02T03:04:05.006+00:00");
    // The offset is -12600 seconds. Hours and minutes have to come from its size, 3 and 30, with
    // the sign put in front; rounding down instead would give -4 hours and 30 minutes. The clock
    // time is already local and is printed unshifted.
    EXPECT_EQ(IsoTime({2026, 1, 2, 3, 4, 5, 6, -(3 * 3600 + 30 * 60)}),
              "2026-01-02T03:04:05.006-03:30");
    EXPECT_EQ(IsoTime({2026, 7, 1, 23, 59, 59, 999, 5 * 3600 + 45 * 60}),
              "2026-07-01T23:59:59.999+05:45");
}

TEST(RecordFile, AppendsToAFileAcrossOpeningsOrWritesToStandardOutput) {
    LogTempDir dir;
    const std::string path = (dir / "records.jsonl").string();
    std::ostringstream unused;
    for (int channel : {1, 2}) {
        // Each pass opens the file anew and closes it at the end of the scope. The second opening
        // must not truncate, or one record would be left instead of two.
        RecordFile file(path, unused);
        ASSERT_TRUE(file.isOpen()) << file.error();
        ChipRecord record = Record();
        record.channel = channel;
        ASSERT_TRUE(file.Append(record)) << file.error();
    }
    const std::vector<json> records = ParseLines(ReadFileText(path));
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0]["channel"], 1);
    EXPECT_EQ(records[1]["channel"], 2);
    EXPECT_TRUE(unused.str().empty());

    std::ostringstream out;
    // The path "-" selects the stream passed in, so a string stream can catch what would go to
    // standard output.
    RecordFile standardOutput("-", out);
    ASSERT_TRUE(standardOutput.Append(Record()));
    ASSERT_TRUE(standardOutput.Append(Record()));
    EXPECT_EQ(ParseLines(out.str()).size(), 2U);
}

TEST(RecordFile, AFileThatCannotBeOpenedSaysWhy) {
    LogTempDir dir;
    std::ostringstream out;
    // A directory cannot be opened for writing whatever rights the user has, so this failure does
    // not depend on who runs the tests.
    RecordFile folder(dir.str(), out);
    EXPECT_FALSE(folder.isOpen());
    EXPECT_FALSE(folder.Append(Record()));
    // rfind from position 0 can match only at the start, which makes this a prefix test. The
    // reason behind the colon is left open because it comes from the system.
    EXPECT_EQ(
        RecordFileErrorText(folder).rfind("Cannot write the records file " + dir.str() + ": ", 0),
        0U)
        << RecordFileErrorText(folder);
    // The folder "no" does not exist, and opening the records file must not create it.
    RecordFile missing((dir / "no" / "records.jsonl").string(), out);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(missing.error().empty());
}

} // namespace
} // namespace korvel::logging
