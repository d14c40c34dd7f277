// Spools named after the database's identity, and the spools of the
// application-data folder that wait for another database.

#include "production/spool_paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "production/record_spool.h"
#include "store_test_support.h"

namespace korvel::store::testing {
namespace {

using production::RecordSpool;

// Time, channel and key all derive from the channel, so different channels give different records
// and the same channel gives the same one again. Chip(3) has a time ending in 003 and the key
// "k3".
ChipRecord Chip(int channel) {
    ChipRecord r;
    r.timeUtcMs = 1'797'408'000'000 + channel;
    r.station = "line-1";
    r.operation = "auto";
    r.channel = channel;
    r.recordKey = "k" + std::to_string(channel);
    return r;
}

// Channels run from 1, so 3 records get the keys k1 to k3, and 0 hands Append an empty list. A
// failed ASSERT in here leaves only this helper; the calling test runs on.
void Spool(const std::filesystem::path& path, int records) {
    std::vector<ChipRecord> chips;
    for (int c = 1; c <= records; ++c)
        chips.push_back(Chip(c));
    ASSERT_TRUE(RecordSpool(path.string()).Append(chips));
}

TEST(SpoolPaths, OneSpoolPerDatabaseWhateverFormItsUrlTakes) {
    TempFolder folder;
    const std::string data = folder.path().string();
    const std::string pg = "postgresql://line@db.local/korvel";
    // The options after the question mark must not enter the name, or changing a timeout would
    // leave waiting records behind under the old name.
    EXPECT_EQ(production::FolderSpoolPath(pg, data),
              production::FolderSpoolPath(pg + "?connect_timeout=2&answer_timeout=3", data));
    // The short scheme, the password, the host's capitals and the spelled-out default port 5432
    // all make no difference either.
    EXPECT_EQ(production::DefaultSpoolPath(pg, data),
              production::FolderSpoolPath("postgres://line:pw@DB.local:5432/korvel", data));
    // The database name does count: korvel and other on the same server need separate spools.
    EXPECT_NE(production::FolderSpoolPath(pg, data),
              production::FolderSpoolPath("postgresql://line@db.local/other", data));
    // An older version's name for the URL with options is read too.
    const auto older = production::OlderSpoolPaths(pg + "?connect_timeout=2", data);
    ASSERT_EQ(older.size(), 1u);
    // The older name differs from today's, so records under it would be missed by looking at the
    // current path alone.
    EXPECT_NE(older[0], production::FolderSpoolPath(pg, data));
    // SQLite: beside the file, its links followed.
    std::ofstream(folder.path() / "p.sqlite") << "";
    std::filesystem::create_symlink(folder.path() / "p.sqlite", folder.path() / "link.sqlite");
    const std::string spool = (folder.path() / "p.sqlite.spool").string();
    EXPECT_EQ(production::DefaultSpoolPath("sqlite:" + data + "/link.sqlite", data), spool);
    // The double-slash form and the "/./" step also lead to p.sqlite.spool.
    EXPECT_EQ(production::DefaultSpoolPath("sqlite://" + data + "/./p.sqlite", data), spool);
    // The older name was built from the path as written, so the link's own name stays in it.
    EXPECT_EQ(production::OlderSpoolPaths("sqlite:" + data + "/link.sqlite", data).front(),
              data + "/link.sqlite.spool");
}

TEST(SpoolPaths, SpoolsForAnotherDatabaseAreSaidWithHowToSendThem) {
    TempFolder folder;
    const std::string data = folder.path().string();
    const std::string mine = "postgresql://line@db.local/korvel";
    const std::string other = "postgresql://line@db2.local/korvel?sslmode=require";
    const std::string otherSpool = production::FolderSpoolPath(other, data);
    Spool(otherSpool, 3);
    // The label has the port and lacks the sslmode option, unlike `other`, so the notice checked
    // below shows which of the two texts it quotes.
    ASSERT_TRUE(production::WriteSpoolLabel(otherSpool, "postgresql://line@db2.local:5432/korvel"));
    Spool(production::FolderSpoolPath(mine, data), 2);      // this run's own
    Spool(folder.path() / "records-ffffffffffff.spool", 1); // an older version's, unnamed
    // Needs no label: the name without ".spool" is the database file created next, which the
    // notice can then name.
    Spool(folder.path() / "production.sqlite.spool", 4);
    std::ofstream(folder.path() / "production.sqlite") << "";
    Spool(folder.path() / "stray.spool", 5); // no database of that name: not ours
    // With no records in it, this spool must not produce a notice.
    Spool(folder.path() / "records-empty.spool", 0);

    const std::vector<std::string> own{production::FolderSpoolPath(mine, data)};
    const std::vector<std::string> lines = production::OtherDatabaseSpoolNotices(data, own);
    // Of the six spools, the own, the stray and the empty one drop out, leaving those with 4, 3
    // and 1 records. ASSERT, because the checks below index the list up to 2.
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Records for another database wait: 4 records for sqlite:" + data +
                            "/production.sqlite in " + data +
                            "/production.sqlite.spool; send them with: korvel-qmt-cli records "
                            "flush --db sqlite:" +
                            data + "/production.sqlite");
    EXPECT_NE(lines[2].find("1 record in " + data + "/records-ffffffffffff.spool"),
              std::string::npos)
        << lines[2];
    // No label tells which database this spool belongs to, so the command carries the placeholder
    // URL for the operator to fill in.
    EXPECT_NE(lines[2].find("records flush --db URL"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[1], "Records for another database wait: 3 records for "
                        "postgresql://line@db2.local:5432/korvel in " +
                            otherSpool +
                            "; send them with: korvel-qmt-cli records flush --db "
                            "postgresql://line@db2.local:5432/korvel");
}

} // namespace
} // namespace korvel::store::testing
