#pragma once
// The ledger's own thread: every call to the production store the ledger
// makes runs here, in the order it was asked, so that the event loop that
// drives the units never waits for the database. Work that must happen
// (a number taken, a verdict) is tried again while the database does not
// answer; a caller that needs an answer waits for it only as long as it
// says. A store call that hangs past the end is left to finish on its own:
// the thread is then let go rather than waited for, and the ledger entries
// still queued are handed back for the ledger spool.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "operations/ledger/ledger_entry.h"
#include "store/production_store.h"

namespace korvel::operations {

class LedgerWorker {
public:
    // `stopped`: asked while a caller waits; true (a stop signal came) ends
    // every wait at once.
    explicit LedgerWorker(std::unique_ptr<store::ProductionStore> store,
                          std::function<bool()> stopped = {});
    ~LedgerWorker(); // stops at once; what is queued and not done is dropped
    LedgerWorker(const LedgerWorker&) = delete;
    LedgerWorker& operator=(const LedgerWorker&) = delete;

    // A piece of work: true when done, false to be tried again (the
    // database did not answer). Runs on the worker thread.
    using Job = std::function<bool(store::ProductionStore& store)>;
    // `spooled`: what goes to the spool in its place when the worker is let
    // go before it is done.
    void Post(Job job, std::optional<LedgerEntry> spooled = std::nullopt);
    // A ledger entry, applied in its turn; kept for the spool when the
    // worker is let go before it is done (see TakeLeft).
    void Post(LedgerEntry entry);

    // Runs `call` after what is queued and waits at most `wait` for it; the
    // status `unavailable` when it did not end in time (it may still run).
    template <typename T>
    store::Result<T> Call(std::function<store::Result<T>(store::ProductionStore&)> call,
                          std::chrono::milliseconds wait) {
        auto result = std::make_shared<store::Result<T>>();
        const bool done = Await(
            [call = std::move(call), result](store::ProductionStore& db) {
                *result = call(db);
                return true;
            },
            wait);
        if (!done) return late();
        return *result;
    }

    // Waits at most `wait` for the queue to be empty; gives up earlier when
    // the work at its head has waited `stuck` for the database (it does not
    // answer) or a stop signal came.
    bool Drain(std::chrono::milliseconds wait, std::chrono::milliseconds stuck);

    // Lets the thread go (what it runs now may still end on its own) and
    // returns the entries not done yet, in order, that at the head
    // included: the database may or may not have taken it.
    std::vector<LedgerEntry> TakeLeft();

    // How long the work at the head of the queue has waited for the
    // database (0 when none waits).
    std::chrono::milliseconds waiting() const;

private:
    bool Await(Job job, std::chrono::milliseconds wait);
    bool Stopped() const { return stopped_ && stopped_(); }
    store::Status late() const;

    struct Shared;
    static void Work(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
    std::string url_;
    std::function<bool()> stopped_;
};

} // namespace korvel::operations
