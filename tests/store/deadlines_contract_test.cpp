// A production database that does not answer: every store call ends within
// its deadline with `unavailable`, and the store works again once the server
// is back. A listener that accepts and never speaks, a port nobody listens
// on, and a server stopped (SIGSTOP) between two calls.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "store/postgres_connection.h"
#include "store_test_support.h"

namespace korvel::store::testing {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A TCP port on the loopback that completes connections and never says a
// word (the kernel accepts them into the backlog); `listening` false gives a
// port that refuses.
class SilentPort {
public:
    explicit SilentPort(bool listening) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        if (listening)
            ::listen(fd_, 16);
        else
            ::close(std::exchange(fd_, -1)); // nobody on the port now
    }
    ~SilentPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    std::string Url(const std::string& query) const {
        return "postgresql://line@127.0.0.1:" + std::to_string(port_) + "/korvel?" + query;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(StoreDeadlines, AServerThatNeverAnswersOrRefusesEndsTheOpenWithinItsDeadline) {
    const SilentPort silent(true);
    const SilentPort closed(false);
    const struct {
        const char* what;
        std::string url;
        double most; // seconds
    } cases[] = {
        {"accepts, never answers", silent.Url("connect_timeout=2"), 4.5},
        {"accepts, never answers, default deadline", silent.Url(""), 8.0},
        {"refused", closed.Url("connect_timeout=2"), 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Clock::time_point start = Clock::now();
        const auto opened = OpenProductionStore(c.url);
        const double took = SecondsSince(start);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.status.code, StoreErrc::unavailable) << opened.error();
        EXPECT_LT(took, c.most) << opened.error();
        EXPECT_NE(opened.error().find("Cannot open the production database"), std::string::npos);
    }
}

// A stop signal ends a wait at once, whatever the deadline: a connect to a
// listener that never speaks, and an answer from a stopped server. The stop
// comes while the connect waits (the third time it is asked).
TEST(StoreDeadlines, AStopEndsTheWaitForAConnectOrAnAnswerAtOnce) {
    const SilentPort silent(true);
    int asked = 0;
    StoreOptions options;
    options.stopped = [&asked] { return ++asked > 3; };
    Clock::time_point start = Clock::now();
    const auto opened = OpenProductionStore(silent.Url("connect_timeout=30"), options);
    EXPECT_LT(SecondsSince(start), 1.0);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.status.code, StoreErrc::unavailable);
    EXPECT_NE(opened.error().find("stopped"), std::string::npos) << opened.error();
    EXPECT_GT(asked, 3);

    std::string error;
    korvel::testing::PostgresServer* server = ServerEnvironment::Server(error);
    ASSERT_NE(server, nullptr) << error;
    const std::string url = server->NewDatabase("korvel_stop_" + std::to_string(getpid()));
    ASSERT_FALSE(url.empty()) << server->error();
    bool stop = false;
    options.stopped = [&stop] { return stop; };
    auto frozen = OpenProductionStore(url + "&answer_timeout=30", options);
    ASSERT_TRUE(frozen) << frozen.error();
    ASSERT_TRUE(frozen.value->OpenSeries("s", 1, 1));
    ASSERT_TRUE(server->Freeze()) << server->error();
    stop = true;
    start = Clock::now();
    const auto late = frozen.value->Series("s");
    const double took = SecondsSince(start);
    ASSERT_TRUE(server->Thaw());
    EXPECT_FALSE(late);
    EXPECT_EQ(late.status.code, StoreErrc::unavailable);
    EXPECT_LT(took, 1.0);
}

TEST(StoreDeadlines, TheUrlCarriesTheDeadlines) {
    const struct {
        const char* uri;
        const char* expected;
        int answerMs;
        int connectMs; // as libpq reads it: at least 2 s, 0 none
    } cases[] = {
        {"postgresql://db/k",
         "postgresql://db/k?connect_timeout=5&keepalives=1&keepalives_idle=5&keepalives_interval="
         "2&keepalives_count=2&tcp_user_timeout=5000",
         5000, 5000},
        {"postgresql://u:p?w@db/k?answer_timeout=2&connect_timeout=9&keepalives=0&sslmode=disable",
         "postgresql://u:p?w@db/k?connect_timeout=9&keepalives=0&sslmode=disable&tcp_user_timeout="
         "2000",
         2000, 9000},
        {"postgresql://db/k?connect_timeout=1&keepalives=0&tcp_user_timeout=1",
         "postgresql://db/k?connect_timeout=1&keepalives=0&tcp_user_timeout=1", 5000, 2000},
        {"postgresql://db/k?connect_timeout=0&keepalives=0&tcp_user_timeout=1",
         "postgresql://db/k?connect_timeout=0&keepalives=0&tcp_user_timeout=1", 5000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const PostgresTarget target = PostgresTargetOf(c.uri);
        EXPECT_EQ(target.uri, c.expected);
        EXPECT_EQ(target.answerTimeoutMs, c.answerMs);
        EXPECT_EQ(target.connectTimeoutMs, c.connectMs);
        EXPECT_TRUE(target.error.empty());
    }
    EXPECT_FALSE(PostgresTargetOf("postgresql://db/k?answer_timeout=soon").error.empty());
    EXPECT_FALSE(PostgresTargetOf("postgresql://db/k?answer_timeout=0").error.empty());
}

TEST(StoreDeadlines, AServerStoppedBetweenTwoCallsFailsTheCallInTimeAndIsUsedAgainAfter) {
    std::string error;
    korvel::testing::PostgresServer* server = ServerEnvironment::Server(error);
    ASSERT_NE(server, nullptr) << error;
    const std::string url = server->NewDatabase("korvel_deadline_" + std::to_string(getpid()));
    ASSERT_FALSE(url.empty()) << server->error();
    auto opened = OpenProductionStore(url + "&answer_timeout=1");
    ASSERT_TRUE(opened) << opened.error();
    ProductionStore& db = *opened.value;
    ASSERT_TRUE(db.OpenSeries("s", 100, 1));
    ReserveRequest request;
    request.series = "s";
    ASSERT_TRUE(db.Reserve(request));

    ASSERT_TRUE(server->Freeze()) << server->error();
    const Clock::time_point start = Clock::now();
    const Result<std::uint32_t> late = db.Reserve(request);
    const double took = SecondsSince(start);
    ASSERT_TRUE(server->Thaw());
    EXPECT_FALSE(late);
    EXPECT_EQ(late.status.code, StoreErrc::unavailable) << late.error();
    EXPECT_LT(took, 2.5);
    EXPECT_NE(late.error().find("answer_timeout"), std::string::npos) << late.error();

    // Back: the next call connects again. The late reservation may or may
    // not have been committed; either way no number is given twice.
    const Result<std::uint32_t> next = db.Reserve(request);
    ASSERT_TRUE(next) << next.error();
    EXPECT_GE(next.value, 101U);
    const auto numbers = db.ListNumbers("s");
    ASSERT_TRUE(numbers);
    std::set<std::uint32_t> distinct;
    for (const SerialEntry& entry : numbers.value)
        distinct.insert(entry.number);
    EXPECT_EQ(distinct.size(), numbers.value.size());
}

} // namespace
} // namespace korvel::store::testing
