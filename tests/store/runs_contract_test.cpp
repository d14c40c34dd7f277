// Runs and stations at once, on both adapters: processes reserving together
// never share a number, and a starting run abandons the reservations of runs
// that are over but never those of a run still alive.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "store/process_alive.h"
#include "store_test_support.h"

namespace korvel::store::testing {
namespace {

constexpr const char* kHost = "station-host";

// A child process: runs `body` with a store of its own (never the parent's
// connection) and ends with 0 when it returned true.
template <typename Body> pid_t Child(const std::string& url, Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        auto store = OpenProductionStore(url);
        _exit(store.ok() && body(*store.value) ? 0 : 1);
    }
    return pid;
}

bool Exited0(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_P(StoreContract, ProcessesReservingAtOnceNeverShareANumber) {
    auto store = Open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->OpenSeries("default", 0x5000, 7));

    constexpr int kProcesses = 4;
    constexpr int kEach = 25;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    std::vector<int> outputs;
    for (int p = 0; p < kProcesses; ++p) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        children.push_back(Child(url(), [&](ProductionStore& own) {
            close(go[1]);
            char c;
            if (read(go[0], &c, 1) != 0) return false; // all start when the parent closes it
            for (int i = 0; i < kEach; ++i) {
                Result<std::uint32_t> n = own.Reserve({});
                if (!n || write(out[1], &n.value, sizeof n.value) != sizeof n.value) return false;
            }
            return true;
        }));
        close(out[1]);
        outputs.push_back(out[0]);
    }
    close(go[0]);
    close(go[1]);

    std::vector<std::uint32_t> all;
    for (int fd : outputs) {
        std::uint32_t n;
        while (read(fd, &n, sizeof n) == sizeof n)
            all.push_back(n);
        close(fd);
    }
    for (pid_t child : children)
        EXPECT_TRUE(Exited0(child));
    ASSERT_EQ(all.size(), std::size_t{kProcesses * kEach});
    std::sort(all.begin(), all.end());
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i], 0x5000 + 7 * i);
    EXPECT_EQ(store->ListNumbers("default").value.size(), all.size());
    EXPECT_EQ(store->Series("default").value.next, 0x5000 + 7 * kProcesses * kEach);
}

std::map<std::uint32_t, SerialState> States(ProductionStore& store) {
    std::map<std::uint32_t, SerialState> states;
    for (const SerialEntry& e : store.ListNumbers("default").value)
        states[e.number] = e.state;
    return states;
}

TEST_P(StoreContract, AStartingRunAbandonsOnlyTheNumbersOfRunsThatAreOver) {
    auto store = Open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->OpenSeries("default", 1, 1));
    const auto runOf = [](ProductionStore& s) {
        return s.BeginRun({"s1", kHost, ThisProcessId()}, ProcessAlive).value.runId;
    };

    // A run still alive in another process of the same host: number 1.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t alive = Child(url(), [&](ProductionStore& own) {
        ReserveRequest request;
        request.runId = runOf(own);
        if (own.Reserve(request).value != 1 || write(ready[1], "r", 1) != 1) return false;
        char c;
        return read(release[0], &c, 1) == 1;
    });
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);

    // A run that crashes: number 2 good, number 3 reserved when it dies.
    const pid_t crashed = Child(url(), [&](ProductionStore& own) {
        ReserveRequest request;
        request.runId = runOf(own);
        return own.Reserve(request).value == 2 && own.Reserve(request).value == 3 &&
               own.Settle("default", 2, SerialState::good).ok();
    });
    ASSERT_TRUE(Exited0(crashed));

    // A run of another host, whose process we cannot see: number 4.
    Result<RunStart> elsewhere = store->BeginRun({"s2", "other-host", crashed}, ProcessAlive);
    ASSERT_TRUE(elsewhere.ok()) << elsewhere.error();
    ReserveRequest request;
    request.runId = elsewhere.value.runId;
    ASSERT_EQ(store->Reserve(request).value, 4u);

    Result<RunStart> mine = store->BeginRun({"s1", kHost, ThisProcessId()}, ProcessAlive);
    ASSERT_TRUE(mine.ok()) << mine.error();
    EXPECT_EQ(mine.value.runsClosed, 1);
    EXPECT_EQ(mine.value.abandoned, 1);
    using S = SerialState;
    EXPECT_EQ(States(*store),
              (std::map<std::uint32_t, S>{
                  {1, S::reserved}, {2, S::good}, {3, S::abandoned}, {4, S::reserved}}));

    // Once the live run is over too, the next start abandons its number.
    ASSERT_EQ(write(release[1], "g", 1), 1);
    ASSERT_TRUE(Exited0(alive));
    Result<RunStart> next = store->BeginRun({"s1", kHost, ThisProcessId()}, ProcessAlive);
    EXPECT_EQ(next.value.abandoned, 1);
    EXPECT_EQ(States(*store)[1], S::abandoned);

    // A clean end abandons what the run left reserved; a late verdict still lands.
    request.runId = next.value.runId;
    ASSERT_EQ(store->Reserve(request).value, 5u);
    ASSERT_TRUE(store->EndRun(next.value.runId));
    EXPECT_EQ(States(*store)[5], S::abandoned);
    EXPECT_TRUE(store->Settle("default", 5, S::good));
    EXPECT_EQ(States(*store)[5], S::good);
    EXPECT_EQ(States(*store)[4], S::reserved);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

TEST(ProcessAlive, TellsARunningProcessFromOneThatEnded) {
    EXPECT_TRUE(ProcessAlive(ThisProcessId()));
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(ProcessAlive(child));
    EXPECT_FALSE(ProcessAlive(0));
    EXPECT_FALSE(ThisHostName().empty());
}

} // namespace
} // namespace korvel::store::testing
