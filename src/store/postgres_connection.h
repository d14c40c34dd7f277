#pragma once
// The PostgreSQL adapter, over libpq: for many stations sharing one ledger.
// Each commit waits for the server's WAL flush (synchronous_commit on).

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "store/sql_connection.h"

namespace korvel::store {

// A line's database is a network service: slow, restarted, gone. Every
// connection has deadlines, so that no call waits for ever:
//   connect_timeout   seconds to connect and log in (libpq's own; default 5)
//   answer_timeout    seconds each statement may wait for its answer (ours,
//                     taken out of the URI before libpq sees it; default 5)
// and TCP keepalives and tcp_user_timeout (the answer time) unless the URI
// sets them. A statement whose answer does not come in time fails as
// `unavailable` and drops the connection; the next call connects again.
// Connecting and every answer are waited for in short slices that ask
// `stopped`: once it is true (a stop signal came) the wait ends at once.
inline constexpr int kDefaultConnectTimeoutS = 5;
inline constexpr int kDefaultAnswerTimeoutS = 5;

struct PostgresTarget {
    std::string uri; // for libpq: the deadlines' parameters added
    int answerTimeoutMs = kDefaultAnswerTimeoutS * 1000;
    int connectTimeoutMs = kDefaultConnectTimeoutS * 1000; // 0: none (libpq's meaning of 0)
    std::string error; // an answer_timeout that is not a number of seconds
};
PostgresTarget PostgresTargetOf(std::string_view uri);

Result<std::unique_ptr<SqlConnection>> OpenPostgresConnection(const std::string& uri,
                                                              std::string_view shownUrl,
                                                              std::function<bool()> stopped = {});

} // namespace korvel::store
