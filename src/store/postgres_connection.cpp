#include "store/postgres_connection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <functional>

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

using Clock = std::chrono::steady_clock;

// How often a wait looks at the stop signal.
constexpr int kStopLookMs = 20;

enum class Wait { ready, late, stopped };

// Waits until the connection's socket is ready for `events`, the deadline
// passes (none: Clock::time_point::max()) or `stopped` says so; `late` also
// for a socket that is gone.
Wait WaitSocket(PGconn* conn, short events, Clock::time_point deadline,
                const std::function<bool()>& stopped) {
    const int fd = PQsocket(conn);
    if (fd < 0) return Wait::late;
    for (;;) {
        if (stopped && stopped()) return Wait::stopped;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Wait::late;
        pollfd p{fd, events, 0};
        const int ready = ::poll(
            &p, 1, static_cast<int>(std::min<long long>(left, stopped ? kStopLookMs : 1000)));
        if (ready > 0) return Wait::ready;
        if (ready < 0 && errno != EINTR) return Wait::late;
    }
}

constexpr const char* kStoppedText = "stopped while waiting for the database";

// Connects without blocking, so that the wait has our deadline and ends on
// a stop: libpq's connect_timeout is only kept by its blocking connect. The
// deadline covers the whole connect (every host of the URI). On failure the
// connection is finished and `why` says what happened.
PGconn* Connect(const std::string& uri, int timeoutMs, const std::function<bool()>& stopped,
                std::string& why) {
    PGconn* conn = PQconnectStart(uri.c_str());
    if (conn == nullptr) {
        why = "out of memory";
        return nullptr;
    }
    const Clock::time_point deadline = timeoutMs > 0
                                           ? Clock::now() + std::chrono::milliseconds(timeoutMs)
                                           : Clock::time_point::max();
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    for (;;) {
        if (PQstatus(conn) == CONNECTION_BAD) polling = PGRES_POLLING_FAILED;
        if (polling == PGRES_POLLING_OK) return conn;
        if (polling == PGRES_POLLING_FAILED) {
            why = OneLine(PQerrorMessage(conn));
            break;
        }
        const Wait wait = WaitSocket(conn, polling == PGRES_POLLING_READING ? POLLIN : POLLOUT,
                                     deadline, stopped);
        if (wait == Wait::stopped) {
            why = kStoppedText;
            break;
        }
        if (wait == Wait::late) {
            why = PQsocket(conn) < 0 ? OneLine(PQerrorMessage(conn))
                                     : "no answer within " + std::to_string(timeoutMs / 1000) +
                                           " s (connect_timeout)";
            break;
        }
        polling = PQconnectPoll(conn);
    }
    PQfinish(conn);
    return nullptr;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

class PostgresConnection final : public SqlConnection {
public:
    PostgresConnection(PGconn* conn, std::string shownUrl, const PostgresTarget& target,
                       std::function<bool()> stopped)
        : conn_(conn), shownUrl_(std::move(shownUrl)), uri_(target.uri),
          answerTimeoutMs_(target.answerTimeoutMs), connectTimeoutMs_(target.connectTimeoutMs),
          stopped_(std::move(stopped)) {}
    ~PostgresConnection() override {
        if (conn_ != nullptr) PQfinish(conn_);
    }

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
        const std::string text(sql);
        if (!PQsendQueryParams(conn_, text.c_str(), static_cast<int>(params.size()), types.data(),
                               values.data(), nullptr, nullptr, 0))
            return Lost(OneLine(PQerrorMessage(conn_)));
        return Await(rows);
    }

    Status ExecScript(std::string_view sql) override {
        if (Status s = Reconnect(); !s) return s;
        if (!PQsendQuery(conn_, std::string(sql).c_str()))
            return Lost(OneLine(PQerrorMessage(conn_)));
        return Await(nullptr);
    }

    Status BeginWrite() override { return ExecScript("BEGIN"); }
    Status Commit() override { return ExecScript("COMMIT"); }
    void Rollback() override {
        if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) return;
        if (PQsendQuery(conn_, "ROLLBACK")) Await(nullptr);
    }

private:
    // A connection lost earlier (server restarted) is tried once more before
    // the next statement; a transaction cannot have survived it.
    // A connection dropped after a missed deadline is made anew (within
    // connect_timeout).
    Status Reconnect() {
        if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) return {};
        if (conn_ != nullptr) PQfinish(conn_);
        std::string why;
        conn_ = Connect(uri_, connectTimeoutMs_, stopped_, why);
        if (conn_ == nullptr)
            return Status::Fail(StoreErrc::unavailable, "Production database " + shownUrl_ + ": " +
                                                            ScrubPasswords(why, uri_));
        return Prepare();
    }

    // The connection cannot be trusted after a missed answer: which
    // statements the server ran is unknown, so it goes (a transaction left
    // open is rolled back by the server when it sees the socket close).
    Status Lost(const std::string& why) {
        if (conn_ != nullptr) PQfinish(conn_);
        conn_ = nullptr;
        return Status::Fail(StoreErrc::unavailable,
                            "Production database " + shownUrl_ + ": " + ScrubPasswords(why, uri_));
    }

    // Collects the statement's results within the answer time. The first
    // failed result is the statement's status; the rows come from the rest.
    Status Await(SqlRows* rows) {
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(answerTimeoutMs_);
        const auto late = [&](Wait wait) {
            return wait == Wait::stopped
                       ? std::string(kStoppedText)
                       : "no answer within " + std::to_string(answerTimeoutMs_ / 1000) +
                             " s (answer_timeout)";
        };
        for (;;) {
            const int flushed = PQflush(conn_);
            if (flushed == 0) break;
            if (flushed < 0) return Lost(OneLine(PQerrorMessage(conn_)));
            if (const Wait w = WaitSocket(conn_, POLLOUT | POLLIN, deadline, stopped_);
                w != Wait::ready)
                return Lost(late(w));
            if (!PQconsumeInput(conn_)) return Lost(OneLine(PQerrorMessage(conn_)));
        }
        Status status;
        for (;;) {
            while (PQisBusy(conn_)) {
                if (const Wait w = WaitSocket(conn_, POLLIN, deadline, stopped_); w != Wait::ready)
                    return Lost(late(w));
                if (!PQconsumeInput(conn_)) return Lost(OneLine(PQerrorMessage(conn_)));
            }
            PGresult* result = PQgetResult(conn_);
            if (result == nullptr) break;
            Status s = Take(result, status ? rows : nullptr);
            if (status && !s) status = std::move(s);
        }
        return status;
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
    std::string uri_; // to connect again, and to scrub its password out of libpq's messages
    int answerTimeoutMs_;
    int connectTimeoutMs_;
    std::function<bool()> stopped_;
};

} // namespace

PostgresTarget PostgresTargetOf(std::string_view uri) {
    PostgresTarget target;
    // The query starts after the user part, whose password may hold a '?'.
    const std::size_t at = uri.rfind('@');
    const std::size_t question = uri.find('?', at == std::string_view::npos ? 0 : at);
    std::string base(uri.substr(0, question));
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : uri.substr(question + 1);
    std::string kept;
    bool connectTimeout = false, keepalives = false, userTimeout = false;
    std::size_t begin = 0;
    while (begin < query.size()) {
        std::size_t end = query.find('&', begin);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view pair = query.substr(begin, end - begin);
        begin = end + 1;
        const std::string name = Lower(pair.substr(0, pair.find('=')));
        if (name == "answer_timeout") {
            const std::string_view value =
                pair.find('=') == std::string_view::npos ? "" : pair.substr(pair.find('=') + 1);
            int seconds = 0;
            const auto [stop, errc] =
                std::from_chars(value.data(), value.data() + value.size(), seconds);
            if (errc != std::errc() || stop != value.data() + value.size() || seconds < 1 ||
                seconds > 3600)
                target.error =
                    "answer_timeout takes seconds from 1 to 3600, not '" + std::string(value) + "'";
            else
                target.answerTimeoutMs = seconds * 1000;
            continue;
        }
        if (name == "connect_timeout") {
            // libpq's reading: whole seconds, at least 2; 0 or less waits for ever.
            const std::string value(
                pair.find('=') == std::string_view::npos ? "" : pair.substr(pair.find('=') + 1));
            const int seconds = std::atoi(value.c_str());
            target.connectTimeoutMs = seconds <= 0 ? 0 : std::max(seconds, 2) * 1000;
            connectTimeout = true;
        }
        keepalives = keepalives || name.rfind("keepalives", 0) == 0;
        userTimeout = userTimeout || name == "tcp_user_timeout";
        if (!kept.empty()) kept += '&';
        kept += pair;
    }
    auto add = [&kept](const std::string& pair) {
        if (!kept.empty()) kept += '&';
        kept += pair;
    };
    if (!connectTimeout) add("connect_timeout=" + std::to_string(kDefaultConnectTimeoutS));
    if (!keepalives) add("keepalives=1&keepalives_idle=5&keepalives_interval=2&keepalives_count=2");
    if (!userTimeout) add("tcp_user_timeout=" + std::to_string(target.answerTimeoutMs));
    target.uri = base + "?" + kept;
    return target;
}

Result<std::unique_ptr<SqlConnection>> OpenPostgresConnection(const std::string& givenUri,
                                                              std::string_view shownUrl,
                                                              std::function<bool()> stopped) {
    const std::string shown(shownUrl);
    const PostgresTarget target = PostgresTargetOf(givenUri);
    if (!target.error.empty())
        return Status::Fail(StoreErrc::failed,
                            "Cannot open the production database " + shown + ": " + target.error);
    const std::string& uri = target.uri;
    std::string why;
    PGconn* conn = Connect(uri, target.connectTimeoutMs, stopped, why);
    // libpq names the host and port it tried; a message about a malformed
    // URI may quote part of it, so any password in it is scrubbed too.
    if (conn == nullptr)
        return Status::Fail(StoreErrc::unavailable, "Cannot open the production database " + shown +
                                                        ": " + ScrubPasswords(why, uri));
    auto connection = std::make_unique<PostgresConnection>(conn, shown, target, std::move(stopped));
    if (Status s = connection->Prepare(); !s) return s;
    return Result<std::unique_ptr<SqlConnection>>(std::move(connection));
}

} // namespace korvel::store
