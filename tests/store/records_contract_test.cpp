// The chip records on both adapters: batches all or nothing, NULL kept as
// NULL, the filters of a listing, finding a chip by UID or serial number,
// and the yields by unit, station, hour and job.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "store_test_support.h"

namespace korvel::store::testing {
namespace {

using namespace std::chrono;

// 2026-03-02 08:00 UTC.
const std::int64_t kT0 =
    duration_cast<milliseconds>((sys_days{2026y / March / 2} + 8h).time_since_epoch()).count();

// The LL suffix makes the product 64-bit. At(70) is 09:10 UTC, so records at minutes 10 and 20
// fall in the hour from 08:00 and those at 70 and 80 in the next.
std::int64_t At(int minutes) {
    return kT0 + minutes * 60'000LL;
}

// Sets just the fields every record here has. The rest keep their defaults, so a field the store
// fills in by mistake shows up when a listed record is compared with one made here.
ChipRecord Minimal(int minutes, std::string station, bool good) {
    ChipRecord r;
    r.timeUtcMs = At(minutes);
    r.station = std::move(station);
    r.operation = "auto";
    r.channel = 2;
    r.good = good;
    return r;
}

// Every field known, zeros and all-ones among them.
ChipRecord Full() {
    ChipRecord r = Minimal(10, "s1", true);
    r.utcOffsetMinutes = 60;
    r.operatorName = "mei";
    r.programVersion = "1.1";
    r.runId = 7;
    r.port = "/dev/ttyUSB0";
    r.unitIdentity = "Korvel200QMT A";
    r.unitSerial = "00001";
    r.chipModel = "CPT32F030C8";
    // Lower case on purpose: the store hands UIDs back in upper case, and the tests expect
    // "0A1B2C".
    r.chipUid = "0a1b2c";
    r.jobHash = "job1";
    r.imagePath = "/work/firmware.hex";
    r.imageSha256 = "e3b0c442";
    // All 32 bits set, so a store that narrowed the value to a signed 32-bit number could not
    // return it unchanged.
    r.flashCrc = 0xFFFFFFFF;
    r.flashAcc = 0x1234;
    // Zero is a known value here and must not come back as unknown.
    r.nvmCrc = 0;
    r.nvmAcc = 0x00FF;
    r.optionCrc = 0xBEEF;
    r.serialNumber = 0x1000;
    r.series = "A";
    r.resultCode = 0;
    r.message = "编程成功";
    r.durationMs = 5120;
    r.retries = 0;
    return r;
}

// Four records in time order at minutes 10, 20, 70 and 80, two for each station and each hour,
// with one good and one failed in each pair. The expected lists and counts below rest on these
// numbers, so a change here reaches most of the tests.
std::vector<ChipRecord> Fixture() {
    ChipRecord r3 = Minimal(70, "s2", false);
    r3.unitSerial = "00002";
    r3.chipUid = "0A1B2C"; // the chip of r1, programmed again
    r3.jobHash = "job2";
    r3.serialNumber = 0x1000;
    r3.series = "A";
    ChipRecord r4 = Minimal(80, "s2", true);
    // This one has a unit identity but no serial, while r3 has a serial but no identity, so
    // grouping and filtering by unit must cope with either.
    r4.unitIdentity = "Korvel200QMT B";
    r4.chipUid = "ffee";
    r4.jobHash = "job2";
    r4.serialNumber = 0x1001;
    r4.series = "B";
    return {Full(), Minimal(20, "s1", false), r3, r4};
}

// The fixture's records a listing returned, by position in the fixture.
std::vector<int> Positions(const Result<std::vector<ChipRecord>>& found) {
    // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
    // form. The numbers returned are minutes after kT0: the record at At(70) gives 70.
    EXPECT_TRUE(found.ok()) << found.error();
    std::vector<int> positions;
    for (const ChipRecord& r : found.value)
        positions.push_back(static_cast<int>((r.timeUtcMs - kT0) / 60'000));
    return positions;
}

// Gives each test an open store that already holds the four fixture records. A fatal failure in
// SetUp keeps the test body from running, so the tests use store_ without checking it again.
class RecordsContract : public StoreContract {
protected:
    void SetUp() override {
        StoreContract::SetUp();
        store_ = Open();
        ASSERT_TRUE(store_);
        const std::vector<ChipRecord> records = Fixture();
        ASSERT_TRUE(store_->AppendRecords(std::span(records).first(2)));
        ASSERT_TRUE(store_->AppendRecords(std::span(records).subspan(2)));
    }
    std::unique_ptr<ProductionStore> store_;
};

TEST_P(RecordsContract, KeepEveryFieldAndEveryUnknownAsUnknown) {
    Result<std::vector<ChipRecord>> all = store_->ListRecords({});
    ASSERT_TRUE(all.ok()) << all.error();
    ASSERT_EQ(all.value.size(), 4u);
    ChipRecord full = Full();
    full.chipUid = "0A1B2C";
    // The store assigns the id, so it is copied over before the whole records are compared.
    full.id = all.value[0].id;
    EXPECT_EQ(all.value[0], full);
    ChipRecord minimal = Minimal(20, "s1", false);
    minimal.id = all.value[1].id;
    EXPECT_EQ(all.value[1], minimal);
    EXPECT_NE(all.value[0].id, all.value[1].id);

    // A batch with one bad record leaves nothing behind.
    std::vector<ChipRecord> batch = {Minimal(90, "s3", true), Minimal(91, "s3", true)};
    // The bad record comes second, so a store that wrote row by row without rolling back would
    // already have kept the first, and the count would be 5.
    batch[1].chipUid = "not hex";
    EXPECT_EQ(store_->AppendRecords(batch).code, StoreErrc::refused);
    EXPECT_EQ(store_->ListRecords({}).value.size(), 4u);
}

TEST_P(RecordsContract, ARecordKeyAlreadyHeldIsNotWrittenAgain) {
    std::vector<ChipRecord> spool = {Minimal(90, "s3", true), Minimal(91, "s3", false)};
    spool[0].recordKey = "k-90";
    spool[1].recordKey = "k-91";
    // Only k-90 is written at first. The next append then mixes a held key with a new one, and the
    // one after it holds nothing new; both must still succeed.
    ASSERT_TRUE(store_->AppendRecords(std::span(spool).first(1)));
    // The whole spool again, as after a crash before it was emptied.
    ASSERT_TRUE(store_->AppendRecords(spool));
    ASSERT_TRUE(store_->AppendRecords(spool));
    const auto s3 = store_->ListRecords({.station = "s3"});
    ASSERT_EQ(s3.value.size(), 2u);
    EXPECT_EQ(s3.value[0].recordKey, "k-90");
    EXPECT_EQ(s3.value[1].recordKey, "k-91");
    // Records without a key are never taken for copies of each other.
    const std::vector<ChipRecord> unkeyed = {Minimal(95, "s4", true), Minimal(95, "s4", true)};
    ASSERT_TRUE(store_->AppendRecords(unkeyed));
    EXPECT_EQ(store_->ListRecords({.station = "s4"}).value.size(), 2u);
}

// The good chips of a period whose UID another good record of the same
// chip model carries, of any time; the most recently seen first.
TEST_P(RecordsContract, RepeatedUidsOfAPeriodsGoodChips) {
    const auto chip = [](int minutes, const char* model, const char* uid, bool good) {
        ChipRecord r = Minimal(minutes, "s5", good);
        r.chipModel = model;
        r.chipUid = uid;
        return r;
    };
    const std::vector<ChipRecord> more = {
        chip(100, "M", "AA01", true), chip(200, "M", "aa01", true),  // the same chip again
        chip(210, "N", "AA01", true),                                // another model's own ID
        chip(220, "M", "BB02", true), chip(230, "M", "BB02", false), // good once
        chip(240, "M", "CC03", true), chip(250, "M", "CC03", true),
    };
    ASSERT_TRUE(store_->AppendRecords(more));
    // Of the good chips from minute 150 on, N's AA01 stands alone in its model and BB02 was good
    // only once. CC03 and M's AA01 remain. AA01 counts its sighting at minute 100 although that
    // lies before the period, and comes second because 200 is earlier than 250.
    const auto late = store_->RepeatedUids({.sinceMs = At(150)}, 10);
    ASSERT_TRUE(late) << late.error();
    EXPECT_EQ(late.value, (std::vector<RepeatedUid>{{"M", "CC03", 2, At(240), At(250)},
                                                    {"M", "AA01", 2, At(100), At(200)}}));
    EXPECT_EQ(store_->RepeatedUids({.sinceMs = At(150)}, 1).value.size(), 1u);
    // A chip of the period seen again after it is listed too.
    EXPECT_EQ(store_->RepeatedUids({.untilMs = At(150)}, 10).value,
              (std::vector<RepeatedUid>{{"M", "AA01", 2, At(100), At(200)}}));
    // The good chip of s1 is seen again at minute 70, but that record failed and names no model,
    // so it is no repeat.
    EXPECT_TRUE(store_->RepeatedUids({.station = "s1"}, 10).value.empty());
}

TEST_P(RecordsContract, ListWithEachFilterAndTheirCombination) {
    const auto list = [&](RecordFilter f) { return Positions(store_->ListRecords(f)); };
    using V = std::vector<int>;
    EXPECT_EQ(list({}), (V{10, 20, 70, 80}));
    // The start of a period is inclusive, so the record at minute 20 is listed; the end is
    // exclusive, so the next check leaves out the one at 70.
    EXPECT_EQ(list({.sinceMs = At(20)}), (V{20, 70, 80}));
    EXPECT_EQ(list({.untilMs = At(70)}), (V{10, 20}));
    EXPECT_EQ(list({.station = "s2"}), (V{70, 80}));
    // The unit filter matches a serial or an identity: "00001" is the serial of the first record,
    // and the next line finds the last record by its identity.
    EXPECT_EQ(list({.unit = "00001"}), (V{10}));
    EXPECT_EQ(list({.unit = "Korvel200QMT B"}), (V{80}));
    EXPECT_EQ(list({.good = true}), (V{10, 80}));
    EXPECT_EQ(list({.good = false}), (V{20, 70}));
    EXPECT_EQ(list({.sinceMs = At(60), .station = "s2", .good = true}), (V{80}));
    EXPECT_EQ(list({.station = "nowhere"}), V{});
    EXPECT_EQ(list({.limit = 2}), (V{10, 20}));
    // The order applies before the limit: the two newest of all, not the first two turned round.
    EXPECT_EQ(list({.limit = 2, .newestFirst = true}), (V{80, 70}));
    EXPECT_EQ(list({.job = "ab"}), V{}); // a hash's first digits
    // In an SQL LIKE pattern a percent sign would match every hash, so it must be refused and not
    // searched for.
    EXPECT_EQ(store_->ListRecords({.job = "%"}).status.code, StoreErrc::refused);
    EXPECT_EQ(list({.runId = 7}), (V{10}));
}

TEST_P(RecordsContract, FindAChipByItsUidInAnyFormPeopleCopy) {
    using V = std::vector<int>;
    const struct {
        std::string uid;
        V found;
    } cases[] = {
        {"0A1B2C", {10, 70}},   {"0x0a1b2c", {10, 70}},     {"0a 1b 2c", {10, 70}},
        {"0A:1B:2C", {10, 70}}, {" 0X0a-1B-2c ", {10, 70}}, {"FFEE", {80}},
        {"abcd", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Positions(store_->FindByUid(c.uid)), c.found) << c.uid;
    // Refused either for a character that is no hex digit or separator, or because no digits are
    // left once prefix and separators are gone. A well-formed UID that no record holds, such as
    // "abcd" above, is an empty success instead.
    for (const char* bad : {"0a1b2c' OR '1'='1", "", "0x", "0a1g", ": :"})
        EXPECT_EQ(store_->FindByUid(bad).status.code, StoreErrc::refused) << bad;
    // Written in the panel's form, kept as digits.
    ChipRecord spaced = Minimal(90, "s3", true);
    spaced.chipUid = "4b 56 02 00";
    ASSERT_TRUE(store_->AppendRecords({&spaced, 1}));
    EXPECT_EQ(store_->FindByUid("4B560200").value.at(0).chipUid, "4B560200");
    // The job and station of the chip come with it.
    Result<std::vector<ChipRecord>> found = store_->FindByUid("0A1B2C");
    // Fatal, because the lines below index the second match.
    ASSERT_EQ(found.value.size(), 2u);
    EXPECT_EQ(found.value[1].jobHash, "job2");
    EXPECT_EQ(found.value[1].station, "s2");
}

// A number is one chip's only within its series: the lookup names each
// match's series, and the ledger tells of numbers no record holds.
TEST_P(RecordsContract, ASerialNumberIsFoundInEverySeriesOrInOne) {
    using V = std::vector<int>;
    ChipRecord other = Minimal(100, "s5", true);
    other.serialNumber = 0x1000;
    other.series = "B";
    ASSERT_TRUE(store_->AppendRecords({&other, 1}));
    EXPECT_EQ(Positions(store_->FindBySerial(0x1000)), (V{10, 70, 100}));
    EXPECT_EQ(Positions(store_->ListRecords({.serialNumber = 0x1000, .series = "B"})), (V{100}));
    EXPECT_EQ(Positions(store_->ListRecords({.serialNumber = 0x1000, .series = "A"})), (V{10, 70}));
    EXPECT_EQ(Positions(store_->FindBySerial(5)), V{});
    EXPECT_EQ(store_->FindBySerial(0x1001).value.at(0).series, "B");

    const RunStart run = store_->BeginRun({"s5", "host", 1}, nullptr).value;
    // The opening number is the first one handed out, so C gives 0x1000 and D gives 0x0FFF.
    ASSERT_TRUE(store_->OpenSeries("C", 0x1000, 1));
    ASSERT_TRUE(store_->OpenSeries("D", 0x0FFF, 1));
    ReserveRequest request{.series = "C", .runId = run.runId, .port = "/dev/ttyUSB3"};
    ASSERT_EQ(store_->Reserve(request).value, 0x1000u);
    request.series = "D";
    ASSERT_EQ(store_->Reserve(request).value, 0x0FFFu);
    // Ending the run abandons what it still has reserved, which is why the entry is expected as
    // abandoned below.
    ASSERT_TRUE(store_->EndRun(run.runId));
    // Without a series the whole ledger is searched. Only C's reservation is found: the chip
    // records that carry 0x1000 in series A and B were appended without reserving it. D would
    // reach 0x1000 next but has not handed it out, so asking for it in D finds nothing.
    const auto entries = store_->FindNumber(0x1000, std::nullopt);
    ASSERT_TRUE(entries) << entries.error();
    ASSERT_EQ(entries.value.size(), 1u);
    EXPECT_EQ(entries.value[0].series, "C");
    EXPECT_EQ(entries.value[0].state, SerialState::abandoned);
    EXPECT_EQ(entries.value[0].runId, run.runId);
    EXPECT_EQ(entries.value[0].port, "/dev/ttyUSB3");
    EXPECT_EQ(store_->FindNumber(0x1000, "D").value.size(), 0u);
    EXPECT_EQ(store_->FindNumber(0x0FFF, "D").value.size(), 1u);
}

// A listing of any length goes by row, in order, through the cursor's pages
// (PostgreSQL) or the statement's steps (SQLite); a listing ended early
// leaves the store ready for the next question.
TEST_P(RecordsContract, ALongListingStreamsInOrderAndCanStopEarly) {
    using V = std::vector<int>;
    constexpr int kMany = 4500;
    std::vector<ChipRecord> many;
    for (int i = 0; i < kMany; ++i)
        many.push_back(Minimal(1000 + i, "bulk", i % 7 != 0));
    ASSERT_TRUE(store_->AppendRecords(many));
    int seen = 0;
    std::int64_t last = 0;
    bool ordered = true;
    ASSERT_TRUE(store_->EachRecord({.station = "bulk"}, [&](const ChipRecord& r) {
        // Times are one minute apart, so a strict comparison also catches a row delivered twice.
        ordered = ordered && r.timeUtcMs > last;
        last = r.timeUtcMs;
        ++seen;
        return true;
    }));
    EXPECT_EQ(seen, kMany);
    EXPECT_TRUE(ordered);
    seen = 0;
    // Returning false ends the listing. The tenth call makes seen 10 and returns false, so there
    // is no eleventh, and stopping this way still counts as success.
    ASSERT_TRUE(
        store_->EachRecord({.station = "bulk"}, [&](const ChipRecord&) { return ++seen < 10; }));
    EXPECT_EQ(seen, 10);
    // Every seventh bulk record failed, starting with the first. The last multiples of 7 below
    // 4500 are 4494 and 4487, and the bulk records are all later than the fixture's.
    const auto newest = store_->ListRecords({.good = false, .limit = 2, .newestFirst = true});
    EXPECT_EQ(Positions(newest), (V{1000 + 4494, 1000 + 4487}));
    EXPECT_EQ(store_->ListRecords({}).value.size(), 4u + kMany);
}

// The reports' figures are counted by the database, the same on both.
TEST_P(RecordsContract, CountsGroupedByTheDatabase) {
    using Key = std::vector<std::optional<std::string>>;
    const auto count = [&](CountQuery query, RecordFilter filter = {}) {
        auto counts = store_->CountRecords(filter, query);
        EXPECT_TRUE(counts) << counts.error();
        // Sorted here so that the checks do not depend on the order of the groups. An empty
        // optional sorts before any text, so the unknown group comes first.
        std::sort(counts.value.begin(), counts.value.end(),
                  [](const RecordCount& a, const RecordCount& b) { return a.key < b.key; });
        return counts.value;
    };
    const auto all = count({CountBy::all});
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].good, 2);
    EXPECT_EQ(all[0].failed, 2);
    EXPECT_EQ(all[0].firstMs, At(10));
    EXPECT_EQ(all[0].lastMs, At(80));
    // No matching records means no group at all, not one group of zeros.
    EXPECT_TRUE(count({CountBy::all}, {.station = "nowhere"}).empty());

    // Hours that begin at a quarter past: 08:10 | 08:20, 09:10 | 09:20.
    const auto hours = count({CountBy::timeBucket, 3'600'000, 45 * 60'000});
    ASSERT_EQ(hours.size(), 3u);
    EXPECT_EQ(hours[0].total(), 1);
    EXPECT_EQ(hours[1].total(), 2);
    EXPECT_EQ(hours[2].total(), 1);
    EXPECT_EQ(hours[1].key, Key{std::to_string((At(20) + 45 * 60'000) / 3'600'000)});

    ChipRecord failed = Minimal(30, "s1", false);
    failed.resultCode = 0x2C;
    failed.message = "verify failed at 0x0800";
    ChipRecord again = failed;
    again.message = "verify failed at 0x1200";
    ASSERT_TRUE(store_->AppendRecords(std::vector{failed, again}));
    // The fixture's two failures carry no result code and form the unknown group. The two added
    // ones share 0x2C, which is 44 in the decimal text of the key, though their messages differ.
    const auto codes = count({CountBy::resultCode}, {.good = false});
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[0].key, Key{std::nullopt});
    EXPECT_EQ(codes[0].failed, 2);
    EXPECT_EQ(codes[1].key, Key{"44"});
    EXPECT_EQ(codes[1].failed, 2);
    // One message stands for the whole group; the expected one was both appended first and sorts
    // first as text.
    EXPECT_EQ(codes[1].example, "verify failed at 0x0800");

    // Still four after the two added failures: they name no unit and join the group of the record
    // at minute 20.
    const auto units = count({CountBy::unit});
    EXPECT_EQ(units.size(), 4u);
    const auto jobs = count({CountBy::job});
    ASSERT_EQ(jobs.size(), 3u);
    // The job key has four parts. Both job2 records leave the last three unknown, so they fall
    // into one group.
    EXPECT_EQ(jobs[2].key, (Key{"job2", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(jobs[2].firstMs, At(70));
}

TEST_P(RecordsContract, YieldByEachGrouping) {
    using Rows = std::vector<YieldRow>;
    const auto yield = [&](YieldBy by, std::optional<std::int64_t> since = std::nullopt) {
        Result<Rows> rows = store_->Yield(by, since);
        EXPECT_TRUE(rows.ok()) << rows.error();
        return rows.value;
    };
    // Each row holds key, good, failed and total. The first record has both serial and identity
    // and is listed under its serial; the identity serves only where there is no serial. Nothing
    // is sorted here, so the order of the rows is part of what is checked.
    EXPECT_EQ(yield(YieldBy::unit), (Rows{{std::nullopt, 0, 1, 1},
                                          {"00001", 1, 0, 1},
                                          {"00002", 0, 1, 1},
                                          {"Korvel200QMT B", 1, 0, 1}}));
    EXPECT_EQ(yield(YieldBy::station), (Rows{{"s1", 1, 1, 2}, {"s2", 1, 1, 2}}));
    // Hours are in UTC: the first record has an offset of 60 minutes but still counts under
    // 08:00Z.
    EXPECT_EQ(yield(YieldBy::hour),
              (Rows{{"2026-03-02 08:00Z", 1, 1, 2}, {"2026-03-02 09:00Z", 1, 1, 2}}));
    EXPECT_EQ(yield(YieldBy::job),
              (Rows{{std::nullopt, 0, 1, 1}, {"job1", 1, 0, 1}, {"job2", 1, 1, 2}}));
    EXPECT_EQ(yield(YieldBy::station, At(60)), (Rows{{"s2", 1, 1, 2}}));
    EXPECT_EQ(yield(YieldBy::hour, At(100)), Rows{});
}

// Runs each test of this suite once for each adapter. The parameter also becomes the suffix of the
// test name, so it must be made of characters GoogleTest allows there.
INSTANTIATE_TEST_SUITE_P(Adapters, RecordsContract, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

} // namespace
} // namespace korvel::store::testing
