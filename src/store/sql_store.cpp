/*
 * Opens a production store from a URL and keeps the record of which runs are open.
 * OpenProductionStore parses the URL, connects and migrates the schema before it hands the
 * connection and a clock to SqlStore. BeginRun and EndRun each read that clock once and write
 * inside one WriteTransaction, so that closing a run and abandoning its reserved numbers commit
 * together. The small functions at the top turn text cells into numbers and numbers into message
 * text.
 */
#include "store/sql_store.h"

#include <chrono>
#include <cstdio>

#include "store/database_url.h"
#include "store/schema.h"
#include "store/sqlite_connection.h"

namespace korvel::store {

// NULL becomes 0 here, so this suits columns where the two need no telling apart. std::stoll
// throws on text that does not begin with a number.
std::int64_t ToInt(const std::optional<std::string>& text) {
    return text ? std::stoll(*text) : 0;
}

std::optional<std::int64_t> ToOptionalInt(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::stoll(*text);
}

std::string HexNumber(std::int64_t number) {
    // Eight digits are a minimum, not a limit: 0x100000000, one past the last serial number,
    // prints with nine. The longest result, "0x" with 16 digits and the terminator, takes 19
    // bytes.
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(number));
    return text;
}

std::string SeriesExhaustedText(const std::string& series, std::int64_t next, std::uint32_t count) {
    std::string text =
        "Serial-number series \"" + series + "\" is exhausted: its next number " + HexNumber(next);
    // A count of 3 adds "and 2 more". The test also keeps the unsigned `count - 1` from wrapping
    // round at 0.
    if (count > 1) text += " and " + std::to_string(count - 1) + " more";
    return text + " would pass 0xFFFFFFFF";
}

SqlStore::SqlStore(std::unique_ptr<SqlConnection> connection, std::string shownUrl,
                   std::function<std::int64_t()> nowMs)
    : c_(std::move(connection)), url_(std::move(shownUrl)), nowMs_(std::move(nowMs)) {}

const char* SqlStore::forUpdate() const {
    return c_->dialect() == SqlDialect::postgres ? " FOR UPDATE" : "";
}

Result<RunStart> SqlStore::BeginRun(const RunInfo& run, const ProcessLiveness& alive) {
    const std::int64_t now = nowMs_();
    WriteTransaction transaction(*c_);
    if (!transaction.begun()) return transaction.begun();
    SqlRows rows;
    Status s = c_->Exec("INSERT INTO runs (station, host, pid, started_ms) VALUES ($1, $2, $3, $4) "
                        "RETURNING id",
                        {run.station, run.host, run.pid, now}, &rows);
    if (!s) return s;
    RunStart start;
    start.runId = ToInt(rows.at(0).at(0));

    // Only this host can tell whether a process still runs; a run elsewhere
    // stays open until its own host starts again. A run with our own pid is
    // an earlier process whose pid came round again.
    rows.clear();
    s = c_->Exec("SELECT id, pid FROM runs WHERE host = $1 AND ended_ms IS NULL AND id <> $2",
                 {run.host, start.runId}, &rows);
    if (!s) return s;
    for (const SqlRow& row : rows) {
        const std::int64_t pid = ToInt(row.at(1));
        // With no `alive` callback, every other open run of this host is closed. Our own pid is
        // compared first because the callback would find this very process running.
        if (pid != run.pid && alive && alive(pid)) continue;
        if (s = c_->Exec("UPDATE runs SET ended_ms = $2 WHERE id = $1", {ToInt(row.at(0)), now});
            !s)
            return s;
        ++start.runsClosed;
    }
    // The SQLite adapter's Exec appends to `rows`. Without this, two open runs found above and
    // three abandoned numbers would be counted as five.
    rows.clear();
    // The subquery takes in every ended run, on whatever host, not just those closed above.
    // RETURNING gives one row per number changed, which is where the count comes from.
    s = c_->Exec("UPDATE serial_numbers SET state = 'abandoned', settled_ms = $1 "
                 "WHERE state = 'reserved' AND run_id IN "
                 "(SELECT id FROM runs WHERE ended_ms IS NOT NULL) RETURNING number",
                 {now}, &rows);
    if (!s) return s;
    start.abandoned = static_cast<std::int64_t>(rows.size());
    if (s = transaction.Commit(); !s) return s;
    return start;
}

// A second call for the same run keeps the first end time, since the first UPDATE matches only a
// run still open.
Status SqlStore::EndRun(std::int64_t runId) {
    const std::int64_t now = nowMs_();
    WriteTransaction transaction(*c_);
    if (!transaction.begun()) return transaction.begun();
    Status s =
        c_->Exec("UPDATE runs SET ended_ms = $2 WHERE id = $1 AND ended_ms IS NULL", {runId, now});
    if (s)
        s = c_->Exec("UPDATE serial_numbers SET state = 'abandoned', settled_ms = $2 "
                     "WHERE run_id = $1 AND state = 'reserved'",
                     {runId, now});
    if (!s) return s;
    return transaction.Commit();
}

Result<std::unique_ptr<ProductionStore>> OpenProductionStore(std::string_view url,
                                                             const StoreOptions& options) {
    const std::string shown = RedactUrl(url);
    const std::optional<DatabaseUrl> parsed = ParseDatabaseUrl(url);
    if (!parsed) {
        return Status::Fail(StoreErrc::refused,
                            "Cannot open the production database " + shown +
                                ": not a database URL (sqlite:PATH or postgresql://...)");
    }
    auto connection =
        OpenSqlConnection(*parsed, shown, options.busyTimeoutMs, options.create, options.stopped);
    if (!connection) return connection.status;
    // The schema is migrated before a SqlStore exists, so its methods never start on an older one.
    // On failure the connection is released with `connection`.
    if (Status s = MigrateSchema(*connection.value, shown); !s) return s;
    auto clock = options.nowMs;
    if (!clock) {
        clock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
    return Result<std::unique_ptr<ProductionStore>>(
        std::make_unique<SqlStore>(std::move(connection.value), shown, std::move(clock)));
}

Status CheckDatabaseFile(std::string_view url) {
    const std::optional<DatabaseUrl> parsed = ParseDatabaseUrl(url);
    // A URL that does not parse, or is not for SQLite, passes here; OpenProductionStore is what
    // refuses the unparsable one.
    if (!parsed || parsed->kind != DatabaseKind::sqlite) return {};
    // Passing true for `create` means that a missing file is no problem.
    const std::string problem = SqliteFileProblem(parsed->target, true);
    if (problem.empty()) return {};
    return Status::Fail(StoreErrc::failed,
                        "Cannot open the production database " + RedactUrl(url) + ": " + problem);
}

int CurrentSchemaVersion() {
    return kSchemaVersion;
}

} // namespace korvel::store
