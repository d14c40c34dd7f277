#include "store/sql_connection.h"

#include "store/postgres_connection.h"
#include "store/sqlite_connection.h"

namespace korvel::store {

Result<std::unique_ptr<SqlConnection>>
OpenSqlConnection(const DatabaseUrl& url, std::string_view shownUrl, int busyTimeoutMs) {
    if (url.kind == DatabaseKind::sqlite)
        return OpenSqliteConnection(url.target, shownUrl, busyTimeoutMs);
    return OpenPostgresConnection(url.target, shownUrl);
}

} // namespace korvel::store
