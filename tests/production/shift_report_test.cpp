// The shift report: its figures from the records, and the HTML written from
// them (escaped, self-contained, empty periods said so).

#include "production/shift_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/chip_record.h"
#include "production/percent.h"
#include "production/report_html_text.h"
#include "production/shift_figures.h"
#include "report_test_support.h"

using namespace korvel;
using namespace korvel::production;
using korvel::production::testing::FiguresOf;
using korvel::production::testing::ReportOf;

namespace {

// 64 bits wide, so that products stay in range: 30 * 24 * kHour is 2,592,000,000, more than a
// 32-bit int holds.
constexpr std::int64_t kHour = 3600 * 1000;
constexpr std::int64_t kMinute = 60 * 1000;
// 2026-12-16 00:00 UTC.
constexpr std::int64_t kDay = 1797379200000;

// Every chip shares one station, unit and job unless a test changes it, so the groups a test sees
// are those it made. No record key is set, and equal chips still count separately. An empty
// message leaves the field unset rather than storing an empty text. A failed chip starts with code
// 0x2C.
store::ChipRecord Chip(std::int64_t timeUtcMs, bool good, std::string message = {}) {
    store::ChipRecord r;
    r.timeUtcMs = timeUtcMs;
    r.station = "line-1";
    r.operation = "auto";
    r.channel = 1;
    r.port = "/dev/ttyUSB0";
    r.unitIdentity = "Korvel200QMT Gang Programmer V1.06, SN 00001";
    r.unitSerial = "00001";
    r.chipModel = "LKS32MC088C8Tx";
    r.jobHash = std::string(64, 'a');
    r.imagePath = "/work/app.hex";
    r.imageSha256 = std::string(64, 'b');
    r.good = good;
    r.resultCode = good ? 0x06 : 0x2C;
    if (!message.empty()) r.message = message;
    return r;
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The last case shows that text which already looks escaped is escaped again, so the page displays
// exactly what the record held. An ampersand produced by the escaping itself must not be escaped a
// second time: "<" becomes "&lt;", not "&amp;lt;". Characters outside ASCII pass through
// unchanged.
TEST(ReportHtmlText, EscapesEveryCharacterThatEndsTextOrAnAttribute) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain 操作成功！", "plain 操作成功！"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a & b", "a &amp; b"},
        {"\"quoted\" 'single'", "&quot;quoted&quot; &#39;single&#39;"},
        {"&amp;", "&amp;amp;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeHtml(c.in), c.out) << c.in;
}

TEST(ReportHtmlText, TimesAtTheOffset) {
    EXPECT_EQ(ReportTime(kDay + 6 * kHour + 5 * kMinute + 9000, 0), "2026-12-16 06:05:09");
    // A negative offset can move the date back: 00:30 less 60 minutes is 23:30 the day before.
    EXPECT_EQ(ReportTime(kDay + 30 * kMinute, -60), "2026-12-15 23:30:00");
    EXPECT_EQ(ReportTime(kDay, 8 * 60), "2026-12-16 08:00:00");
    EXPECT_EQ(OffsetName(0), "UTC");
    EXPECT_EQ(OffsetName(8 * 60), "UTC+08:00");
    // The sign is written once and the parts from the magnitude: -330 minutes is 5 hours and 30
    // minutes behind, not -5 and -30.
    EXPECT_EQ(OffsetName(-(5 * 60 + 30)), "UTC-05:30");
}

// Only a part equal to the whole may read 100.0, and only a part of zero may read 0.0. 19995 of
// 20000 is 99.975, which would round to 100.0 and is held at 99.9; 1 of 10000 is 0.01, which would
// round to 0.0 and is raised to 0.1. A whole of zero or less has no percentage and gives a dash.
TEST(Percent, RoundsHalfAwayFromZeroFromTheCountsButNeverToAWholeOrNothing) {
    const struct {
        std::int64_t part, whole;
        std::string text;
    } cases[] = {
        {81, 96, "84.4 %"}, // 84.375: up, as the yield table and the report both say
        {1, 16, "6.3 %"},   // 6.25, a tie: away from zero
        {1, 3, "33.3 %"},    {2, 3, "66.7 %"},         {1, 8, "12.5 %"}, {10000, 10000, "100.0 %"},
        {0, 7, "0.0 %"},     {9999, 10000, "99.9 %"}, // one failure is still seen
        {1, 10000, "0.1 %"}, {19995, 20000, "99.9 %"}, {0, 0, "–"},      {3, -1, "–"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Percent(c.part, c.whole), c.text) << c.part << "/" << c.whole;
        if (c.whole > 0) {
            // The number and the text must come from the same rounding: for 1 of 16 the value is
            // 6.3 and the tenths are 63. Both are optionals, so they are dereferenced only where
            // the whole is above zero.
            EXPECT_DOUBLE_EQ(*PercentValue(c.part, c.whole) * 10,
                             static_cast<double>(*PercentTenths(c.part, c.whole)));
        }
    }
    EXPECT_FALSE(PercentValue(1, 0));
}

// One cause with varying texts (a database's error text, a port's name) is
// one bar: failures are grouped by result code, a message shown as its example.
TEST(ShiftFigures, ParetoGroupsFailuresByResultCodeMostFrequentFirst) {
    // Twelve failures in four groups: 0x31 with 3 + 2, 0x2C with 2 + 1, 0x30 with 3 and one
    // without a code. Grouping by message would give six groups and put "blank check failed" level
    // with the first verify text.
    std::vector<store::ChipRecord> records;
    const struct {
        std::optional<int> code;
        std::string message;
        int count;
    } failures[] = {
        {0x30, "blank check failed", 3},
        {0x2C, "database: connection refused", 2},
        {0x2C, "database: server closed the connection", 1},
        {0x31, "verify failed at 0x0800", 3},
        {0x31, "verify failed at 0x1200", 2},
        {std::nullopt, "", 1},
    };
    std::int64_t t = kDay;
    for (const auto& f : failures)
        for (int i = 0; i < f.count; ++i) {
            // Advancing t inside the call gives each chip a time of its own, the first one minute
            // after kDay.
            records.push_back(Chip(t += kMinute, false, f.message));
            // Chip gave every failure 0x2C; this sets the code of the case, or clears it for the
            // last one.
            records.back().resultCode = f.code;
        }
    records.push_back(Chip(t += kMinute, true));

    const ShiftFigures f = FiguresOf(records, 0);
    ASSERT_EQ(f.pareto.size(), 4u);
    EXPECT_EQ(f.pareto[0].resultCode, 0x31);
    EXPECT_EQ(f.pareto[0].count, 5);
    // rfind with position 0 tests for a prefix. Either of the two verify texts may be the example,
    // so only their common start is checked.
    EXPECT_EQ(f.pareto[0].example.rfind("verify failed at 0x", 0), 0u);
    EXPECT_EQ(f.pareto[1].resultCode, 0x2C); // three each: by code
    // 0x30 also has three and was recorded first, so neither the count nor the time puts 0x2C
    // ahead of it.
    EXPECT_EQ(f.pareto[1].count, 3);
    EXPECT_EQ(f.pareto[1].example.rfind("database: ", 0), 0u);
    EXPECT_EQ(f.pareto[2].resultCode, 0x30);
    // Failures without a code form a group of their own. Its chip had no message either, so the
    // example falls back to kNoMessage.
    EXPECT_FALSE(f.pareto[3].resultCode);
    EXPECT_EQ(f.pareto[3].example, kNoMessage);
    EXPECT_EQ(f.chips.good, 1);
    EXPECT_EQ(f.chips.failed, 12);
    EXPECT_EQ(f.failedChips.size(), 12u);

    // The table numbers the codes in that order.
    const std::string html = ReportOf(records, {});
    // find returns positions in the page, so comparing them checks the order of the rows.
    const auto first = html.find("<td class=\"code\">0x31</td><td>verify failed");
    const auto second = html.find("<td class=\"code\">0x2C</td><td>database: ");
    const auto last = html.find("<td class=\"code\">no code</td>");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, last);
}

TEST(ShiftFigures, ParetoChartGathersTheRareCodesInOneBar) {
    std::vector<store::ChipRecord> records;
    // Code 0x10 + m fails 15 - m times, so the counts run from 15 down to 2. The ten most frequent
    // have 15 to 6, and the last four share one bar.
    for (int m = 0; m < 14; ++m)
        for (int i = 0; i <= 14 - m; ++i) {
            records.push_back(Chip(kDay + m * kMinute + i, false, "cause " + std::to_string(m)));
            records.back().resultCode = 0x10 + m;
        }
    const std::string html = ReportOf(records, {});
    EXPECT_EQ(Count(html, "<g class=\"cause\">"), 11u); // ten codes and "Other"
    EXPECT_NE(html.find("<title>Other codes: 14</title>"), std::string::npos); // 5+4+3+2
}

// A long period lists the newest failures and says where the rest are: the
// page does not grow with the database.
TEST(ShiftReport, ListsTheNewestFailedChipsAndCountsTheRest) {
    std::vector<store::ChipRecord> records;
    for (int i = 0; i < 205; ++i)
        records.push_back(Chip(kDay + i * kMinute, false, "failure " + std::to_string(i)));
    const ShiftFigures f = FiguresOf(records, 0);
    // The list is capped while chips.failed still counts all 205. The cap drops the oldest, so
    // failures 0 to 4 are missing, and what is left runs from old to new.
    ASSERT_EQ(f.failedChips.size(), kListedFailures);
    EXPECT_EQ(f.failedChips.front().message, "failure 5");
    EXPECT_EQ(f.failedChips.back().message, "failure 204");
    EXPECT_EQ(f.chips.failed, 205);
    const std::string html = ReportOf(records, {});
    // The opening cell marks a row of the failed list, so this counts the rows written. The total
    // in the heading is checked apart from it, as it must not shrink to the cap.
    EXPECT_EQ(Count(html, "<tr><td class=\"nowrap\">"), kListedFailures);
    EXPECT_NE(html.find("Failed chips (205)"), std::string::npos);
    EXPECT_NE(html.find("The newest 200 of 205 failed chips; 5 more"), std::string::npos);
    EXPECT_NE(html.find("records list --failed"), std::string::npos);
}

TEST(ShiftFigures, HoursInTheDisplayOffsetEmptyOnesIncluded) {
    // Local time UTC+01:00: 06:10, 06:50 and 08:05.
    const std::vector<store::ChipRecord> records{Chip(kDay + 5 * kHour + 10 * kMinute, true),
                                                 Chip(kDay + 5 * kHour + 50 * kMinute, false),
                                                 Chip(kDay + 7 * kHour + 5 * kMinute, true)};
    // The offset of 60 minutes turns 05:10, 05:50 and 07:05 UTC into the local times above. They
    // fall in the hours 06, 07 and 08, and the middle one has no chip but still gets an entry, so
    // that a gap in production shows.
    const ShiftFigures f = FiguresOf(records, 60);
    EXPECT_EQ(f.bucketMs, kHour);
    ASSERT_EQ(f.timeline.size(), 3u);
    // startMs is a UTC time: this bucket starts at 05:00 UTC and reads 06:00 only once the offset
    // is applied.
    EXPECT_EQ(ReportTime(f.timeline[0].startMs, 60), "2026-12-16 06:00:00");
    EXPECT_EQ(f.timeline[0].chips.good, 1);
    EXPECT_EQ(f.timeline[0].chips.failed, 1);
    EXPECT_EQ(f.timeline[1].chips.total(), 0);
    EXPECT_EQ(f.timeline[2].chips.good, 1);

    // A month of records is drawn per day, not in 700 hour bars.
    const std::vector<store::ChipRecord> month{Chip(kDay, true),
                                               Chip(kDay + 30 * 24 * kHour, true)};
    const ShiftFigures long_ = FiguresOf(month, 0);
    EXPECT_EQ(long_.bucketMs, 24 * kHour);
    // The chips are 30 days apart, and the days at both ends count, which makes 31.
    EXPECT_EQ(long_.timeline.size(), 31u);
}

// The label falls back step by step, and each record here lacks one more field than the one
// before. The identity is used as it stands, while a serial number gets "SN " in front and a
// channel is given with its port.
TEST(ShiftFigures, UnitsAreNamedBySerialNumberElseIdentityElseChannel) {
    store::ChipRecord bySerial = Chip(kDay, true);
    store::ChipRecord byIdentity = Chip(kDay, false);
    byIdentity.unitSerial.reset();
    byIdentity.unitIdentity = "Korvel200QMT Gang Programmer V1.06";
    store::ChipRecord byChannel = Chip(kDay, true);
    byChannel.unitSerial.reset();
    byChannel.unitIdentity.reset();
    byChannel.channel = 3;
    byChannel.port = "/dev/ttyUSB2";
    EXPECT_EQ(UnitLabel(bySerial), "SN 00001");
    EXPECT_EQ(UnitLabel(byIdentity), "Korvel200QMT Gang Programmer V1.06");
    EXPECT_EQ(UnitLabel(byChannel), "channel 3 (/dev/ttyUSB2)");

    // bySerial goes in twice to show that chips with the same label add up in one unit.
    const ShiftFigures f = FiguresOf(std::vector{bySerial, bySerial, byIdentity, byChannel}, 0);
    ASSERT_EQ(f.units.size(), 3u);
    EXPECT_EQ(f.units[2].unit, "channel 3 (/dev/ttyUSB2)");
    EXPECT_EQ(f.units[2].chips.good, 1);
    // The units do not come in the order of the records; the expected order agrees with the byte
    // order of the labels, "K" before "S" before "c".
    EXPECT_EQ(f.units[0].unit, "Korvel200QMT Gang Programmer V1.06");
    EXPECT_EQ(f.units[0].chips.failed, 1);
    EXPECT_EQ(f.units[1].chips.good, 2);
}

TEST(ShiftFigures, JobsAreGroupedInOrderOfFirstUse) {
    // Appended out of time order on purpose: the later chip of this job comes first. The other
    // job's chip lies between the two in time, so the first job's span encloses it.
    std::vector<store::ChipRecord> records{Chip(kDay + 2 * kHour, true), Chip(kDay, false)};
    store::ChipRecord other = Chip(kDay + kHour, true);
    other.jobHash = std::string(64, 'c');
    records.push_back(other);
    const ShiftFigures f = FiguresOf(records, 0);
    ASSERT_EQ(f.jobs.size(), 2u);
    EXPECT_EQ(f.jobs[0].jobHash, std::string(64, 'a'));
    EXPECT_EQ(f.jobs[0].chips.good, 1);
    EXPECT_EQ(f.jobs[0].chips.failed, 1);
    // The earliest and the latest time of the job, not those of the first and last record
    // appended: the chip at kDay was the second one in.
    EXPECT_EQ(f.jobs[0].firstMs, kDay);
    EXPECT_EQ(f.jobs[0].lastMs, kDay + 2 * kHour);
    EXPECT_EQ(f.jobs[1].jobHash, std::string(64, 'c'));
}

// A chip the operator stopped was not judged: it is no failure in the
// totals, the hours, the units, the jobs, the Pareto or the failed list.
TEST(ShiftFigures, OperatorStopsAreCountedApartFromFailures) {
    std::vector<store::ChipRecord> records{Chip(kDay, true), Chip(kDay + kMinute, false, "flash")};
    for (int i = 0; i < 3; ++i) {
        records.push_back(Chip(kDay + (2 + i) * kMinute, false, "Stopped by the operator."));
        records.back().resultCode = logging::kStoppedByOperatorCode;
    }
    // A copy of the last stop, moved to another unit, job and hour, so that each grouping gets an
    // entry holding nothing but a stop. Its identity text still names the first unit, but the
    // serial number decides the label.
    store::ChipRecord otherUnit = records.back();
    otherUnit.unitSerial = "00002";
    otherUnit.jobHash = std::string(64, 'c');
    otherUnit.timeUtcMs = kDay + kHour;
    records.push_back(otherUnit);

    const ShiftFigures f = FiguresOf(records, 0);
    EXPECT_EQ(f.chips.good, 1);
    EXPECT_EQ(f.chips.failed, 1);
    EXPECT_EQ(f.chips.stopped, 4);
    // One group, although four more records have good set to false: the stops must not turn up
    // here as a code of their own.
    ASSERT_EQ(f.pareto.size(), 1u);
    EXPECT_EQ(f.pareto[0].resultCode, 0x2C);
    ASSERT_EQ(f.failedChips.size(), 1u);
    EXPECT_EQ(f.failedChips[0].message, "flash");
    ASSERT_EQ(f.timeline.size(), 2u);
    EXPECT_EQ(f.timeline[0].chips.failed, 1);
    EXPECT_EQ(f.timeline[0].chips.stopped, 3);
    // An hour, a unit or a job with only stops still gets its entry, with no failure in it.
    EXPECT_EQ(f.timeline[1].chips.failed, 0);
    EXPECT_EQ(f.timeline[1].chips.stopped, 1);
    ASSERT_EQ(f.units.size(), 2u);
    EXPECT_EQ(f.units[0].chips.failed, 1);
    EXPECT_EQ(f.units[0].chips.stopped, 3);
    EXPECT_EQ(f.units[1].chips.failed, 0);
    EXPECT_EQ(f.units[1].chips.stopped, 1);
    ASSERT_EQ(f.jobs.size(), 2u);
    EXPECT_EQ(f.jobs[0].chips.stopped, 3);
    EXPECT_EQ(f.jobs[1].chips.stopped, 1);

    const std::string html = ReportOf(records, {});
    EXPECT_NE(html.find("<div>Stopped by the operator</div><div class=\"value\">4</div>"),
              std::string::npos);
    EXPECT_NE(html.find("Failed chips (1)"), std::string::npos);
    // Yield is good over judged chips, 1 of 2. With the four stops in the divisor it would be 1 of
    // 6, or 16.7.
    EXPECT_NE(html.find("<div>Yield</div><div class=\"value\">50"), std::string::npos);
}

TEST(ShiftReport, TextFromTheRecordsIsEscapedEverywhere) {
    // Holds tags, quotes and an event attribute, so it would show up raw both in element text and
    // inside an attribute.
    const std::string hostile = "<script>alert('x')</script><img src=x onerror=alert(1)>";
    store::ChipRecord r = Chip(kDay, false, hostile);
    r.station = hostile;
    r.operation = hostile;
    r.unitSerial = hostile;
    r.unitIdentity = hostile;
    r.port = hostile;
    r.chipModel = hostile;
    r.jobHash = hostile; // (a UID is hex digits: the store refuses any other)
    r.imagePath = hostile;
    r.imageSha256 = hostile;
    ShiftReportRequest request;
    // The same text as the record's station, so a filter on the station still finds the record.
    request.station = hostile;
    const std::string html = ReportOf(std::vector{r, Chip(kDay, true)}, request);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("alert('x')"), std::string::npos);
    // The escaped form has to be there as well: the checks above would also pass if the page had
    // dropped the text.
    EXPECT_NE(html.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"), std::string::npos);
}

TEST(ShiftReport, SelfContainedWithTheChartsAndThePrintedPage) {
    std::vector<store::ChipRecord> records;
    for (int i = 0; i < 40; ++i)
        records.push_back(Chip(kDay + i * 7 * kMinute, i % 9 != 0, "Flash Memory错误！"));
    // Chip 5 was built as good, and its result code stays 0x06. It is listed as failed because
    // good is false, whatever the code says.
    records[5].chipUid = "0123456789ABCDEF01234567";
    records[5].serialNumber = 0x123;
    records[5].good = false;
    ShiftReportRequest request;
    request.sinceMs = kDay;
    request.untilMs = kDay + 8 * kHour;
    request.displayOffsetMinutes = 60;
    const std::string html = ReportOf(records, request);

    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
    EXPECT_EQ(html.find("<script"), std::string::npos);
    // Strict on purpose: any address in the page fails this, even an SVG namespace, which inline
    // SVG in HTML can do without.
    EXPECT_EQ(html.find("http"), std::string::npos);
    EXPECT_EQ(html.find("url("), std::string::npos);
    EXPECT_EQ(html.find("@import"), std::string::npos);
    EXPECT_NE(html.find("@page { size: A4"), std::string::npos);
    // Exactly once each, as an id must be unique within a page.
    for (const char* id :
         {"chips-per-hour", "yield-per-unit", "failure-pareto", "failed-chips", "jobs"})
        EXPECT_EQ(Count(html, "id=\"" + std::string(id) + "\""), 1u) << id;
    // The request holds 00:00 to 08:00 UTC; the header shows both ends moved by the display offset
    // and names that offset.
    EXPECT_NE(html.find("from 2026-12-16 01:00:00 to 2026-12-16 09:00:00 (UTC+01:00)"),
              std::string::npos);
    // The failed chip's row carries its UID and serial number.
    EXPECT_NE(html.find("0123456789ABCDEF01234567</td><td class=\"code\">0x00000123</td>"),
              std::string::npos);
    EXPECT_EQ(Count(html, "<tr><td class=\"nowrap\">"), 6u); // chips 0, 5, 9, 18, 27, 36
    // The job and image hashes are printed in full, all 64 characters.
    EXPECT_NE(html.find(std::string(64, 'a')), std::string::npos);
    EXPECT_NE(html.find(std::string(64, 'b')), std::string::npos);
}

// Nothing is appended to the store, so the summary has to succeed on an empty one. The page still
// names the station asked for, leaves the charts out and is written to its end.
TEST(ShiftReport, AnEmptyPeriodSaysSo) {
    ShiftReportRequest request;
    request.station = "line-2";
    const std::string html = ReportOf(std::vector<store::ChipRecord>{}, request);
    EXPECT_NE(html.find("No chips in this period."), std::string::npos);
    EXPECT_NE(html.find("line-2"), std::string::npos);
    EXPECT_EQ(html.find("<svg"), std::string::npos);
    EXPECT_TRUE(html.ends_with("</html>\n"));
}

} // namespace
