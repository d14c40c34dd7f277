// The ledger spool: what a run's end could not hand to the database is kept
// owner-only, in order, and the next start applies it: verdicts and
// assignments reach the ledger, the untaken lease goes back, and an end
// whose first try may have reached the database gives back only what its
// run still holds. A worker whose database hangs lets the end go at once
// and hands back every entry not done.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "operations/ledger/ledger_spool.h"
#include "operations/ledger/ledger_worker.h"
#include "store/production_store.h"

namespace korvel::operations {
namespace {

using store::SerialState;

class LedgerSpoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("korvel-ledger-spool-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        db = Open();
        ASSERT_TRUE(db->OpenSeries("s", 0x100, 1));
    }
    void TearDown() override {
        db.reset();
        std::filesystem::remove_all(folder_);
    }
    std::string DatabasePath() const { return (folder_ / "production.sqlite").string(); }
    std::unique_ptr<store::ProductionStore> Open(int busyTimeoutMs = 10000) {
        store::StoreOptions options;
        options.busyTimeoutMs = busyTimeoutMs;
        auto opened = store::OpenProductionStore("sqlite:" + DatabasePath(), options);
        EXPECT_TRUE(opened) << opened.error();
        return std::move(opened.value);
    }
    std::string SpoolPath() const {
        return LedgerSpoolPath((folder_ / "production.sqlite.spool").string());
    }
    // A run and its lease of `count` numbers.
    std::pair<std::int64_t, std::vector<std::uint32_t>> Lease(std::uint32_t count) {
        const auto run = db->BeginRun({"line-7", "host", 1}, {});
        EXPECT_TRUE(run) << run.error();
        store::ReserveRequest request;
        request.series = "s";
        request.runId = run.value.runId;
        const auto block = db->ReserveBlock(request, count);
        EXPECT_TRUE(block) << block.error();
        return {run.value.runId, block.value};
    }
    std::map<std::uint32_t, store::SerialEntry> Numbers() {
        std::map<std::uint32_t, store::SerialEntry> rows;
        const auto listed = db->ListNumbers("s");
        EXPECT_TRUE(listed) << listed.error();
        for (const store::SerialEntry& entry : listed.value)
            rows[entry.number] = entry;
        return rows;
    }
    std::int64_t Next() { return db->Series("s").value.next; }

    std::filesystem::path folder_;
    std::unique_ptr<store::ProductionStore> db;
};

store::ReserveRequest Holder(int channel) {
    store::ReserveRequest holder;
    holder.series = "s";
    holder.channel = channel;
    holder.port = "/dev/ttyUSB" + std::to_string(channel) + " \"quoted\"";
    holder.unitIdentity = "unit-" + std::to_string(channel);
    holder.jobHash = "ab12";
    return holder;
}

TEST_F(LedgerSpoolTest, ARunsEndLeftInTheSpoolReachesTheLedgerAtTheNextStart) {
    const auto [runId, lease] = Lease(4);
    const std::vector<LedgerEntry> entries{
        AssignEntry("s", lease[0], Holder(1)),      SettleEntry("s", lease[0], SerialState::good),
        AssignEntry("s", lease[1], Holder(2)),      SettleEntry("s", lease[1], SerialState::failed),
        EndEntry("s", runId, {lease[2], lease[3]}),
    };
    LedgerSpool spool(SpoolPath());
    ASSERT_TRUE(spool.Append({entries.data(), 2})) << spool.error();
    ASSERT_TRUE(spool.Append({entries.data() + 2, 3})) << spool.error();
    struct stat held {};
    ASSERT_EQ(::stat(spool.path().c_str(), &held), 0);
    EXPECT_EQ(held.st_mode & 0777, 0600u);

    const LedgerSpoolSettling settled = SettleLedgerSpool(*db, spool);
    EXPECT_EQ(settled.applied, 5u) << settled.error;
    EXPECT_EQ(settled.refused + settled.left, 0u);
    EXPECT_FALSE(std::filesystem::exists(spool.path())) << "applied entries leave the spool";

    auto rows = Numbers();
    ASSERT_EQ(rows.size(), 2u) << "the untaken lease went back to the series";
    EXPECT_EQ(rows[lease[0]].state, SerialState::good);
    EXPECT_EQ(rows[lease[0]].channel, 1);
    EXPECT_EQ(rows[lease[0]].port, Holder(1).port);
    EXPECT_EQ(rows[lease[0]].unitIdentity, "unit-1");
    EXPECT_EQ(rows[lease[1]].state, SerialState::failed);
    EXPECT_EQ(rows[lease[1]].channel, 2);
    EXPECT_EQ(Next(), lease[2]);

    // Applied twice (two starts read it together): nothing changes.
    ASSERT_TRUE(spool.Append(entries));
    const LedgerSpoolSettling again = SettleLedgerSpool(*db, spool);
    EXPECT_EQ(again.refused, 2u) << "the two verdicts are settled already";
    EXPECT_EQ(Numbers().size(), 2u);
    EXPECT_EQ(Next(), lease[2]);
}

// The end's first try reached the database after all and another run has
// taken the numbers it gave back: applied late, it leaves them alone.
TEST_F(LedgerSpoolTest, ALateEndGivesBackOnlyWhatItsRunStillHolds) {
    const auto [first, lease] = Lease(4);
    const LedgerEntry end = EndEntry("s", first, lease);
    ASSERT_TRUE(ApplyLedgerEntry(*db, end));
    EXPECT_EQ(Next(), lease[0]);
    const auto [second, again] = Lease(4);
    ASSERT_EQ(again, lease);

    LedgerSpool spool(SpoolPath());
    ASSERT_TRUE(spool.Append({&end, 1}));
    const LedgerSpoolSettling settled = SettleLedgerSpool(*db, spool);
    EXPECT_EQ(settled.applied, 1u) << settled.error;
    auto rows = Numbers();
    ASSERT_EQ(rows.size(), 4u);
    for (const std::uint32_t number : again) {
        EXPECT_EQ(rows[number].state, SerialState::reserved);
        EXPECT_EQ(rows[number].runId, second);
    }
    EXPECT_EQ(Next(), lease[3] + 1);
}

// Lines appended while a start applies the spool stay for the next; a line
// that is no entry is kept aside whole.
TEST_F(LedgerSpoolTest, LinesAddedMeanwhileStayAndALineThatIsNoEntryIsKeptAside) {
    const auto [runId, lease] = Lease(2);
    LedgerSpool spool(SpoolPath());
    const LedgerEntry good = SettleEntry("s", lease[0], SerialState::good);
    ASSERT_TRUE(spool.Append({&good, 1}));
    {
        std::ofstream torn(spool.path(), std::ios::app);
        torn << "{\"kind\":\"settle\",\"ser";
    }
    const LedgerEntry failed = SettleEntry("s", lease[1], SerialState::failed);
    ASSERT_TRUE(spool.Append({&failed, 1}));

    const std::optional<LedgerSpoolContent> read = spool.Read();
    ASSERT_TRUE(read) << spool.error();
    ASSERT_EQ(read->entries.size(), 2u);
    ASSERT_EQ(read->unreadable.size(), 1u);
    const LedgerEntry later = EndEntry("s", runId, {});
    ASSERT_TRUE(spool.Append({&later, 1}));
    ASSERT_TRUE(spool.Remove(*read, read->size));
    const std::optional<LedgerSpoolContent> left = spool.Read();
    ASSERT_TRUE(left);
    ASSERT_EQ(left->entries.size(), 1u);
    EXPECT_EQ(left->entries[0].first.kind, LedgerEntry::Kind::end);

    // Once more with all three lines in place.
    std::filesystem::remove(spool.path());
    ASSERT_TRUE(spool.Append({&good, 1}));
    {
        std::ofstream torn(spool.path(), std::ios::app);
        torn << "not an entry\n";
    }
    ASSERT_TRUE(spool.Append({&failed, 1}));
    const LedgerSpoolSettling settled = SettleLedgerSpool(*db, spool);
    EXPECT_EQ(settled.applied, 2u) << settled.error;
    std::ifstream refused(spool.refusedPath());
    std::string kept;
    std::getline(refused, kept);
    EXPECT_EQ(kept, "not an entry");
    auto rows = Numbers();
    EXPECT_EQ(rows[lease[0]].state, SerialState::good);
    EXPECT_EQ(rows[lease[1]].state, SerialState::failed);
}

// Another connection holds the database's write lock: the worker's call
// waits (the busy time-out), the end gives up after the stuck time and
// every entry not done comes back in order, the one in the call included.
TEST_F(LedgerSpoolTest, AWorkerStuckOnTheDatabaseLetsTheEndGoWithEveryEntryNotDone) {
    const auto [runId, lease] = Lease(2);
    LedgerWorker worker(Open(5000));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(DatabasePath().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    worker.Post(SettleEntry("s", lease[0], SerialState::good));
    worker.Post(SettleEntry("s", lease[1], SerialState::failed));
    worker.Post(EndEntry("s", runId, {}));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(worker.Drain(std::chrono::seconds(4), std::chrono::milliseconds(200)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    const std::vector<LedgerEntry> left = worker.TakeLeft();
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].numbers, std::vector<std::uint32_t>{lease[0]});
    EXPECT_EQ(left[0].state, SerialState::good);
    EXPECT_EQ(left[1].numbers, std::vector<std::uint32_t>{lease[1]});
    EXPECT_EQ(left[2].kind, LedgerEntry::Kind::end);
    EXPECT_EQ(left[2].runId, runId);
}

} // namespace
} // namespace korvel::operations
