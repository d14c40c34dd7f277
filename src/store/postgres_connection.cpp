#include "store/postgres_connection.h"

#include <libpq-fe.h>

namespace korvel::store {
namespace {

// Type OIDs of the parameters we send (pg_type.h is a server header).
constexpr Oid kInt8Oid = 20;
constexpr Oid kTextOid = 25;

// libpq's messages end in a line feed and may run over several lines.
std::string OneLine(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text.empty() ? "unknown error" : text;
}

class PostgresConnection final : public SqlConnection {
public:
    PostgresConnection(PGconn* conn, std::string shownUrl, std::string uri)
        : conn_(conn), shownUrl_(std::move(shownUrl)), uri_(std::move(uri)) {}
    ~PostgresConnection() override { PQfinish(conn_); }

    SqlDialect dialect() const override { return SqlDialect::postgres; }
    using SqlConnection::Exec;

    Status Exec(std::string_view sql, std::span<const SqlParam> params, SqlRows* rows) override {
        if (Status s = Reconnect(); !s) return s;
        std::vector<Oid> types(params.size());
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size());
        for (std::size_t i = 0; i < params.size(); ++i) {
            switch (params[i].kind) {
            case SqlParam::Kind::null:
                values[i] = nullptr;
                break;
            case SqlParam::Kind::integer:
                types[i] = kInt8Oid;
                texts[i] = std::to_string(params[i].integer);
                values[i] = texts[i].c_str();
                break;
            case SqlParam::Kind::text:
                types[i] = kTextOid;
                values[i] = params[i].text.c_str();
                break;
            }
        }
        PGresult* result =
            PQexecParams(conn_, std::string(sql).c_str(), static_cast<int>(params.size()),
                         types.data(), values.data(), nullptr, nullptr, 0);
        return Take(result, rows);
    }

    Status ExecScript(std::string_view sql) override {
        if (Status s = Reconnect(); !s) return s;
        return Take(PQexec(conn_, std::string(sql).c_str()), nullptr);
    }

    Status BeginWrite() override { return ExecScript("BEGIN"); }
    Status Commit() override { return ExecScript("COMMIT"); }
    void Rollback() override {
        if (PQstatus(conn_) == CONNECTION_OK) PQclear(PQexec(conn_, "ROLLBACK"));
    }

private:
    // A connection lost earlier (server restarted) is tried once more before
    // the next statement; a transaction cannot have survived it.
    Status Reconnect() {
        if (PQstatus(conn_) == CONNECTION_OK) return {};
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK)
            return Status::Fail(StoreErrc::unavailable,
                                "Production database " + shownUrl_ + ": " +
                                    ScrubPasswords(OneLine(PQerrorMessage(conn_)), uri_));
        return Prepare();
    }

public:
    Status Prepare() {
        // A server configured for asynchronous commits would acknowledge a
        // reserved number before it is on disk.
        return ExecScript("SET synchronous_commit TO on; SET client_min_messages TO warning");
    }

private:
    Status Take(PGresult* result, SqlRows* rows) {
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const StoreErrc code =
                PQstatus(conn_) == CONNECTION_OK ? StoreErrc::failed : StoreErrc::unavailable;
            Status s =
                Status::Fail(code, "Production database " + shownUrl_ + ": " +
                                       ScrubPasswords(OneLine(result ? PQresultErrorMessage(result)
                                                                     : PQerrorMessage(conn_)),
                                                      uri_));
            PQclear(result);
            return s;
        }
        if (rows) {
            const int count = PQntuples(result);
            const int columns = PQnfields(result);
            for (int r = 0; r < count; ++r) {
                SqlRow& row = rows->emplace_back();
                row.reserve(columns);
                for (int c = 0; c < columns; ++c) {
                    if (PQgetisnull(result, r, c))
                        row.emplace_back();
                    else
                        row.emplace_back(
                            std::string(PQgetvalue(result, r, c), PQgetlength(result, r, c)));
                }
            }
        }
        PQclear(result);
        return {};
    }

    PGconn* conn_;
    std::string shownUrl_;
    std::string uri_; // kept only to scrub its password out of libpq's messages
};

} // namespace

Result<std::unique_ptr<SqlConnection>> OpenPostgresConnection(const std::string& uri,
                                                              std::string_view shownUrl) {
    const std::string shown(shownUrl);
    PGconn* conn = PQconnectdb(uri.c_str());
    if (!conn)
        return Status::Fail(StoreErrc::unavailable,
                            "Cannot open the production database " + shown + ": out of memory");
    if (PQstatus(conn) != CONNECTION_OK) {
        // libpq names the host and port it tried; a message about a malformed
        // URI may quote part of it, so any password in it is scrubbed too.
        Status s = Status::Fail(StoreErrc::unavailable,
                                "Cannot open the production database " + shown + ": " +
                                    ScrubPasswords(OneLine(PQerrorMessage(conn)), uri));
        PQfinish(conn);
        return s;
    }
    auto connection = std::make_unique<PostgresConnection>(conn, shown, uri);
    if (Status s = connection->Prepare(); !s) return s;
    return Result<std::unique_ptr<SqlConnection>>(std::move(connection));
}

} // namespace korvel::store
