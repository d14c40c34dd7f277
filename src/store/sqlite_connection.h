#pragma once
// The SQLite adapter: one file, WAL, writes that take the lock at BEGIN and
// wait for other stations up to a busy time-out, and synchronous=FULL so a
// committed transaction is on disk.

#include <memory>
#include <string>
#include <string_view>

#include "store/sql_connection.h"

namespace korvel::store {

// `create`: a missing file (and its folder) is made; else it is an error.
Result<std::unique_ptr<SqlConnection>> OpenSqliteConnection(const std::string& path,
                                                            std::string_view shownUrl,
                                                            int busyTimeoutMs, bool create = true);

// Why `path` cannot be an SQLite database: it is a folder, a device or a
// FIFO (looked at without opening it: SQLite would make a journal beside a
// device), a file SQLite reads as no database, or missing when `create` is
// false. Empty when it can. The file is read only through SQLite, so that
// the locks of this process's open connections to it stay.
std::string SqliteFileProblem(const std::string& path, bool create);

} // namespace korvel::store
