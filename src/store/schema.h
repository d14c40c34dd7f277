#pragma once
// The store's tables, numbered versions of them, and the forward migration
// run on every open.

#include "store/sql_connection.h"

namespace korvel::store {

inline constexpr int kSchemaVersion = 6;

// Brings the database up to `target` (at most kSchemaVersion) in one
// transaction, one station at a time. A database already newer than
// kSchemaVersion is refused (`incompatible`); `shownUrl` names it.
Status MigrateSchema(SqlConnection& c, std::string_view shownUrl, int target = kSchemaVersion);

// The version the database is at (0: no tables of ours yet).
Result<int> SchemaVersion(SqlConnection& c);

} // namespace korvel::store
