// Schema versions on both adapters: an older database is migrated forward
// with its rows kept, a newer one is refused.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include <filesystem>

#include "store/database_url.h"
#include "store/schema.h"
#include "store/sql_connection.h"
#include "store_test_support.h"

namespace korvel::store::testing {
namespace {

std::unique_ptr<SqlConnection> Connect(const std::string& url) {
    auto c = OpenSqlConnection(*ParseDatabaseUrl(url), RedactUrl(url), 1000);
    EXPECT_TRUE(c.ok()) << c.error();
    return std::move(c.value);
}

TEST_P(StoreContract, AnOlderDatabaseIsMigratedForwardWithItsRows) {
    {
        auto c = Connect(url());
        ASSERT_TRUE(c);
        EXPECT_EQ(SchemaVersion(*c).value, 0);
        ASSERT_TRUE(MigrateSchema(*c, url(), 1));
        EXPECT_EQ(SchemaVersion(*c).value, 1);
        ASSERT_TRUE(c->Exec("INSERT INTO serial_series (name, start_value, increment, next_value) "
                            "VALUES ($1, $2, $3, $4)",
                            {"old", std::int64_t{5}, std::int64_t{2}, std::int64_t{9}}));
    }
    auto store = Open();
    ASSERT_TRUE(store);
    EXPECT_EQ(SchemaVersion(*Connect(url())).value, CurrentSchemaVersion());
    EXPECT_EQ(store->Series("old").value.next, 9);
    ReserveRequest request;
    request.series = "old";
    EXPECT_EQ(store->Reserve(request).value, 9u);
    ChipRecord record;
    record.station = "s";
    record.operation = "auto";
    EXPECT_TRUE(store->AppendRecords({&record, 1}));
    // Opening again changes nothing.
    EXPECT_EQ(Open()->Series("old").value.next, 11);
}

TEST_P(StoreContract, RecordsOfAVersion2DatabaseKeepTheirRowsAndGetNoKey) {
    {
        auto c = Connect(url());
        ASSERT_TRUE(c);
        ASSERT_TRUE(MigrateSchema(*c, url(), 2));
        ASSERT_TRUE(c->Exec("INSERT INTO chip_records (time_utc_ms, station, operation, channel, "
                            "good) VALUES ($1, $2, $3, $4, $5)",
                            {std::int64_t{1000}, "old", "auto", std::int64_t{3}, std::int64_t{1}}));
    }
    auto store = Open();
    ASSERT_TRUE(store);
    ChipRecord keyed;
    keyed.timeUtcMs = 2000;
    keyed.station = "new";
    keyed.operation = "auto";
    keyed.recordKey = "k1";
    ASSERT_TRUE(store->AppendRecords({&keyed, 1}));
    ASSERT_TRUE(store->AppendRecords({&keyed, 1}));
    const auto all = store->ListRecords({});
    ASSERT_EQ(all.value.size(), 2u);
    EXPECT_EQ(all.value[0].station, "old");
    EXPECT_EQ(all.value[0].recordKey, std::nullopt);
    EXPECT_EQ(all.value[0].series, std::nullopt); // not known before records named it
    EXPECT_EQ(all.value[1].recordKey, "k1");
}

// The records name the operators: a new SQLite file is its owner's alone,
// and so are the journal files SQLite makes beside it.
TEST_P(StoreContract, ANewSqliteFileIsReadableByItsOwnerOnly) {
    if (postgres()) GTEST_SKIP() << "a server keeps its own files";
    auto store = Open();
    ASSERT_TRUE(store);
    ChipRecord record;
    record.station = "s";
    record.operation = "auto";
    ASSERT_TRUE(store->AppendRecords({&record, 1}));
    const std::string path = url().substr(std::string("sqlite:").size());
    for (const std::string& file : {path, path + "-wal"}) {
        const auto perms = std::filesystem::status(file).permissions();
        EXPECT_EQ(perms & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << file;
    }
}

// Whether this process holds a POSIX lock on the file (/proc/locks names
// "major:minor:inode" and the holder's pid).
bool ThisProcessLocks(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(st.st_ino);
    const std::string pid = std::to_string(::getpid());
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
        const auto posix = std::find(f.begin(), f.end(), "POSIX");
        if (posix == f.end() || f.end() - posix < 5) continue;
        const std::string& file = posix[4];
        if (posix[3] == pid && file.size() > inode.size() &&
            file.compare(file.size() - inode.size(), inode.size(), inode) == 0)
            return true;
    }
    return false;
}

// A station holds several connections to one file (the ledger's, the
// record writer's) and looks at the file before each: the looking must not
// cost the open connections their locks, or another process closing the
// database takes the write-ahead log away from under them.
TEST_P(StoreContract, OpeningTheSqliteFileAgainKeepsTheLocksOfOpenConnections) {
    if (postgres()) GTEST_SKIP() << "a server keeps its own files";
    auto first = Open();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->OpenSeries("s", 1, 1));
    const std::string path = url().substr(std::string("sqlite:").size());
    ASSERT_TRUE(ThisProcessLocks(path)) << "an open WAL connection holds a lock on the file";
    EXPECT_TRUE(CheckDatabaseFile(url()));
    auto second = OpenProductionStore(url());
    ASSERT_TRUE(second) << second.error();
    second.value.reset();
    EXPECT_TRUE(ThisProcessLocks(path));
    EXPECT_TRUE(std::filesystem::exists(path + "-wal"));

    // A file that is not a database is still told apart, by SQLite.
    const std::string junk = path + ".junk";
    std::ofstream(junk) << std::string(4096, 'x');
    const Status refused = CheckDatabaseFile("sqlite:" + junk);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.error.find("is not an SQLite database"), std::string::npos) << refused.error;
    const auto opened = OpenProductionStore("sqlite:" + junk);
    EXPECT_FALSE(opened);
    EXPECT_NE(opened.error().find("is not an SQLite database"), std::string::npos)
        << opened.error();
}

TEST_P(StoreContract, ADatabaseNewerThanTheProgramIsRefused) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Connect(url())->Exec("UPDATE schema_version SET version = 99"));
    auto store = OpenProductionStore(url());
    EXPECT_EQ(store.status.code, StoreErrc::incompatible);
    EXPECT_NE(store.error().find("schema version 99"), std::string::npos) << store.error();
    EXPECT_EQ(SchemaVersion(*Connect(url())).value, 99);
}

} // namespace
} // namespace korvel::store::testing
