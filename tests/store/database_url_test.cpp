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

// The database a URL names, whatever its options: the key of its spool.
TEST(DatabaseUrl, TheSameDatabaseWhateverTheUrlsOptions) {
    ConnectionDefaults defaults;
    defaults.loginName = "line";
    defaults.workingFolder = "/srv/station";
    const auto key = [&defaults](const std::string& url) {
        const std::optional<DatabaseIdentity> identity = IdentifyDatabase(url, defaults);
        return identity ? identity->key : std::string("(none)");
    };
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    const Case cases[] = {
        // Options, deadlines and passwords do not count.
        {"postgresql://line@db/korvel", "postgresql://line@db/korvel?connect_timeout=2", true},
        {"postgresql://line@db/korvel", "postgres://line:secret@db:5432/korvel?sslmode=require",
         true},
        {"postgresql://line@db/korvel?answer_timeout=3&password=x",
         "postgresql://line@DB/korvel?application_name=a", true},
        // Defaults as the client library fills them: user, port, database.
        {"postgresql://db/korvel", "postgresql://line@db:05432/korvel", true},
        {"postgresql://line@db", "postgresql://db/line", true},
        {"postgresql:///korvel?host=/tmp/pg&user=postgres",
         "postgresql://postgres@%2Ftmp%2Fpg/korvel", true},
        {"postgresql:///korvel", "postgresql://line@:5432/korvel", true},
        // Another host, port, database, user or service is another database.
        {"postgresql://line@db/korvel", "postgresql://line@db2/korvel", false},
        {"postgresql://line@db/korvel", "postgresql://line@db:5433/korvel", false},
        {"postgresql://line@db/korvel", "postgresql://line@db/korvel2", false},
        {"postgresql://line@db/korvel", "postgresql://admin@db/korvel", false},
        {"postgresql://line@db/korvel", "postgresql://line@db/korvel?user=admin", false},
        {"postgresql:///korvel", "postgresql://localhost/korvel", false},
        {"postgresql:///korvel?service=a", "postgresql:///korvel?service=b", false},
        // SQLite: the file, wherever the path starts.
        {"sqlite:/srv/station/production.sqlite", "sqlite:production.sqlite", true},
        {"sqlite:///srv/station/p.sqlite", "sqlite:/srv/station/data/../p.sqlite", true},
        {"sqlite:/srv/station/p.sqlite", "sqlite:/srv/p.sqlite", false},
        {"sqlite:/srv/station/p.sqlite", "postgresql://line@db/p", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(key(c.a) == key(c.b), c.same) << key(c.a) << " / " << key(c.b);
        EXPECT_NE(key(c.a), "(none)");
    }
    // The key is a URL of that database, with nothing secret in it.
    EXPECT_EQ(key("postgres://line:secret@DB.local/korvel?sslmode=require"),
              "postgresql://line@db.local:5432/korvel");
    EXPECT_EQ(key("postgresql://line@[::1]:5433,db/korvel"),
              "postgresql://line@[::1]:5433,db:5432/korvel");
    EXPECT_EQ(key("sqlite:p.sqlite"), "sqlite:/srv/station/p.sqlite");
    EXPECT_EQ(key("mysql://db/korvel"), "(none)");
    // The environment's defaults, as the client library takes them.
    defaults.host = "/var/run/pg";
    defaults.port = "6000";
    defaults.user = "ops";
    EXPECT_EQ(key("postgresql:///"), "postgresql://ops@%2Fvar%2Frun%2Fpg:6000/ops");
    defaults.database = "korvel";
    EXPECT_EQ(key("postgresql://"), "postgresql://ops@%2Fvar%2Frun%2Fpg:6000/korvel");
}

TEST(DatabaseUrl, TheIdentityOfAnSqliteFileFollowsItsLinks) {
    testing::TempFolder folder;
    std::ofstream(folder.path() / "p.sqlite") << "";
    std::filesystem::create_symlink(folder.path() / "p.sqlite", folder.path() / "link.sqlite");
    const auto file = ThisDatabaseIdentity("sqlite:" + (folder.path() / "p.sqlite").string());
    const auto link = ThisDatabaseIdentity("sqlite:" + (folder.path() / "link.sqlite").string());
    ASSERT_TRUE(file && link);
    EXPECT_EQ(*file, *link);
}

} // namespace
} // namespace korvel::store
