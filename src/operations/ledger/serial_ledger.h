#pragma once
// The serial-number ledger behind a session. The station works from a lease:
// a few numbers of the series reserved ahead for this station and run, on
// disk before any of them can reach a unit, and refilled in the background.
// A chip programmed on line takes the lease's next number at once (the units
// never wait for the database); the ledger learns which channel took it and
// the chip's verdict from the ledger's own thread, tried again while the
// database does not answer. A number is never given twice: at a clean end the
// untaken numbers go back to the series (or stay as recorded gaps), after a
// crash the next start abandons them. The end of a run never waits on a
// database that does not answer: what it did not take goes to the ledger
// spool, which the next run on that database applies before it takes its
// lease. When the lease runs dry because the
// database is gone, the chip that needs a number fails with a line that says
// so; the others go on.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "operations/engine/engine.h"
#include "operations/engine/engine_events.h"
#include "operations/ledger/ledger_worker.h"
#include "store/production_store.h"

namespace korvel::operations {

struct Job;

// Where this run's numbers come from and who takes them.
struct SerialLedgerPlace {
    std::string series = "default";
    std::optional<std::int64_t> runId;
    std::string station;
};

// What the ledger does when the database does not answer: where the end of
// the run keeps the entries the database did not take, and what ends every
// wait at once (a stop signal came).
struct LedgerOutage {
    std::string spoolPath; // empty: nothing is kept
    std::function<bool()> stopped;
};

// How many numbers the station holds ahead: refilled when fewer than half
// are left (2 × the channels).
inline constexpr std::uint32_t kLeaseSize = 16;
// How long a command's start waits for the ledger's answer.
inline constexpr std::chrono::milliseconds kLedgerAnswerWait{8000};

// Reserves a lease for `request`: kLeaseSize numbers, or near the series'
// end all that is left, `refusal` then saying that the series is dry.
store::Result<std::vector<std::uint32_t>> ReserveLease(store::ProductionStore& db,
                                                       const store::ReserveRequest& request,
                                                       std::string& refusal);

class SerialLedger : private EngineObserver {
public:
    // `lease`: the numbers reserved for this station at the opening;
    // `refusal`: why the series can give no more after them (it is dry);
    // `seriesNext`: the series' next number as read at the opening.
    SerialLedger(Engine& engine, std::unique_ptr<store::ProductionStore> store,
                 SerialLedgerPlace place, std::deque<std::uint32_t> lease = {},
                 std::string refusal = {}, LedgerOutage outage = {},
                 std::optional<std::uint32_t> seriesNext = {});
    ~SerialLedger() override;
    SerialLedger(const SerialLedger&) = delete; // the engine holds on to it
    SerialLedger& operator=(const SerialLedger&) = delete;

    const SerialLedgerPlace& place() const { return place_; }
    const std::string& url() const { return url_; }

    // Channel c's number: the one it holds, or the lease's next one. Never
    // waits for the database; fails when the lease is empty.
    store::Result<std::uint32_t> NumberFor(int c, const Job& job);
    // The first of `count` numbers reserved for the parts a unit programs
    // off line (its part limit), from the series' next number: the lease in
    // hand goes back first. They belong to no run: a run's end leaves them
    // reserved, as the unit may still be numbering parts with them. Waits
    // for the database (a download's start), at most kLedgerAnswerWait.
    store::Result<std::uint32_t> ReserveForParts(int c, const Job& job, std::uint32_t count);
    // The chip's good verdict, written in the background.
    void SettleGood(int c);

    // The number this station gives next: the lease's first, else the
    // series' next as last seen.
    std::optional<std::uint32_t> NextNumber() const;
    // Why this series may not number `job` from its next number (another
    // series gave the job those numbers already), or empty. Waits at most
    // kLedgerAnswerWait; a database that does not answer refuses nothing.
    std::string OverlapRefusal(const Job& job);
    // The series as the database has it now (waits at most `wait`).
    store::Result<store::SeriesInfo> Series(std::chrono::milliseconds wait = kLedgerAnswerWait);
    // Gives the untaken lease back, makes the series ready with `open` and
    // leases anew: before a command whose start the operator changed. Waits
    // at most kLedgerAnswerWait.
    store::Result<store::SeriesInfo>
    Reopen(const std::function<store::Result<store::SeriesInfo>(store::ProductionStore&)>& open);
    // A clean end: the untaken lease goes back, the run ends; waits at most
    // `wait` for the database to take what is still queued, less when a
    // call has waited store::kStuckCallWait for its answer. What it did not take
    // goes to the ledger spool: the line that says so, empty when nothing
    // waits.
    std::string Finish(std::chrono::milliseconds wait);
    // Queues that end without waiting, so that it overlaps other work at the
    // end of a run (Finish then only waits). No number is given after it.
    void BeginFinish();

private:
    void operationFinished(int channel, bool failed) override;
    void Settle(int c, store::SerialState state);
    void Refill();
    store::ReserveRequest LeaseRequest() const;
    // A reservation for channel c's unit and the job, from this run's place
    // (its series and station; the run is the caller's to name).
    store::ReserveRequest RequestFor(int c, const Job& job) const;

    Engine& engine_;
    std::string url_;
    std::string spoolPath_;
    SerialLedgerPlace place_;
    LedgerWorker worker_;
    // Shared with the worker thread.
    struct Lease {
        std::mutex mutex;
        std::deque<std::uint32_t> numbers;
        bool refilling = false;
        std::string refusal; // the series cannot give more (exhausted)
        std::optional<std::uint32_t> seriesNext;
    };
    std::shared_ptr<Lease> lease_ = std::make_shared<Lease>();
    bool finished_ = false;
    Engine::Subscription subscription_;
};

} // namespace korvel::operations
