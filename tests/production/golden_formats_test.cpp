// The formats other programs and later versions read, pinned byte for byte:
// the spool line (and a spool an older version left, which must still
// load) and the shift report.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "logging/chip_record.h"
#include "production/record_spool.h"
#include "production/shift_report.h"
#include "report_test_support.h"
#include "support/golden.h"

using namespace korvel;
using korvel::testing::ExpectGolden;
using korvel::testing::ReadGolden;

namespace {

// 2026-12-16 08:00 UTC.
constexpr std::int64_t kMorning = 1797408000000;

// Only the channel, the verdict and the time vary; the rest is constant, so the same arguments
// give the same bytes on every run. Channel 3 gives /dev/ttyUSB2, unit serial 00003, serial number
// 0x1003 and key line-1-7-3. A bad chip differs in its result code, its message and its two
// retries.
store::ChipRecord Record(int channel, bool good, std::int64_t at) {
    store::ChipRecord r;
    r.timeUtcMs = at;
    r.utcOffsetMinutes = 60;
    r.station = "line-1";
    r.operatorName = "op";
    r.programVersion = "1.1";
    r.runId = 7;
    r.operation = "auto";
    r.channel = channel;
    r.port = "/dev/ttyUSB" + std::to_string(channel - 1);
    r.unitIdentity = "Korvel200QMT Gang Programmer V1.06, SN 0000" + std::to_string(channel);
    r.unitSerial = "0000" + std::to_string(channel);
    r.chipModel = "LKS32MC088C8Tx";
    r.chipUid = "4B5602000000000000000000";
    r.jobHash = std::string(64, 'a');
    r.imagePath = "/work/app.hex";
    r.imageSha256 = std::string(64, 'b');
    r.flashCrc = 0x1A2B;
    r.flashAcc = 0xF00D;
    r.serialNumber = 0x1000 + static_cast<std::uint32_t>(channel);
    r.series = "line-1";
    r.good = good;
    r.resultCode = good ? 0x06 : 0x2C;
    r.message = good ? "操作成功！" : "Flash Memory错误！";
    r.durationMs = 4476;
    r.retries = good ? 0 : 2;
    r.recordKey = "line-1-7-" + std::to_string(channel);
    return r;
}

// Splits at newlines and drops empty lines, so a blank line in a golden file adds no entry.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

} // namespace

// A download into a unit, every field known.
store::DownloadRecord Download() {
    // Shares its key of 32 d's, its channel, unit and job with the offline record in the spool
    // test, which is how the two belong together. It is dated 07:50 UTC, ten minutes before
    // kMorning. Every call gives an equal record, which the read-back check relies on.
    store::DownloadRecord d;
    d.downloadKey = std::string(32, 'd');
    d.timeUtcMs = kMorning - 600000;
    d.utcOffsetMinutes = 60;
    d.station = "line-1";
    d.operatorName = "op";
    d.programVersion = "1.1";
    d.runId = 6;
    d.channel = 3;
    d.port = "/dev/ttyUSB2";
    d.unitIdentity = "Korvel200QMT Gang Programmer V1.06, SN 00003";
    d.unitSerial = "00003";
    d.jobHash = std::string(64, 'a');
    d.chipModel = "LKS32MC088C8Tx";
    d.imagePath = "/work/app.hex";
    d.imageSha256 = std::string(64, 'b');
    d.flashCrc = 0x1A2B;
    d.flashAcc = 0xF00D;
    d.nvmCrc = 0x0102;
    d.nvmAcc = 0x0304;
    d.series = "line-1";
    d.firstNumber = 0x2000;
    d.increment = 1;
    d.numberCount = 3;
    d.partLimit = 3;
    return d;
}

TEST(GoldenFormats, TheSpoolLineIsPinnedAndReadsBack) {
    // The third: a chip the unit on channel 3 programmed off line, its unit
    // and job taken from the download that follows.
    store::ChipRecord offline = Record(3, true, kMorning + 120000);
    // Clears four optional fields the other two records fill and sets the download key they leave
    // out, so the golden text pins each of these both present and absent.
    offline.operation = "offline";
    offline.serialNumber.reset();
    offline.series.reset();
    offline.chipUid.reset();
    offline.retries.reset();
    offline.downloadKey = std::string(32, 'd');
    const std::vector<store::ChipRecord> records = {Record(1, true, kMorning),
                                                    Record(2, false, kMorning + 60000), offline};
    std::string spool;
    // Nothing is put between the lines, so SpoolLine has to end each one itself; the line count
    // below would fail otherwise.
    for (const auto& r : records)
        spool += production::SpoolLine(r);
    spool += production::SpoolLine(Download());
    ExpectGolden("spool.jsonl", spool);
    // Parses the stored golden text and not the string just built, so the readers are held to the
    // pinned bytes.
    const std::vector<std::string> lines = Lines(ReadGolden("spool.jsonl"));
    ASSERT_EQ(lines.size(), records.size() + 1);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The result is an optional, so a line that does not parse fails this comparison too. The
        // check after it wants the download reader to turn the same line down.
        EXPECT_EQ(production::ReadSpoolLine(lines[i]), records[i]) << i;
        EXPECT_FALSE(production::ReadDownloadSpoolLine(lines[i])) << i;
    }
    EXPECT_EQ(production::ReadDownloadSpoolLine(lines.back()), Download());
    EXPECT_FALSE(production::ReadSpoolLine(lines.back())) << "a download is no chip record";
}

// A spool left by the version before record keys, UIDs, retries and series: every
// record in it loads, the fields it did not know left unknown.
TEST(GoldenFormats, ASpoolAnOlderVersionLeftStillLoads) {
    const std::vector<std::string> lines = Lines(ReadGolden("spool_older.jsonl"));
    ASSERT_EQ(lines.size(), 2U);
    for (const std::string& line : lines) {
        const auto r = production::ReadSpoolLine(line);
        // Ends the test on an empty result, since the checks below dereference it.
        ASSERT_TRUE(r) << line;
        EXPECT_EQ(r->station, "line-1");
        EXPECT_EQ(r->chipModel, "LKS32MC088C8Tx");
        EXPECT_FALSE(r->recordKey);
        EXPECT_FALSE(r->retries);
        EXPECT_FALSE(r->chipUid);
        EXPECT_FALSE(r->series);
    }
    // The loop above ends the test when a line does not parse, so this one has a value.
    const auto first = production::ReadSpoolLine(lines[0]);
    EXPECT_TRUE(first->good);
    EXPECT_EQ(first->serialNumber, 0x1001U);
    EXPECT_EQ(first->timeUtcMs, kMorning);
}

TEST(GoldenFormats, TheShiftReportIsPinned) {
    std::vector<store::ChipRecord> records;
    for (int i = 0; i < 12; ++i) {
        // Chips ten minutes apart on channels 1 to 4 in turn. i % 5 == 3 holds for i = 3 and 8, so
        // two fail, on channels 4 and 1, and ten are good.
        records.push_back(Record(1 + i % 4, i % 5 != 3, kMorning + i * 10 * 60000));
        // Record builds the key from the channel, so i = 0, 4 and 8 would otherwise share
        // line-1-7-1.
        records.back().recordKey = "line-1-7-" + std::to_string(i); // each its own record
    }
    // A chip the operator stopped: counted apart, not failed.
    records.push_back(Record(2, false, kMorning + 125 * 60000));
    // Replaces the 0x2C that Record gives a bad chip. good is false for a stop as well, so the
    // code has to tell them apart.
    records.back().resultCode = logging::kStoppedByOperatorCode;
    records.back().message = "Stopped by the operator.";
    records.back().recordKey = "line-1-7-stopped";
    production::ShiftReportRequest request;
    // 07:00 to 11:00 UTC, which is 08:00 to 12:00 at the display offset. The records lie inside
    // it, the last at 10:05 UTC.
    request.sinceMs = kMorning - 60 * 60000;
    request.untilMs = kMorning + 3 * 60 * 60000;
    // A fixed time: a page dated by the clock could not match a golden file.
    request.generatedMs = kMorning + 3 * 60 * 60000;
    request.displayOffsetMinutes = 60;
    ExpectGolden("shift_report.html", production::testing::ReportOf(records, request));
}
