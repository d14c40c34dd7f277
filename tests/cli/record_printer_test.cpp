// records list and records find print as the store reads: a long listing
// is whole in every format, its JSON typed, and the table's columns stay
// lined up past the rows it measured.

#include "app/cli/record_printer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace korvel::app::cli {
namespace {

constexpr int kRows = 1200; // more than the table measures before it prints

store::ChipRecord Record(int i) {
    store::ChipRecord r;
    r.timeUtcMs = 1797379200000 + i * 1000LL;
    r.station = "line-1";
    r.runId = 12;
    r.operation = "auto";
    r.channel = 1 + i % 8;
    r.port = "/dev/ttyUSB" + std::to_string(i % 8);
    r.chipUid = "4B5602000000000000000000";
    r.imagePath = "/srv/jobs/app.hex";
    r.serialNumber = 0x1000 + static_cast<std::uint32_t>(i);
    r.series = "A";
    r.good = i % 9 != 0;
    r.resultCode = r.good ? 0x06 : 0x2C;
    r.durationMs = 4476;
    r.retries = 0;
    return r;
}

std::string Printed(RecordFormat format) {
    std::ostringstream out;
    RecordPrinter printer(out, format);
    for (int i = 0; i < kRows; ++i)
        EXPECT_TRUE(printer.Print(Record(i)));
    printer.Finish();
    return out.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A cell a spreadsheet would run as a formula stays text; a plain number
// and an ordinary cell stay as they are.
TEST(RecordPrinter, CsvCellsThatLookLikeFormulasAreQuotedAsText) {
    const std::pair<std::string, std::string> cases[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1+cmd|' /C calc'!A0", "\"'+1+cmd|' /C calc'!A0\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\t=1", "\"'\t=1\""},
        {"-60", "-60"},
        {"+5", "+5"},
        {"-", "\"'-\""},
        {"a=b", "a=b"},
        {"a,b", "\"a,b\""},
        {"", ""},
    };
    for (const auto& [cell, csv] : cases)
        EXPECT_EQ(CsvField(cell), csv) << cell;
}

TEST(RecordPrinter, ALongListingIsWholeAndTypedInJson) {
    const nlohmann::json list = nlohmann::json::parse(Printed(RecordFormat::json));
    ASSERT_EQ(list.size(), static_cast<std::size_t>(kRows));
    const nlohmann::json& last = list.back();
    EXPECT_EQ(last["run_id"], 12);
    EXPECT_EQ(last["channel"], 1 + (kRows - 1) % 8);
    EXPECT_EQ(last["duration_ms"], 4476);
    EXPECT_EQ(last["retries"], 0);
    EXPECT_EQ(last["serial_number"], "0x000014AF");
    EXPECT_EQ(last["series"], "A");
    EXPECT_EQ(last["result_code"], "0x06");
    EXPECT_TRUE(last["nvm_crc"].is_null());
    // Nothing printed is still an array.
    std::ostringstream none;
    RecordPrinter empty(none, RecordFormat::json);
    empty.Finish();
    EXPECT_EQ(nlohmann::json::parse(none.str()), nlohmann::json::array());
}

TEST(RecordPrinter, ALongListingIsWholeInCsvAndInTheTable) {
    const std::vector<std::string> csv = Lines(Printed(RecordFormat::csv));
    ASSERT_EQ(csv.size(), kRows + 1u);
    EXPECT_NE(csv[0].find("serial_number,series,result"), std::string::npos) << csv[0];

    const std::vector<std::string> table = Lines(Printed(RecordFormat::table));
    ASSERT_EQ(table.size(), kRows + 1u);
    // Every row's port and image stand under their headings, measured or not.
    const std::size_t port = table[0].find("PORT");
    const std::size_t image = table[0].find("IMAGE");
    ASSERT_NE(port, std::string::npos);
    for (const std::size_t row : {std::size_t{1}, std::size_t{700}, std::size_t{kRows}}) {
        EXPECT_EQ(table[row].find("/dev/ttyUSB"), port) << table[row];
        EXPECT_EQ(table[row].find("/srv/jobs/app.hex"), image) << table[row];
    }
}

} // namespace
} // namespace korvel::app::cli
