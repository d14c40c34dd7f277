#pragma once
// The SQLite adapter: one file, WAL, writes that take the lock at BEGIN and
// wait for other stations up to a busy time-out, and synchronous=FULL so a
// committed transaction is on disk.

#include <memory>
#include <string>
#include <string_view>

#include "store/sql_connection.h"

namespace korvel::store {

Result<std::unique_ptr<SqlConnection>>
OpenSqliteConnection(const std::string& path, std::string_view shownUrl, int busyTimeoutMs);

} // namespace korvel::store
