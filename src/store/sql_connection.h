#pragma once
// Inside the store: one database connection, the part that differs between
// SQLite and PostgreSQL. The ledger and the records are written once over it.
// Values always travel as bound parameters, never in the SQL text; the SQL
// numbers its parameters $1, $2, ... for both adapters.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/database_url.h"
#include "store/store_types.h"

namespace korvel::store {

struct SqlParam {
    enum class Kind { null, integer, text } kind = Kind::null;
    std::int64_t integer = 0;
    std::string text;

    SqlParam() = default;
    SqlParam(std::int64_t v) : kind(Kind::integer), integer(v) {}
    SqlParam(std::string v) : kind(Kind::text), text(std::move(v)) {}
    SqlParam(const char* v) : kind(Kind::text), text(v) {}
    template <typename T> SqlParam(const std::optional<T>& v) {
        if (v) *this = SqlParam(ToParamValue(*v));
    }

private:
    static std::int64_t ToParamValue(int v) { return v; }
    static std::int64_t ToParamValue(std::int64_t v) { return v; }
    static std::int64_t ToParamValue(std::uint32_t v) { return v; }
    static std::string ToParamValue(const std::string& v) { return v; }
};

// A result row: each column as text, or nothing for NULL.
using SqlRow = std::vector<std::optional<std::string>>;
using SqlRows = std::vector<SqlRow>;

enum class SqlDialect { sqlite, postgres };

class SqlConnection {
public:
    virtual ~SqlConnection() = default;
    virtual SqlDialect dialect() const = 0;

    // One statement; its rows are appended to `rows` when given.
    virtual Status Exec(std::string_view sql, std::span<const SqlParam> params,
                        SqlRows* rows = nullptr) = 0;
    Status Exec(std::string_view sql, std::initializer_list<SqlParam> params = {},
                SqlRows* rows = nullptr) {
        return Exec(sql, std::span<const SqlParam>(params.begin(), params.size()), rows);
    }
    // One query whose rows go to `onRow` as they come, `onRow` returning
    // false to stop; only a few rows are held at a time. This way pages
    // through a server cursor in a read transaction of its own; an adapter
    // that steps through rows itself does so instead.
    virtual Status Query(std::string_view sql, std::span<const SqlParam> params,
                         const std::function<bool(const SqlRow&)>& onRow);
    // Statements without parameters, separated by ';' (the schema).
    virtual Status ExecScript(std::string_view sql) = 0;

    // A transaction that writes: it holds the write lock from its first
    // statement on (SQLite: BEGIN IMMEDIATE, waiting up to the busy time-out).
    virtual Status BeginWrite() = 0;
    virtual Status Commit() = 0;
    virtual void Rollback() = 0;
};

// Connects; the message of a failure names the redacted URL.
// `create`: a missing SQLite file is made. `stopped`: see StoreOptions.
Result<std::unique_ptr<SqlConnection>> OpenSqlConnection(const DatabaseUrl& url,
                                                         std::string_view shownUrl,
                                                         int busyTimeoutMs, bool create = true,
                                                         std::function<bool()> stopped = {});

// Rolls back on every path that did not commit.
class WriteTransaction {
public:
    explicit WriteTransaction(SqlConnection& c) : c_(c) { status_ = c_.BeginWrite(); }
    ~WriteTransaction() {
        if (open()) c_.Rollback();
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    const Status& begun() const { return status_; }
    Status Commit() {
        committed_ = true;
        return c_.Commit();
    }

private:
    bool open() const { return status_.ok() && !committed_; }
    SqlConnection& c_;
    Status status_;
    bool committed_ = false;
};

} // namespace korvel::store
