#pragma once
// Where the chip records of a database wait while it cannot be reached, and
// which spools of the application-data folder wait for which database.
//
// A spool is named after the database's identity (store::DatabaseIdentity),
// not after the text of its URL: records spooled under one form of a URL
// reach the database when a later run names it in another form, and never
// another database. A spool of the folder keeps the database's name beside
// it, so that a run for another database can say that records wait there.

#include <cstddef>
#include <string>
#include <vector>

namespace korvel::production {

// The spool of a database: beside an SQLite file ("production.sqlite.spool",
// the file's own path, its links followed), else in `fallbackFolder`:
// "records-1a2b3c4d5e6f.spool", after the database's identity.
std::string DefaultSpoolPath(const std::string& databaseUrl, const std::string& fallbackFolder);
// The spool of that database in `folder`, whatever its kind.
std::string FolderSpoolPath(const std::string& databaseUrl, const std::string& folder);
// The spools an older version named after the URL's text (beside the SQLite
// path as given; in `folder` after the URL without its password) where they
// are not the two above: their records belong to the same database.
std::vector<std::string> OlderSpoolPaths(const std::string& databaseUrl, const std::string& folder);

// The database a spool of the folder waits for, one line beside it:
// "records-1a2b3c4d5e6f.spool.database".
std::string SpoolLabelPath(const std::string& spoolPath);
// Writes it (owner-only) when it is missing; false when it cannot.
bool WriteSpoolLabel(const std::string& spoolPath, const std::string& database);

// The records waiting in a spool: 0 when it is missing or cannot be read.
std::size_t SpoolRecordCount(const std::string& path);

struct WaitingSpool {
    std::string path;
    std::string database; // its identity's URL; empty when an older version left it unnamed
    std::size_t records = 0;
};
// The spools of `folder` that hold records: "records-*.spool", and the spool
// of an SQLite file of the folder.
std::vector<WaitingSpool> WaitingSpools(const std::string& folder);

// One line for each spool of `folder` other than `own` (this run's) that
// holds records: how many, for which database, and how to send them.
std::vector<std::string> OtherDatabaseSpoolNotices(const std::string& folder,
                                                   const std::vector<std::string>& own);

} // namespace korvel::production
