// The journal under a long run: 100,000 information lines, each appended to
// the journal file with its own write (the flush), alone and through the
// message log as the window feeds it. Budget: 10 µs per line.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "logging/journal.h"
#include "operations/engine/message_log.h"

namespace {

using namespace korvel;

// A fresh folder for the journal files of one benchmark.
class BenchFolder {
public:
    BenchFolder() {
        std::random_device rd;
        // The random suffix keeps runs that share the temporary directory out of each other's
        // folder, so the destructor removes only this run's files.
        path_ = std::filesystem::temp_directory_path() /
                ("korvel-journal-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~BenchFolder() {
        std::error_code ec;
        // The error_code overload reports a failed removal instead of throwing; an exception
        // leaving a destructor would end the process.
        std::filesystem::remove_all(path_, ec);
    }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

class BenchClock : public operations::Clock {
public:
    std::string timeText() override { return "12:34:56"; }
    std::string dateText() override { return "2026-12-15"; }
};

// The panel's mirror: every line appended goes to the journal, nothing else.
class JournalSurface : public operations::SilentSurface {
public:
    explicit JournalSurface(logging::Journal& journal) : journal_(journal) {}
    void lineAppended(const std::string& line) override {
        // lineAppended returns nothing, so a failed write can't reach the log that called it. It
        // is counted here and the benchmark reads the count after its run.
        if (!journal_.Append(line)) ++failures;
    }
    long failures = 0;

private:
    // Held by reference: the journal must outlive the surface, so it is declared first wherever
    // both are used.
    logging::Journal& journal_;
};

void TimePerLine(benchmark::State& state, int lines) {
    state.SetItemsProcessed(state.iterations() * lines);
    // The inverted rate gives elapsed seconds divided by all lines of all iterations. For example,
    // 3 iterations of 100,000 lines in 1.5 s are 200,000 lines per second, shown as 5 µs per line.
    state.counters["time_per_line"] =
        benchmark::Counter(static_cast<double>(lines) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
}

void BM_JournalAppend(benchmark::State& state) {
    BenchFolder folder;
    const int lines = static_cast<int>(state.range(0));
    const std::string text = "> 12:34:56 Channel 3: 开始Mian Flash数据校验...... block";
    int run = 0;
    for (auto _ : state) {
        logging::Journal journal;
        // The run number goes up before each use, so the iterations open as "1", "2", "3" in the
        // one folder. Opening and finishing are inside the timed loop and count towards the time
        // per line.
        if (!journal.Open(folder.str(), {"2026-12-15", std::to_string(++run)})) {
            state.SkipWithError(journal.error().c_str());
            return;
        }
        for (int i = 0; i < lines; ++i)
            if (!journal.Append(text)) {
                state.SkipWithError(journal.error().c_str());
                return;
            }
        journal.Finish(true);
    }
    TimePerLine(state, lines);
}
// Wall time is measured because time spent waiting for a write to complete doesn't show up as CPU
// time.
BENCHMARK(BM_JournalAppend)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_MessageLogWithJournal(benchmark::State& state) {
    BenchFolder folder;
    BenchClock clock;
    const int lines = static_cast<int>(state.range(0));
    int run = 0;
    for (auto _ : state) {
        logging::Journal journal;
        if (!journal.Open(folder.str(), {"2026-12-15", std::to_string(++run)})) {
            state.SkipWithError(journal.error().c_str());
            return;
        }
        // Each message goes from the log to the surface and from there into the journal, so the
        // difference from BM_JournalAppend is the cost of the log and the surface.
        JournalSurface surface(journal);
        operations::MessageLog log(surface, clock);
        for (int i = 0; i < lines; ++i)
            log.ChannelMessage("开始Mian Flash数据校验...... block", 2);
        journal.Finish(true);
        // A failed line doesn't stop the loop above; one failure among the 100,000 is enough to
        // discard the result.
        if (surface.failures > 0) {
            state.SkipWithError("journal lines failed");
            return;
        }
    }
    TimePerLine(state, lines);
}
BENCHMARK(BM_MessageLogWithJournal)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace
