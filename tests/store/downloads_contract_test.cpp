// The downloads on both adapters: kept whole and once, the last one of a
// station's port, and found by any number of their block with the off-line
// parts that name them.

#include <gtest/gtest.h>

#include "store/schema.h"
#include "store/sql_connection.h"
#include "store_test_support.h"

namespace korvel::store::testing {
namespace {

// Builds download and chip records by hand, writes them through a store with AppendDownloads and
// AppendRecords, and checks what LastDownload, FindDownloads and ListRecords give back. Download()
// fills the fields every test needs, and Full() adds the rest to make the one reference record
// that all three tests share. Chip records tie to a download through downloadKey alone, so the
// keys written in the downloads and in the parts have to agree. The last test first lays down an
// older schema over a plain SQL connection and only then opens the store on it.
DownloadRecord Download(std::string key, std::int64_t time, std::string station, std::string port) {
    DownloadRecord d;
    d.downloadKey = std::move(key);
    d.timeUtcMs = time;
    d.station = std::move(station);
    d.port = std::move(port);
    d.channel = 2;
    return d;
}

// Every field known, the block at the top of the range.
DownloadRecord Full() {
    DownloadRecord d = Download("k-full", 1'000, "s1", "/dev/ttyUSB1");
    d.utcOffsetMinutes = -300;
    d.operatorName = "mei";
    d.programVersion = "1.1";
    d.runId = 4;
    d.unitIdentity = "Korvel200QMT Gang Programmer V1.06, SN 00002";
    d.unitSerial = "00002";
    d.jobHash = std::string(64, 'c');
    d.chipModel = "LKS32MC088C8Tx";
    d.imagePath = "/work/app.hex";
    d.imageSha256 = std::string(64, 'b');
    d.flashCrc = 0xFFFF;
    d.flashAcc = 0;
    d.nvmCrc = 0x1234;
    d.nvmAcc = 0x00FF;
    d.series = "top";
    // Four steps of 4 from here end at 0xFFFFFFFC; a fifth number would be 0x100000000, which no
    // longer fits 32 bits. The search cases below depend on this first number, increment and
    // count.
    d.firstNumber = 0xFFFFFFF0;
    d.increment = 4;
    d.numberCount = 4; // 0xFFFFFFF0, F4, F8, FC
    d.partLimit = 4;
    return d;
}

// The time, station and channel are the same for each part, so only the key and the verdict can
// tell parts apart in the counts.
ChipRecord OfflinePart(const std::string& downloadKey, bool good) {
    ChipRecord r;
    r.timeUtcMs = 2'000;
    r.station = "s1";
    r.operation = "offline";
    r.channel = 2;
    r.good = good;
    r.downloadKey = downloadKey;
    return r;
}

TEST_P(StoreContract, ADownloadIsKeptWholeOnceAndIsItsPortsLastUntilAnotherComes) {
    auto store = Open();
    ASSERT_TRUE(store);
    DownloadRecord unnumbered = Download("k-plain", 500, "s1", "/dev/ttyUSB1");
    const DownloadRecord full = Full();
    const std::vector<DownloadRecord> both = {unnumbered, full};
    ASSERT_TRUE(store->AppendDownloads(both));
    // Written again (a spool flushed twice): nothing is added.
    ASSERT_TRUE(store->AppendDownloads(both));

    // k-full is both the later in time (1000 against 500) and the second in the batch, so this
    // check holds whichever of the two decides.
    auto last = store->LastDownload("s1", "/dev/ttyUSB1");
    ASSERT_TRUE(last) << last.error();
    ASSERT_TRUE(last.value);
    DownloadRecord stored = *last.value;
    // The id is cleared because Full() never sets one; the comparison then covers all the other
    // fields at once.
    stored.id = 0;
    EXPECT_EQ(stored, full);
    // Another station's port of the same name, or another port: not this unit's.
    EXPECT_EQ(store->LastDownload("s2", "/dev/ttyUSB1").value, std::nullopt);
    EXPECT_EQ(store->LastDownload("s1", "/dev/ttyUSB0").value, std::nullopt);

    DownloadRecord later = Download("k-later", 3'000, "s1", "/dev/ttyUSB1");
    ASSERT_TRUE(store->AppendDownloads({&later, 1}));
    last = store->LastDownload("s1", "/dev/ttyUSB1");
    ASSERT_TRUE(last.value);
    EXPECT_EQ(last.value->downloadKey, "k-later");
    // NULL stays NULL.
    EXPECT_EQ(last.value->series, std::nullopt);
    EXPECT_EQ(last.value->firstNumber, std::nullopt);
    EXPECT_EQ(last.value->partLimit, std::nullopt);

    // All or none: a download without its key spoils the batch.
    const std::vector<DownloadRecord> spoiled = {Download("k-new", 4'000, "s1", "p"),
                                                 Download("", 4'000, "s1", "p")};
    EXPECT_EQ(store->AppendDownloads(spoiled).code, StoreErrc::refused);
    // The first record of the batch was valid, so finding nothing on port "p" shows that it was
    // not kept either.
    EXPECT_EQ(store->LastDownload("s1", "p").value, std::nullopt);
}

TEST_P(StoreContract, ANumberOfADownloadedBlockNamesTheDownloadAndItsPartsSince) {
    auto store = Open();
    ASSERT_TRUE(store);
    DownloadRecord other = Download("k-other", 2'000, "s2", "/dev/ttyUSB0");
    other.series = "low";
    other.firstNumber = 0xFFFFFFF4;
    other.increment = 1;
    other.numberCount = 2;
    DownloadRecord unlimited = Download("k-unlimited", 3'000, "s2", "/dev/ttyUSB0");
    unlimited.series = "top";
    // With increment 1 from 0xFFFFFFF0 this would match nearly every case below if a missing count
    // were read as an open end; no case expects its key.
    unlimited.firstNumber = 0xFFFFFFF0; // no part limit: no block reserved
    unlimited.increment = 1;
    const std::vector<DownloadRecord> downloads = {Full(), other, unlimited};
    ASSERT_TRUE(store->AppendDownloads(downloads));
    // k-x names no stored download, yet the append must succeed, and that part must not be counted
    // under k-full.
    const std::vector<ChipRecord> parts = {OfflinePart("k-full", true),
                                           OfflinePart("k-full", false),
                                           OfflinePart("k-full", true), OfflinePart("k-x", true)};
    ASSERT_TRUE(store->AppendRecords(parts));
    EXPECT_EQ(store->ListRecords({}).value.front().downloadKey, "k-full");

    struct Case {
        std::uint32_t number;
        std::optional<std::string> series;
        std::vector<std::string> keys;
    };
    // A number matches when its offset from the first is a multiple of the increment and lies
    // within the count: 0xFFFFFFF4 is offset 4 in k-full and 0 in k-other, while 0xFFFFFFF5 is
    // offset 5, no multiple of 4. 0xFFFFFFEC is a whole step below the start, so a remainder check
    // alone would let it in.
    const std::vector<Case> cases = {
        {0xFFFFFFF0, std::nullopt, {"k-full"}},
        {0xFFFFFFFC, std::nullopt, {"k-full"}}, // the block's last, at the top of the range
        {0xFFFFFFF4, std::nullopt, {"k-full", "k-other"}},
        {0xFFFFFFF4, "low", {"k-other"}},
        {0xFFFFFFF5, std::nullopt, {"k-other"}},
        {0xFFFFFFF2, std::nullopt, {}}, // between the increments
        {0xFFFFFFFF, std::nullopt, {}}, // past the block
        {0xFFFFFFEC, std::nullopt, {}}, // before it
        {0xFFFFFFF0, "low", {}},
    };
    for (const Case& c : cases) {
        const auto found = store->FindDownloads(c.number, c.series);
        ASSERT_TRUE(found) << found.error();
        std::vector<std::string> keys;
        for (const DownloadParts& p : found.value)
            keys.push_back(p.download.downloadKey);
        // Vectors are compared, so order counts too: k-full comes before k-other.
        EXPECT_EQ(keys, c.keys) << std::hex << c.number;
    }
    // The parts are counted for the whole download, not for the number asked: 0xFFFFFFF8 is just
    // the third of the block, and all three k-full parts show up.
    const auto found = store->FindDownloads(0xFFFFFFF8, "top");
    ASSERT_EQ(found.value.size(), 1u);
    EXPECT_EQ(found.value[0].download.unitSerial, "00002");
    EXPECT_EQ(found.value[0].good, 2);
    EXPECT_EQ(found.value[0].failed, 1);
    // A download that no part names is still found, with both counts at zero.
    const auto none = store->FindDownloads(0xFFFFFFF5, std::nullopt);
    ASSERT_EQ(none.value.size(), 1u);
    EXPECT_EQ(none.value[0].good + none.value[0].failed, 0);
}

TEST_P(StoreContract, AVersion4DatabaseGainsTheDownloadsWithItsRecordsKept) {
    {
        auto c = OpenSqlConnection(*ParseDatabaseUrl(url()), url(), 1000);
        ASSERT_TRUE(c) << c.error();
        // Stops the schema at version 4, so that the Open() below has the remaining steps to do on
        // a database that already holds a row.
        ASSERT_TRUE(MigrateSchema(*c.value, url(), 4));
        ASSERT_TRUE(c.value->Exec(
            "INSERT INTO chip_records (time_utc_ms, station, operation, "
            "channel, good) VALUES ($1, $2, $3, $4, $5)",
            {std::int64_t{1000}, "old", "offline", std::int64_t{3}, std::int64_t{1}}));
    }
    auto store = Open();
    ASSERT_TRUE(store);
    const auto records = store->ListRecords({});
    ASSERT_EQ(records.value.size(), 1u);
    // The old row was inserted with no download key, and it must read back as absent, not as an
    // empty string.
    EXPECT_EQ(records.value[0].downloadKey, std::nullopt);
    const DownloadRecord full = Full();
    ASSERT_TRUE(store->AppendDownloads({&full, 1}));
    EXPECT_EQ(store->FindDownloads(0xFFFFFFF0, std::nullopt).value.size(), 1u);
}

} // namespace
} // namespace korvel::store::testing
