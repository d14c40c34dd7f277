#pragma once
// The PostgreSQL adapter, over libpq: for many stations sharing one ledger.
// Each commit waits for the server's WAL flush (synchronous_commit on).

#include <memory>
#include <string>
#include <string_view>

#include "store/sql_connection.h"

namespace korvel::store {

Result<std::unique_ptr<SqlConnection>> OpenPostgresConnection(const std::string& uri,
                                                              std::string_view shownUrl);

} // namespace korvel::store
