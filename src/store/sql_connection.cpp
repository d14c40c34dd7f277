/*
 * Picks the database adapter for a URL and supplies the default way to stream a query, which pages
 * through a server cursor and hands each row to a callback.
 */
#include "store/sql_connection.h"

#include "store/postgres_connection.h"
#include "store/sqlite_connection.h"

namespace korvel::store {

namespace {

// Rows fetched from the cursor at a time: small against memory, large
// against round trips.
constexpr int kCursorPage = 2000;

} // namespace

Status SqlConnection::Query(std::string_view sql, std::span<const SqlParam> params,
                            const std::function<bool(const SqlRow&)>& onRow) {
    // A cursor without hold needs a transaction, and the Rollback below would undo one already
    // open.
    if (Status s = ExecScript("BEGIN READ ONLY"); !s) return s;
    Status s = Exec("DECLARE korvel_rows NO SCROLL CURSOR FOR " + std::string(sql), params);
    const std::string fetch = "FETCH " + std::to_string(kCursorPage) + " FROM korvel_rows";
    // A failed DECLARE skips the loop but still reaches the Rollback.
    bool more = s.ok();
    while (more) {
        SqlRows rows;
        if (s = Exec(fetch, {}, &rows); !s) break;
        // A short page is the last: 4500 rows come as 2000, 2000 and 500. Exactly 2000 rows cost
        // one more, empty fetch.
        more = rows.size() == static_cast<std::size_t>(kCursorPage);
        for (const SqlRow& row : rows)
            if (!onRow(row)) {
                more = false;
                break;
            }
    }
    Rollback(); // nothing was written; this closes the cursor too
    return s;
}

Result<std::unique_ptr<SqlConnection>> OpenSqlConnection(const DatabaseUrl& url,
                                                         std::string_view shownUrl,
                                                         int busyTimeoutMs, bool create,
                                                         std::function<bool()> stopped) {
    if (url.kind == DatabaseKind::sqlite)
        return OpenSqliteConnection(url.target, shownUrl, busyTimeoutMs, create);
    return OpenPostgresConnection(url.target, shownUrl, std::move(stopped));
}

} // namespace korvel::store
