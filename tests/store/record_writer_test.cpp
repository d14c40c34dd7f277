// The record writer: records handed over reach the store in order; while the
// database is down they wait in the spool, and reach it once, in order, when
// it is back, even when a crash left the spool unemptied.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "production/record_writer.h"
#include "store_test_support.h"

namespace korvel::store::testing {
namespace {

using production::RecordSpool;
using production::RecordWriter;
using production::RecordWriterOptions;

// A database that can be switched off, or made to hang until released; it
// keeps what it was given.
struct FakeDatabase {
    // Guards the fields below. FakeStore locks it in both append calls; a test changes a flag
    // without it only while no writer exists.
    std::mutex mutex;
    // Wakes append calls held by hanging. The waiters test the flag again after each wake, so
    // clear it first and notify afterwards.
    std::condition_variable released;
    // Read in two places: the append calls fail on it, and the open callables of the outage tests
    // return Unreachable() for it.
    bool down = false;
    // Holds the append calls only. Opening a store still succeeds, so a writer gets as far as its
    // first write before it sticks.
    bool hanging = false;
    // Appended in arrival order with no check of record keys, so a record sent twice shows up
    // twice and fails the channel comparison.
    std::vector<ChipRecord> rows;
    std::vector<DownloadRecord> downloads;
};

// Only the two append calls do work; the other operations fail through No(). The data lives in the
// FakeDatabase, not here, so rows survive when one writer's store is destroyed and the next writer
// opens another.
class FakeStore final : public ProductionStore {
public:
    explicit FakeStore(FakeDatabase& db) : db_(db) {}
    const std::string& url() const override { return url_; }
    Result<RunStart> BeginRun(const RunInfo&, const ProcessLiveness&) override { return No(); }
    Status EndRun(std::int64_t) override { return No(); }
    Result<SeriesInfo> OpenSeries(const std::string&, std::uint32_t, std::uint32_t) override {
        return No();
    }
    Result<SeriesInfo> Series(const std::string&) override { return No(); }
    Result<std::vector<SeriesInfo>> ListSeries() override { return No(); }
    Result<std::vector<SerialEntry>> ListNumbers(const std::string&) override { return No(); }
    Result<std::uint32_t> Reserve(const ReserveRequest&) override { return No(); }
    Result<std::vector<std::uint32_t>> ReserveBlock(const ReserveRequest&, std::uint32_t) override {
        return No();
    }
    Status Settle(const std::string&, std::uint32_t, SerialState) override { return No(); }
    Status Assign(const std::string&, std::uint32_t, const ReserveRequest&) override {
        return No();
    }
    Result<std::uint32_t> ReturnNumbers(const std::string&,
                                        std::span<const std::uint32_t>) override {
        return No();
    }
    Status AppendRecords(std::span<const ChipRecord> records) override {
        std::unique_lock lock(db_.mutex);
        // Waiting releases the mutex, which lets the test lock it and clear hanging while this
        // call is still blocked.
        db_.released.wait(lock, [&] { return !db_.hanging; });
        // Checked before the insert, so a failed call leaves no part of the batch in rows and the
        // writer can spool the whole of it.
        if (db_.down) return Status::Fail(StoreErrc::unavailable, "connection refused");
        db_.rows.insert(db_.rows.end(), records.begin(), records.end());
        return {};
    }
    Status EachRecord(const RecordFilter&, const std::function<bool(const ChipRecord&)>&) override {
        return No();
    }
    Result<std::vector<std::vector<RecordCount>>>
    CountRecordsBy(const RecordFilter&, std::span<const CountQuery>) override {
        return No();
    }
    Result<std::vector<RepeatedUid>> RepeatedUids(const RecordFilter&, std::int64_t) override {
        return No();
    }
    Result<std::vector<SerialEntry>> FindNumber(std::uint32_t,
                                                const std::optional<std::string>&) override {
        return No();
    }
    Result<std::vector<YieldRow>> Yield(YieldBy, std::optional<std::int64_t>) override {
        return No();
    }
    // Passes the same lock, wait and down check as AppendRecords, so an outage stops downloads and
    // records alike.
    Status AppendDownloads(std::span<const DownloadRecord> downloads) override {
        std::unique_lock lock(db_.mutex);
        db_.released.wait(lock, [&] { return !db_.hanging; });
        if (db_.down) return Status::Fail(StoreErrc::unavailable, "connection refused");
        db_.downloads.insert(db_.downloads.end(), downloads.begin(), downloads.end());
        return {};
    }
    Result<std::optional<DownloadRecord>> LastDownload(const std::string&,
                                                       const std::string&) override {
        return No();
    }
    Result<std::vector<DownloadParts>> FindDownloads(std::uint32_t,
                                                     const std::optional<std::string>&) override {
        return No();
    }

private:
    // One Status serves all the refused calls because it converts to each Result type. Its code is
    // failed, not unavailable, so reaching one of them does not look like an outage.
    static Status No() { return Status::Fail(StoreErrc::failed, "not in the fake"); }
    // Not owned: the FakeDatabase must outlive each store opened on it, including one still held
    // by a worker.
    FakeDatabase& db_;
    std::string url_ = "fake:";
};

// Derives the varying fields from the channel, so the channel alone identifies a record: Chip(3)
// has a time ending in 003, is good, and has the UID 4B560003. No recordKey is set, so a key found
// later was added by the code under test.
ChipRecord Chip(int channel) {
    ChipRecord r;
    r.timeUtcMs = 1'700'000'000'000 + channel;
    r.station = "line-1";
    r.operation = "auto";
    r.channel = channel;
    r.good = channel % 2 == 1;
    r.chipUid = "4B56000" + std::to_string(channel);
    return r;
}

// Keeps order and repeats, so a single comparison catches a lost, a swapped and a doubled record.
std::vector<int> Channels(const std::vector<ChipRecord>& records) {
    std::vector<int> channels;
    for (const ChipRecord& r : records)
        channels.push_back(r.channel);
    return channels;
}

// Reads in binary so that refused bytes compare exactly. A file that does not exist also gives an
// empty text, so a spool counts as emptied whether it was truncated or removed.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets just what each test needs. The fallback spool, the older spools and the database name stay
// at their defaults until a test fills them in.
RecordWriterOptions Options(std::function<Result<std::unique_ptr<ProductionStore>>()> open,
                            const std::filesystem::path& spool) {
    RecordWriterOptions options;
    options.openStore = std::move(open);
    options.spoolPath = spool.string();
    options.retryMs = 60'000; // no second try within a test: the next writer flushes
    return options;
}

// One writer's life: the chips handed over, drained; what it said and counted.
struct Written {
    std::vector<std::string> notices;
    RecordWriter::Counts counts;
};
// Notices and counts are taken after Drain, when the chips have been dealt with, and before the
// writer is destroyed on return.
Written WriteChips(const RecordWriterOptions& options, std::initializer_list<int> channels) {
    RecordWriter writer(options);
    for (const int channel : channels)
        writer.Hand(Chip(channel));
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which this function's
    // return type does not permit.
    EXPECT_TRUE(writer.Drain());
    return {writer.TakeNotices(), writer.counts()};
}

// Has the signature of openStore, so it serves both as a complete opener that fails each time and
// as the failing branch inside the switchable ones.
Result<std::unique_ptr<ProductionStore>> Unreachable() {
    return Status::Fail(StoreErrc::unavailable, "Cannot open the production database: down");
}

// Three writers follow one another on the same spool and fake: database up, down, then up again.
// With the retry a minute away, it is the third writer's start that empties the spool, not a retry
// by the second.
TEST(RecordWriter, RecordsWaitInTheSpoolWhileTheDatabaseIsDownAndFollowInOrder) {
    TempFolder folder;
    const auto spool = folder.path() / "production.sqlite.spool";
    FakeDatabase db;
    const auto open = [&db]() -> Result<std::unique_ptr<ProductionStore>> {
        std::lock_guard lock(db.mutex);
        if (db.down) return Unreachable();
        return std::unique_ptr<ProductionStore>(std::make_unique<FakeStore>(db));
    };
    {
        RecordWriter writer(Options(open, spool));
        writer.Hand(Chip(1));
        ASSERT_TRUE(writer.Drain());
        // Checked while the writer is still alive: Drain itself has to deliver the record, not the
        // destructor.
        EXPECT_EQ(Channels(db.rows), std::vector<int>{1});
    }
    // Switched between two writers, so the next one meets the outage at its first attempt to open
    // the store.
    db.down = true;
    std::vector<std::string> notices;
    {
        RecordWriter writer(Options(open, spool));
        for (int c = 2; c <= 4; ++c)
            writer.Hand(Chip(c));
        ASSERT_TRUE(writer.Drain());
        notices = writer.TakeNotices();
        // Counts records, not batches: chips 2, 3 and 4 make three.
        EXPECT_EQ(writer.counts().spooled, 3);
    }
    // Said once for the whole outage, with the records and the spool.
    ASSERT_EQ(notices.size(), 1u);
    // rfind with position 0 tries only the start of the text, so this checks a prefix.
    EXPECT_EQ(notices[0].rfind("Production database unreachable: ", 0), 0u) << notices[0];
    EXPECT_NE(notices[0].find(" wait in " + spool.string()), std::string::npos) << notices[0];
    // Reading takes nothing out of the spool; the three lines are still there for the next writer.
    const auto waiting = RecordSpool(spool.string()).Read();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(Channels(waiting->records), (std::vector<int>{2, 3, 4}));
    // Chip() sets no key, so the writer gave this one before spooling. A later flush can then be
    // recognised as a repeat.
    EXPECT_TRUE(waiting->records[0].recordKey);
    EXPECT_EQ(waiting->records[1].chipUid, "4B560003");

    db.down = false;
    {
        RecordWriter writer(Options(open, spool));
        // Handed over while 2, 3 and 4 are still in the file, so the expected order fails if a new
        // record overtakes the spool.
        writer.Hand(Chip(5));
        ASSERT_TRUE(writer.Drain());
    }
    // The spool first, then the newer record; nothing twice.
    EXPECT_EQ(Channels(db.rows), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(FileText(spool), "");
}

// A download into a unit goes the records' way: it waits in the spool with
// its key while the database is down, and reaches it first when it is back,
// before the off-line records that name it.
TEST(RecordWriter, ADownloadWaitsInTheSpoolAndReachesTheStoreBeforeItsParts) {
    TempFolder folder;
    const auto spool = folder.path() / "production.sqlite.spool";
    FakeDatabase db;
    db.down = true;
    const auto open = [&db]() -> Result<std::unique_ptr<ProductionStore>> {
        std::lock_guard lock(db.mutex);
        if (db.down) return Unreachable();
        return std::unique_ptr<ProductionStore>(std::make_unique<FakeStore>(db));
    };
    DownloadRecord download;
    download.timeUtcMs = 1'700'000'000'000;
    download.station = "line-1";
    download.channel = 1;
    download.port = "/dev/ttyUSB0";
    download.series = "s";
    // With an increment of 1 and a count of 3, the download covers 0x100, 0x101 and 0x102.
    download.firstNumber = 0x100;
    download.increment = 1;
    download.numberCount = 3;
    download.partLimit = 3;
    std::string key;
    {
        RecordWriter writer(Options(open, spool));
        // The key comes back at once, although the database is down. That is what lets the part
        // below name its download before either has been stored.
        key = writer.Hand(download);
        ChipRecord part = Chip(1);
        part.operation = "offline";
        part.downloadKey = key;
        writer.Hand(part);
        ASSERT_TRUE(writer.Drain());
        // The download and its part are counted together: one of each makes two.
        EXPECT_EQ(writer.counts().spooled, 2);
    }
    EXPECT_EQ(key.size(), 32u);
    const auto waiting = RecordSpool(spool.string()).Read();
    ASSERT_TRUE(waiting);
    // Both kinds of line share one file, and Read sorts them into separate lists.
    ASSERT_EQ(waiting->downloads.size(), 1u);
    EXPECT_EQ(waiting->downloads[0].downloadKey, key);
    EXPECT_EQ(waiting->downloads[0].numberCount, 3u);
    ASSERT_EQ(waiting->records.size(), 1u);
    EXPECT_EQ(waiting->records[0].downloadKey, key);
    // Neither kind of line may be mistaken for a damaged one, or the flush would move it to the
    // refused file.
    EXPECT_TRUE(waiting->refused.empty());

    db.down = false;
    {
        RecordWriter writer(Options(open, spool));
        // Channel 2 is the newer record; the spooled part has channel 1. Rows of 1, 2 therefore
        // mean the spool went first.
        writer.Hand(Chip(2));
        ASSERT_TRUE(writer.Drain());
    }
    ASSERT_EQ(db.downloads.size(), 1u);
    // Compares the whole record, key included, so a field lost in writing, reading or sending the
    // spool line shows here.
    EXPECT_EQ(db.downloads[0], waiting->downloads[0]);
    EXPECT_EQ(Channels(db.rows), (std::vector<int>{1, 2}));
    EXPECT_EQ(FileText(spool), "");
}

// A folder where the spool file goes: the spool of the application-data
// folder takes over, said once, and records still reach a database that
// answers.
TEST(RecordWriter, ASpoolPathThatCannotBeUsedStopsNoRecordFromTheDatabase) {
    TempFolder folder;
    const auto spool = folder.path() / "p.sqlite.spool";
    // RecordSpool accepts only a regular file, so a directory of this name makes the path unusable
    // from the start.
    std::filesystem::create_directory(spool);
    const auto fallback = folder.path() / "data" / "records-fallback.spool";
    FakeDatabase db;
    const auto open = [&db]() -> Result<std::unique_ptr<ProductionStore>> {
        return std::unique_ptr<ProductionStore>(std::make_unique<FakeStore>(db));
    };
    RecordWriterOptions options = Options(open, spool);
    options.fallbackSpoolPath = fallback.string();
    const auto [notices, counts] = WriteChips(options, {1, 2});
    // Both are stored although the first spool path is unusable: a spool problem must not keep
    // records from a database that answers.
    EXPECT_EQ(counts.stored, 2);
    EXPECT_EQ(Channels(db.rows), (std::vector<int>{1, 2}));
    ASSERT_FALSE(notices.empty());
    // The notice has to name both paths, the one given up and the one used in its place.
    EXPECT_NE(notices[0].find(spool.string()), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("records wait in " + fallback.string() + " instead"),
              std::string::npos)
        << notices[0];
}

// A spool that cannot be made where it belongs (its folder is a file) gives
// way to the fallback: the records wait there, the line says where, and the
// next writer of the same database sends them first.
TEST(RecordWriter, ASpoolThatCannotBeWrittenGivesWayToTheFallback) {
    TempFolder folder;
    const auto blocker = folder.path() / "not-a-folder";
    // The temporary stream closes at the end of this statement, so the file exists before any
    // writer tries to use its path as a folder.
    std::ofstream(blocker) << "x";
    // The test does not create the data folder, so records can only wait here if the code under
    // test makes it.
    const auto fallback = folder.path() / "data" / "records-fallback.spool";
    FakeDatabase db;
    db.down = true;
    const auto open = [&db]() -> Result<std::unique_ptr<ProductionStore>> {
        std::lock_guard lock(db.mutex);
        if (db.down) return Unreachable();
        return std::unique_ptr<ProductionStore>(std::make_unique<FakeStore>(db));
    };
    RecordWriterOptions options = Options(open, blocker / "p.sqlite.spool");
    options.fallbackSpoolPath = fallback.string();
    const auto [notices, counts] = WriteChips(options, {1, 2});
    // Records that went to the fallback count as spooled just like those in the usual spool.
    EXPECT_EQ(counts.spooled, 2);
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices[0].find("2 records wait in " + fallback.string() + " instead"),
              std::string::npos)
        << notices[0];
    EXPECT_EQ(RecordSpool(fallback.string()).Read()->records.size(), 2u);

    db.down = false;
    {
        // Uses the same options again: the new writer finds the waiting records through
        // fallbackSpoolPath, and the usual path is still blocked.
        RecordWriter writer(options);
        writer.Hand(Chip(3));
        EXPECT_TRUE(writer.Drain());
    }
    EXPECT_EQ(Channels(db.rows), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(RecordSpool(fallback.string()).Read()->records.size(), 0u);
}

// Records an older version spooled for the same database under another name,
// and those of the fallback spool, join the database's spool when a writer
// starts and reach the database with it; a spool of the folder names its
// database beside it.
TEST(RecordWriter, SpoolsOfTheSameDatabaseUnderOtherNamesAreSentToo) {
    TempFolder folder;
    const auto spool = folder.path() / "production.sqlite.spool";
    const auto older = folder.path() / "records-olderurltext.spool";
    const auto fallback = folder.path() / "data" / "records-identity.spool";
    // The chips are numbered in the order they should arrive: 1 from the database's own spool, 2
    // and 3 from the older one, 4 from the fallback, and 5 handed over last. Changing the order in
    // which spools are joined breaks the comparison below.
    ASSERT_TRUE(RecordSpool(spool.string()).Append(std::vector<ChipRecord>{Chip(1)}));
    ASSERT_TRUE(RecordSpool(older.string()).Append(std::vector<ChipRecord>{Chip(2), Chip(3)}));
    ASSERT_TRUE(RecordSpool(fallback.string()).Append(std::vector<ChipRecord>{Chip(4)}));
    FakeDatabase db;
    const auto open = [&db]() -> Result<std::unique_ptr<ProductionStore>> {
        std::lock_guard lock(db.mutex);
        if (db.down) return Unreachable();
        return std::unique_ptr<ProductionStore>(std::make_unique<FakeStore>(db));
    };
    RecordWriterOptions options = Options(open, spool);
    // The second path has no file behind it. A listed spool that does not exist must not stop the
    // others from being sent.
    options.olderSpoolPaths = {older.string(), (folder.path() / "missing.spool").string()};
    options.fallbackSpoolPath = fallback.string();
    // Used here only as the text of the label beside the fallback spool; the store itself comes
    // from the open callable.
    options.database = "sqlite:/srv/p.sqlite";
    const auto [notices, counts] = WriteChips(options, {5});
    EXPECT_EQ(Channels(db.rows), (std::vector<int>{1, 2, 3, 4, 5}));
    // Four records from the spools and one handed over make five.
    EXPECT_EQ(counts.stored, 5);
    EXPECT_EQ(RecordSpool(older.string()).Read()->records.size(), 0u);
    EXPECT_EQ(RecordSpool(fallback.string()).Read()->records.size(), 0u);
    EXPECT_NE(std::find_if(notices.begin(), notices.end(),
                           [&](const std::string& n) {
                               // A result of 0 means the notice begins with this text. The two
                               // records are chips 2 and 3; the search covers all notices because
                               // its place among them is not fixed.
                               return n.find("2 records waiting in " + older.string()) == 0;
                           }),
              notices.end());

    // Down: the fallback (the folder's spool) takes the records and says
    // whose they are.
    std::filesystem::remove(spool);
    std::filesystem::create_directory(spool);
    db.down = true;
    WriteChips(options, {6});
    // The fallback was emptied above, so the one record in it is chip 6.
    EXPECT_EQ(RecordSpool(fallback.string()).Read()->records.size(), 1u);
    EXPECT_EQ(FileText(production::SpoolLabelPath(fallback.string())), "sqlite:/srv/p.sqlite\n");
}

TEST(RecordWriter, ADatabaseThatHangsHoldsTheShutdownOnlyForTheBoundedWait) {
    TempFolder folder;
    const auto spool = folder.path() / "records.spool";
    // Shared with the worker, which may outlive the writer here.
    auto db = std::make_shared<FakeDatabase>();
    // Set before the writer exists, so its first append already blocks.
    db->hanging = true;
    auto writer = std::make_unique<RecordWriter>(Options(
        [db]() -> Result<std::unique_ptr<ProductionStore>> {
            // FakeStore keeps only a reference. The shared pointer captured by value keeps the
            // fake alive for as long as a copy of this callable exists.
            return std::unique_ptr<ProductionStore>(std::make_unique<FakeStore>(*db));
        },
        spool));
    for (int c = 1; c <= 3; ++c)
        writer->Hand(Chip(c));
    // The worker is stuck in the database: what it has not written goes to
    // the spool, and the shutdown goes on.
    EXPECT_TRUE(writer->Drain(std::chrono::milliseconds(50)));
    const auto waiting = RecordSpool(spool.string()).Read();
    ASSERT_TRUE(waiting);
    // All three must be here, including any the worker had already passed to the blocked append
    // call.
    EXPECT_EQ(Channels(waiting->records), (std::vector<int>{1, 2, 3}));
    // Destroyed while the database still hangs, so a destructor that waited for the worker would
    // never return.
    writer.reset();
    {
        // The flag changes under the mutex so that a waiter cannot test it and then miss the
        // notification. The block ends the lock before notify_all, so a woken worker can take it
        // at once.
        std::lock_guard lock(db->mutex);
        db->hanging = false;
    }
    // The released append may now add rows to the fake; the test makes no claim about them.
    db->released.notify_all();
}

// A class of its own gives these tests their own suite and list of databases, while the folder,
// url() and Open() come from StoreContract.
class RecordWriterStore : public StoreContract {};

TEST_P(RecordWriterStore, ASpoolFlushedAgainAfterACrashAddsNoCopy) {
    const auto spool = folder_.path() / "records.spool";
    {
        // The opener fails each time, so the three chips can only end in the spool, with the keys
        // this writer gives them.
        RecordWriter writer(Options(Unreachable, spool));
        for (int c = 1; c <= 3; ++c)
            writer.Hand(Chip(c));
        ASSERT_TRUE(writer.Drain());
    }
    // Saved as raw bytes because the replay must carry the same keys; chips handed over again
    // would not reproduce that.
    const std::string waiting = FileText(spool);
    ASSERT_FALSE(waiting.empty());
    const std::string database = url();
    const auto open = [database] { return OpenProductionStore(database); };
    {
        RecordWriter writer(Options(open, spool));
        // Nothing is handed over: starting and draining a writer is enough to flush a waiting
        // spool, and the three records count as stored.
        ASSERT_TRUE(writer.Drain());
        EXPECT_EQ(writer.counts().stored, 3);
    }
    EXPECT_EQ(FileText(spool), "");
    // A crash after the commit, before the spool was emptied: it is all there again.
    std::ofstream(spool, std::ios::binary) << waiting;
    {
        RecordWriter writer(Options(open, spool));
        ASSERT_TRUE(writer.Drain());
    }
    // The spool is emptied even though the database already has all three records; otherwise they
    // would be sent again at each start.
    EXPECT_EQ(FileText(spool), "");
    const auto stored = Open()->ListRecords({});
    ASSERT_TRUE(stored.ok()) << stored.error();
    // Three rows, not six: the second flush was matched by key.
    EXPECT_EQ(Channels(stored.value), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(stored.value[2].chipUid, "4B560003");
}

// Lines that are not records go to the refused file with a line saying how
// many; "written" counts what the database took; a line without a key is
// stored once however often the spool is flushed.
TEST_P(RecordWriterStore, BadSpoolLinesAreSetAsideAndKeylessOnesStoredOnce) {
    const auto spool = folder_.path() / "records.spool";
    // Written with SpoolLine rather than handed to a writer, so the line really has no key.
    ChipRecord keyless = Chip(7);
    // Three refused lines: one cut short, one of binary bytes, and one complete record whose
    // channel does not fit an int. The explicit length 9 is needed because the binary text starts
    // with a zero byte, which would otherwise end it.
    const std::string bad =
        "{\"time\":17974\n" + std::string("\x00\xff\x01 junk\n", 9) +
        "{\"time\":1,\"station\":\"s\",\"operation\":\"auto\",\"channel\":1e300," +
        "\"good\":true}\n";
    const std::string waiting = production::SpoolLine(keyless) + bad;
    std::ofstream(spool, std::ios::binary) << waiting;
    const std::string database = url();
    const auto open = [database] { return OpenProductionStore(database); };
    std::vector<std::string> notices;
    {
        RecordWriter writer(Options(open, spool));
        ASSERT_TRUE(writer.Drain());
        notices = writer.TakeNotices();
        // The three refused lines are left out of the count; only the keyless record reached the
        // database.
        EXPECT_EQ(writer.counts().stored, 1);
    }
    EXPECT_EQ(FileText(spool), "");
    // The refused lines keep their bytes and their order, so nothing of a damaged spool is lost.
    EXPECT_EQ(FileText(spool.string() + ".refused"), bad);
    const auto said = [&](const std::string& text) {
        return std::any_of(notices.begin(), notices.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(said("3 lines of " + spool.string() + " could not be read as a record: moved to " +
                     spool.string() + ".refused"));
    // Singular for one record: the wording follows the count.
    EXPECT_TRUE(said("1 record from " + spool.string() + " written"));
    // The same spool again, as a crash before its removal would leave it.
    std::ofstream(spool, std::ios::binary) << production::SpoolLine(keyless);
    {
        // With no key in the line, the key is made from its content. The same line gives the same
        // key again, so the second flush adds no row.
        RecordWriter writer(Options(open, spool));
        ASSERT_TRUE(writer.Drain());
    }
    const auto stored = Open()->ListRecords({});
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_EQ(Channels(stored.value), (std::vector<int>{7}));
}

// A server to stop and start: PostgreSQL only.
class RecordWriterServer : public StoreContract {};

TEST_P(RecordWriterServer, ADatabaseStoppedAndStartedAgainGetsEveryRecordOnce) {
    const auto spool = folder_.path() / "records.spool";
    const std::string database = url();
    const auto open = [database] { return OpenProductionStore(database); };
    std::string error;
    // The server belongs to ServerEnvironment, not to this test, so the test must leave it
    // running. On a null result, error holds the reason.
    korvel::testing::PostgresServer* server = ServerEnvironment::Server(error);
    ASSERT_NE(server, nullptr) << error;
    {
        RecordWriter writer(Options(open, spool));
        writer.Hand(Chip(1));
        ASSERT_TRUE(writer.Drain());
    }
    // Halted between two writers, so the second one finds the server gone when it opens its store.
    ASSERT_TRUE(server->Halt()) << server->error();
    std::vector<std::string> notices;
    {
        RecordWriter writer(Options(open, spool));
        writer.Hand(Chip(2));
        writer.Hand(Chip(3));
        ASSERT_TRUE(writer.Drain());
        notices = writer.TakeNotices();
    }
    // Resumed before the notices are checked: a failed ASSERT leaves the test at once and would
    // leave the server stopped.
    const bool resumed = server->Resume();
    ASSERT_TRUE(resumed) << server->error();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("2 records wait in " + spool.string()), std::string::npos)
        << notices[0];
    // The server is back but no writer is running, so both records must still be in the file.
    EXPECT_EQ(RecordSpool(spool.string()).Read()->records.size(), 2u);
    {
        RecordWriter writer(Options(open, spool));
        // Chip 4 is handed over with 2 and 3 still waiting, so the final order also shows that the
        // spool goes first on a real server.
        writer.Hand(Chip(4));
        ASSERT_TRUE(writer.Drain());
    }
    const auto stored = Open()->ListRecords({});
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_EQ(Channels(stored.value), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(FileText(spool), "");
}

// Runs each test once per database; the last argument makes the parameter the end of the test's
// name, so a failure says which database it was.
INSTANTIATE_TEST_SUITE_P(Adapters, RecordWriterStore, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });
// Only PostgreSQL is listed because these tests halt and resume a server process.
INSTANTIATE_TEST_SUITE_P(Adapters, RecordWriterServer, ::testing::Values("postgres"),
                         [](const auto& info) { return info.param; });

} // namespace
} // namespace korvel::store::testing
