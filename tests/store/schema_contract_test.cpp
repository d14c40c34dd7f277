// Schema versions on both adapters: an older database is migrated forward
// with its rows kept, a newer one is refused.

#include <gtest/gtest.h>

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
