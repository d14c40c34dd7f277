// The production store's costs, on SQLite (a file in a temporary folder)
// and on a local PostgreSQL server this program starts: a durable
// reservation and its verdict, appending records, handing a record over to
// the record writer (the batch's share of a record), and finding a chip by
// its UID among 1,000,000 records. Each benchmark reports the median of its
// calls ("median_ms") beside Google Benchmark's mean. A durable commit costs
// at least one fsync of the disk under TMPDIR; TMPDIR=/dev/shm shows the
// store's own cost without it.
//
//   korvel-store-bench [--benchmark_filter=REGEX]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "production/record_writer.h"
#include "store/database_url.h"
#include "store/production_store.h"
#include "store/sql_connection.h"
#include "support/postgres_server.h"

namespace {

using namespace korvel::store;
using Clock = std::chrono::steady_clock;

struct Places {
    std::filesystem::path folder;
    std::unique_ptr<korvel::testing::PostgresServer> server;
    int databases = 0;

    Places() {
        std::random_device rd;
        folder =
            std::filesystem::temp_directory_path() / ("korvel-store-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(folder);
    }
    ~Places() {
        server.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // A fresh, empty database of the adapter: 0 SQLite, 1 PostgreSQL.
    std::string NewUrl(int adapter) {
        const std::string name = "bench_" + std::to_string(++databases);
        if (adapter == 0) return "sqlite:" + (folder / (name + ".sqlite")).string();
        if (!server) {
            server = std::make_unique<korvel::testing::PostgresServer>();
            if (!server->Start()) {
                std::fprintf(stderr, "PostgreSQL: %s\n", server->error().c_str());
                std::exit(1);
            }
        }
        return server->NewDatabase(name);
    }
};

Places& places() {
    static Places p;
    return p;
}

std::unique_ptr<ProductionStore> OpenOrDie(const std::string& url) {
    auto store = OpenProductionStore(url);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().c_str());
        std::exit(1);
    }
    return std::move(store.value);
}

// Times each call of `body` and reports their median.
template <typename Body> void TimeCalls(benchmark::State& state, Body body) {
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        body();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
}

void Check(const Status& s) {
    if (!s) {
        std::fprintf(stderr, "%s\n", s.error.c_str());
        std::exit(1);
    }
}

const char* AdapterName(int adapter) {
    return adapter == 0 ? "sqlite" : "postgres";
}

// One chip's number: reserved durably, then settled good.
void BM_ReserveAndSettle(benchmark::State& state) {
    state.SetLabel(AdapterName(static_cast<int>(state.range(0))));
    auto store = OpenOrDie(places().NewUrl(static_cast<int>(state.range(0))));
    Check(store->OpenSeries("default", 1, 1).status);
    ReserveRequest request;
    request.station = "bench";
    request.channel = 1;
    TimeCalls(state, [&] {
        Result<std::uint32_t> n = store->Reserve(request);
        Check(n.status);
        Check(store->Settle("default", n.value, SerialState::good));
    });
}
BENCHMARK(BM_ReserveAndSettle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(500);

// The reservation alone: what must reach the disk before a chip is sent.
void BM_Reserve(benchmark::State& state) {
    state.SetLabel(AdapterName(static_cast<int>(state.range(0))));
    auto store = OpenOrDie(places().NewUrl(static_cast<int>(state.range(0))));
    Check(store->OpenSeries("default", 1, 1).status);
    TimeCalls(state, [&] { Check(store->Reserve({}).status); });
}
BENCHMARK(BM_Reserve)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(500);

ChipRecord SampleRecord(std::int64_t i) {
    ChipRecord r;
    r.timeUtcMs = 1'770'000'000'000 + i * 1000;
    r.station = "bench";
    r.operation = "auto";
    r.channel = static_cast<int>(i % 8) + 1;
    r.unitSerial = "0000" + std::to_string(i % 8 + 1);
    r.chipModel = "CPT32F030C8";
    char uid[32];
    std::snprintf(uid, sizeof uid, "%024llX", static_cast<unsigned long long>(i) * 2654435761ULL);
    r.chipUid = uid;
    r.jobHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    r.flashCrc = 0x1234;
    r.serialNumber = static_cast<std::uint32_t>(i);
    r.good = true;
    r.resultCode = 0;
    r.durationMs = 5120;
    return r;
}

// Appending records: one per transaction (range 1) or a batch of eight, one
// chip of each channel (range 8); time per call.
void BM_AppendRecords(benchmark::State& state) {
    const int adapter = static_cast<int>(state.range(0));
    const int batch = static_cast<int>(state.range(1));
    state.SetLabel(AdapterName(adapter));
    auto store = OpenOrDie(places().NewUrl(adapter));
    std::int64_t i = 0;
    TimeCalls(state, [&] {
        std::vector<ChipRecord> records;
        for (int k = 0; k < batch; ++k)
            records.push_back(SampleRecord(i++));
        Check(store->AppendRecords(records));
    });
}
BENCHMARK(BM_AppendRecords)
    ->Args({0, 1})
    ->Args({0, 8})
    ->Args({1, 1})
    ->Args({1, 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(500);

// What a chip's record costs the batch: the hand-over to the record writer,
// whose worker writes to the store meanwhile (eight chips, then the next
// batch, as eight units finish together).
void BM_RecordHandOver(benchmark::State& state) {
    const int adapter = static_cast<int>(state.range(0));
    state.SetLabel(AdapterName(adapter));
    const std::string url = places().NewUrl(adapter);
    OpenOrDie(url); // the schema
    korvel::production::RecordWriterOptions options;
    options.openStore = [url] { return OpenProductionStore(url); };
    options.spoolPath =
        (places().folder / ("handover-" + std::to_string(adapter) + ".spool")).string();
    korvel::production::RecordWriter writer(std::move(options));
    std::int64_t i = 0;
    TimeCalls(state, [&] { writer.Hand(SampleRecord(i++)); });
    // After the timed calls: the worker's writes were going on meanwhile.
    writer.Drain();
    state.counters["stored"] = static_cast<double>(writer.counts().stored);
}
BENCHMARK(BM_RecordHandOver)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(4000);

// Fills the store with `count` records like SampleRecord's, in the database
// itself (a million round trips would only measure the fill).
void Fill(const std::string& url, std::int64_t count) {
    auto c = OpenSqlConnection(*ParseDatabaseUrl(url), url, 10000);
    Check(c.status);
    SqlConnection& db = *c.value;
    const bool sqlite = db.dialect() == SqlDialect::sqlite;
    const std::string uid =
        sqlite ? "printf('%024X', k * 2654435761)" : "lpad(upper(to_hex(k * 2654435761)), 24, '0')";
    const std::string series =
        sqlite ? "WITH RECURSIVE s(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM s WHERE k + 1 < $1) "
               : "WITH s(k) AS (SELECT generate_series(0, $1 - 1)) ";
    Check(db.BeginWrite());
    Check(db.Exec(series +
                      "INSERT INTO chip_records (time_utc_ms, station, operation, channel, "
                      "unit_serial, chip_model, chip_uid, job_hash, flash_crc, serial_number, "
                      "good, result_code, duration_ms) SELECT 1770000000000 + k * 1000, 'bench', "
                      "'auto', k % 8 + 1, '0000' || (k % 8 + 1), 'CPT32F030C8', " +
                      uid + ", 'e3b0c442', 4660, k, 1, 0, 5120 FROM s",
                  {count}));
    Check(db.Commit());
    if (!sqlite) Check(db.ExecScript("ANALYZE chip_records"));
}

void BM_FindUidInAMillion(benchmark::State& state) {
    const int adapter = static_cast<int>(state.range(0));
    state.SetLabel(AdapterName(adapter));
    const std::string url = places().NewUrl(adapter);
    OpenOrDie(url); // the schema
    constexpr std::int64_t kRecords = 1'000'000;
    Fill(url, kRecords);
    auto store = OpenOrDie(url);
    std::mt19937_64 random(42);
    TimeCalls(state, [&] {
        const std::string uid = *SampleRecord(random() % kRecords).chipUid;
        Result<std::vector<ChipRecord>> found = store->FindByUid(uid);
        Check(found.status);
        if (found.value.size() != 1) {
            std::fprintf(stderr, "UID %s: %zu records\n", uid.c_str(), found.value.size());
            std::exit(1);
        }
    });
}
BENCHMARK(BM_FindUidInAMillion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1000);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
