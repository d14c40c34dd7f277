// Database URLs: which adapter they name, and no password in anything shown.

#include "store/database_url.h"

#include <gtest/gtest.h>

#include <fstream>

#include "store/production_store.h"
#include "store_test_support.h"

namespace korvel::store {
namespace {

TEST(DatabaseUrl, NamesItsAdapter) {
    struct Case {
        std::string url;
        std::optional<DatabaseKind> kind;
        std::string target;
    };
    const Case cases[] = {
        {"sqlite:/var/lib/korvel/production.sqlite", DatabaseKind::sqlite,
         "/var/lib/korvel/production.sqlite"},
        {"sqlite:production.sqlite", DatabaseKind::sqlite, "production.sqlite"},
        {"sqlite:///tmp/p.sqlite", DatabaseKind::sqlite, "/tmp/p.sqlite"},
        {"postgresql://line@db/korvel", DatabaseKind::postgres, "postgresql://line@db/korvel"},
        {"postgres://db/korvel", DatabaseKind::postgres, "postgres://db/korvel"},
        {"sqlite:", std::nullopt, ""},
        {"mysql://db/korvel", std::nullopt, ""},
        {"host=db password=x", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<DatabaseUrl> parsed = ParseDatabaseUrl(c.url);
        ASSERT_EQ(parsed.has_value(), c.kind.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->kind, *c.kind);
        EXPECT_EQ(parsed->target, c.target);
    }
}

TEST(DatabaseUrl, ShowsNoPassword) {
    const std::pair<std::string, std::string> cases[] = {
        {"postgresql://line:s3cret@db.local:5433/korvel?sslmode=require",
         "postgresql://line@db.local:5433/korvel?sslmode=require"},
        {"postgres://line:p%40ss@db/korvel", "postgres://line@db/korvel"},
        {"postgresql:///korvel?host=/run/pg&password=s3cret&user=line",
         "postgresql:///korvel?host=/run/pg&user=line"},
        {"postgresql://db/korvel?PassWord=s3cret", "postgresql://db/korvel"},
        {"postgresql://db/korvel?pass%77ord=s3cret", "postgresql://db/korvel"},
        {"postgresql://line@db/korvel", "postgresql://line@db/korvel"},
        {"host=db password=s3cret user=line", "host=db password=*** user=line"},
        {"sqlite:/tmp/p.sqlite", "sqlite:/tmp/p.sqlite"},
        // Passwords typed unescaped: the user part runs to the '@'.
        {"postgresql://u:S3cr3t?PW@127.0.0.1:1/db", "postgresql://u@127.0.0.1:1/db"},
        {"postgresql://u:S3/cr3t@db/korvel", "postgresql://u@db/korvel"},
        {"postgresql://u:S3@cr3t@db/korvel?application_name=a@b",
         "postgresql://u@db/korvel?application_name=a@b"},
        {"postgresql://u:p%3Fss%2F@db:5432/korvel", "postgresql://u@db:5432/korvel"},
        {"postgresql://u:S3cr3tPW@db/korvel?password=Other1PW&sslmode=require",
         "postgresql://u@db/korvel?sslmode=require"},
        {"postgresql://u@db/korvel?sslpassword=K3yPW&sslkey=/k.pem",
         "postgresql://u@db/korvel?sslkey=/k.pem"},
        {"postgresql://db/korvel?sslmode=require&SSLPassword=K3yPW",
         "postgresql://db/korvel?sslmode=require"},
        {"postgresql://db/korvel?oauth_client_secret=T0ken", "postgresql://db/korvel"},
        {"postgresql://db/korvel?password=x@y", "postgresql://db/korvel@y"},
        {"postgresql://db/korvel?application_name=a@b",
         "postgresql://db/korvel?application_name=a@b"},
        {"host=db password='s3 cr\\'et' sslpassword=K3y user=line",
         "host=db password=*** sslpassword=*** user=line"},
        {"host=db password = s3cret", "host=db password = ***"},
        {"host=db options='-c password=x' user=line", "host=db options='-c password=x' user=line"},
    };
    for (const auto& [url, shown] : cases) {
        EXPECT_EQ(RedactUrl(url), shown) << url;
        for (const char* secret : {"S3", "cr3t", "PW", "K3y", "T0ken", "p%3F", "s3"})
            EXPECT_EQ(RedactUrl(url).find(secret), std::string::npos) << url;
    }
    EXPECT_EQ(ScrubPasswords("bad token \"p%zzss\" and p@ss", "postgresql://u:p%zzss@db/x"),
              "bad token \"***\" and p@ss");
}

// What was tried, without the password, whatever libpq says about it.
TEST(DatabaseUrl, ConnectionErrorsNameTheUrlWithoutItsPassword) {
    const std::string cases[] = {
        "postgresql://line:s3cretpw@/korvel?host=/nonexistent-korvel-socket",
        "postgresql://line@/korvel?host=/nonexistent-korvel-socket&password=s3cretpw",
        "postgresql://line:s3cre%zztpw@db/korvel",
        "postgresql://line:s3cretpw@db:notaport/korvel",
    };
    for (const std::string& url : cases) {
        auto store = OpenProductionStore(url);
        ASSERT_FALSE(store.ok()) << url;
        EXPECT_EQ(store.status.code, StoreErrc::unavailable) << store.error();
        EXPECT_NE(store.error().find("Cannot open the production database postgresql://line@"),
                  std::string::npos)
            << store.error();
        EXPECT_EQ(store.error().find("s3cre"), std::string::npos) << store.error();
    }
    auto unknown = OpenProductionStore("host=db password=s3cretpw");
    EXPECT_EQ(unknown.status.code, StoreErrc::refused);
    EXPECT_EQ(unknown.error().find("s3cret"), std::string::npos) << unknown.error();
}

TEST(DatabaseUrl, AnSqliteFileThatCannotBeMadeSaysWhere) {
    testing::TempFolder folder;
    std::ofstream(folder.path() / "file") << "not a folder";
    const std::string url = "sqlite:" + (folder.path() / "file" / "production.sqlite").string();
    auto store = OpenProductionStore(url);
    EXPECT_EQ(store.status.code, StoreErrc::unavailable);
    EXPECT_NE(store.error().find("Cannot open the production database " + url), std::string::npos)
        << store.error();
}

} // namespace
} // namespace korvel::store
