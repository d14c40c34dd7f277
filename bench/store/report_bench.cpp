// The shift report and the records listing over 1,000,000 chip records in a
// SQLite store (a file in a temporary folder) and on a local PostgreSQL
// server this program starts (adapter 0 and 1):
//   - the report's counts, HTML and atomic write in this process;
//   - `korvel-qmt-cli report --html` and `korvel-qmt-cli records list
//     --since` (to /dev/null) as processes of their own, with their peak
//     resident memory ("peak_rss_mib", the kernel's count for the child: it
//     counts from the fork, so it is never below this program's own size,
//     about 23 MiB; `/usr/bin/time -f %M` on the command gives it alone);
//   - the HTML alone, from figures already counted.
// Budgets: the report command 5 s and 150 MiB, the listing 100 MiB: memory
// follows the output, never the database.
// Each benchmark reports the median of its calls ("median_ms").
//
//   korvel-report-bench [--benchmark_filter=REGEX]
// The command line is the korvel-qmt-cli beside this program, or KORVEL_CLI.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "images/file_io.h"
#include "production/shift_report.h"
#include "store/production_store.h"
#include "support/postgres_server.h"

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kRecords = 1'000'000;
// 2026-12-16 06:00 UTC: an eight-hour shift of eight units.
constexpr std::int64_t kShiftStartMs = 1797379200000 + 6 * 3600 * 1000;
constexpr std::int64_t kShiftMs = 8 * 3600 * 1000;

void Die(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

// About 2 % failed, with six messages as the units give them.
store::ChipRecord ShiftRecord(std::int64_t i) {
    static const char* const kMessages[] = {"Flash Memory错误！", "校验错误！", "芯片已被读保护！",
                                            "操作超时！",         "芯片不空！", "未知错误！"};
    store::ChipRecord r;
    r.timeUtcMs = kShiftStartMs + i * kShiftMs / kRecords;
    r.utcOffsetMinutes = 60;
    r.station = "line-1";
    r.operatorName = "operator";
    r.programVersion = "1.1";
    r.runId = 1;
    r.operation = "auto";
    r.channel = static_cast<int>(i % 8) + 1;
    r.port = "/dev/ttyUSB" + std::to_string(i % 8);
    r.unitSerial = "0000" + std::to_string(i % 8 + 1);
    r.unitIdentity = "Korvel200QMT Gang Programmer V1.06, SN " + *r.unitSerial;
    r.chipModel = "LKS32MC088C8Tx";
    char uid[32];
    std::snprintf(uid, sizeof uid, "%024llX", static_cast<unsigned long long>(i) * 2654435761ULL);
    r.chipUid = uid;
    r.jobHash = i < kRecords / 2 ? std::string(64, 'a') : std::string(64, 'c');
    r.imagePath = i < kRecords / 2 ? "/srv/jobs/app-1.hex" : "/srv/jobs/app-2.hex";
    r.imageSha256 = std::string(64, i < kRecords / 2 ? 'b' : 'd');
    r.flashCrc = 0x1A2B;
    r.flashAcc = 0xF00D;
    r.serialNumber = static_cast<std::uint32_t>(0x1000 + i);
    r.good = (i * 7919) % 50 != 0;
    r.resultCode = r.good ? 0x06 : 0x2C;
    r.message = r.good ? "操作成功！" : kMessages[(i / 50) % 6];
    r.durationMs = 5120;
    return r;
}

void Fill(const std::string& url) {
    auto opened = store::OpenProductionStore(url);
    if (!opened) Die(opened.error());
    std::vector<store::ChipRecord> batch;
    for (std::int64_t i = 0; i < kRecords; ++i) {
        batch.push_back(ShiftRecord(i));
        if (batch.size() == 10'000 || i + 1 == kRecords) {
            if (const store::Status s = opened.value->AppendRecords(batch); !s) Die(s.error);
            batch.clear();
        }
    }
}

// The two stores, each filled once with the shift: 0 SQLite, 1 PostgreSQL.
struct Place {
    std::filesystem::path folder;
    std::unique_ptr<testing::PostgresServer> server;
    std::string urls[2];

    Place() {
        std::random_device rd;
        folder = std::filesystem::temp_directory_path() /
                 ("korvel-report-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(folder);
    }
    ~Place() {
        server.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    const std::string& Url(int adapter) {
        std::string& url = urls[adapter];
        if (!url.empty()) return url;
        if (adapter == 0) {
            url = "sqlite:" + (folder / "production.sqlite").string();
        } else {
            server = std::make_unique<testing::PostgresServer>();
            if (!server->Start()) Die("PostgreSQL: " + server->error());
            url = server->NewDatabase("report_bench");
        }
        Fill(url);
        return url;
    }
};

Place& place() {
    static Place p;
    return p;
}

template <typename Body> void TimeCalls(benchmark::State& state, Body body) {
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        body();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::nth_element(ms.begin(), ms.begin() + static_cast<long>(ms.size() / 2), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
}

production::ShiftReportRequest Request() {
    production::ShiftReportRequest request;
    request.sinceMs = kShiftStartMs;
    request.untilMs = kShiftStartMs + kShiftMs;
    request.station = "line-1";
    request.displayOffsetMinutes = 60;
    return request;
}

// What the command does: open the store, read the shift, write the file.
void BM_ReportCommandWork(benchmark::State& state) {
    const int adapter = static_cast<int>(state.range(0));
    state.SetLabel(adapter == 0 ? "sqlite" : "postgres");
    Place& p = place();
    const std::string& url = p.Url(adapter);
    const std::string path = (p.folder / "report.html").string();
    std::size_t bytes = 0;
    std::size_t records = 0;
    TimeCalls(state, [&] {
        auto opened = store::OpenProductionStore(url);
        if (!opened) Die(opened.error());
        const production::ShiftReportRequest request = Request();
        const auto figures = production::SummariseShift(
            *opened.value, production::ReportFilter(request), request.displayOffsetMinutes);
        if (!figures) Die(figures.error());
        const std::string html = production::ShiftReportHtml(figures.value, request);
        const auto written = images::WriteFileAtomically(
            path, std::span(reinterpret_cast<const std::uint8_t*>(html.data()), html.size()));
        if (!written.ok) Die(written.error);
        bytes = html.size();
        records = static_cast<std::size_t>(figures.value.chips.total());
    });
    if (records != static_cast<std::size_t>(kRecords)) Die("the shift lost records");
    state.counters["html_kib"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_ReportCommandWork)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string CliPath() {
    if (const char* cli = std::getenv("KORVEL_CLI")) return cli;
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "korvel-qmt-cli")
        .string();
}

// Runs the command line to its end, its output to /dev/null; its peak
// resident memory in KiB.
long RunCli(const std::vector<std::string>& args) {
    const std::string cli = CliPath();
    std::vector<char*> argv{const_cast<char*>(cli.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) Die("fork failed");
    if (pid == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
        execv(cli.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Die(cli + " " + args.front() + " failed (status " + std::to_string(status) + ")");
    return usage.ru_maxrss;
}

std::string IsoUtc(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm t{};
    gmtime_r(&seconds, &t);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
    return text;
}

void TimeCli(benchmark::State& state, const std::vector<std::string>& args) {
    long peakKib = 0;
    TimeCalls(state, [&] { peakKib = std::max(peakKib, RunCli(args)); });
    state.counters["peak_rss_mib"] = static_cast<double>(peakKib) / 1024.0;
}

// The whole command, as a line runs it at the end of a shift.
void BM_ReportCli(benchmark::State& state) {
    const int adapter = static_cast<int>(state.range(0));
    state.SetLabel(adapter == 0 ? "sqlite" : "postgres");
    const std::string url = place().Url(adapter);
    const std::string path = (place().folder / "report-cli.html").string();
    TimeCli(state, {"report", "--html", path, "--db", url, "--station", "line-1", "--since",
                    IsoUtc(kShiftStartMs), "--until", IsoUtc(kShiftStartMs + kShiftMs)});
    state.counters["html_kib"] = static_cast<double>(std::filesystem::file_size(path)) / 1024.0;
}
BENCHMARK(BM_ReportCli)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every record of the shift listed, as they are read.
void BM_RecordsListCli(benchmark::State& state) {
    const int adapter = static_cast<int>(state.range(0));
    state.SetLabel(adapter == 0 ? "sqlite" : "postgres");
    TimeCli(state,
            {"records", "list", "--db", place().Url(adapter), "--since", IsoUtc(kShiftStartMs)});
}
BENCHMARK(BM_RecordsListCli)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The HTML alone, from figures already counted.
void BM_ShiftReportHtml(benchmark::State& state) {
    auto opened = store::OpenProductionStore(place().Url(0));
    if (!opened) Die(opened.error());
    const production::ShiftReportRequest request = Request();
    const auto figures = production::SummariseShift(
        *opened.value, production::ReportFilter(request), request.displayOffsetMinutes);
    if (!figures) Die(figures.error());
    TimeCalls(state, [&] {
        benchmark::DoNotOptimize(production::ShiftReportHtml(figures.value, request));
    });
}
BENCHMARK(BM_ShiftReportHtml)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
