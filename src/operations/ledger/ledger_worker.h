#pragma once
// The ledger's own thread: every call to the production store the ledger
// makes runs here, in the order it was asked, so that the event loop that
// drives the units never waits for the database. Work that must happen
// (a number taken, a verdict) is tried again while the database does not
// answer; a caller that needs an answer waits for it only as long as it
// says. A store call that hangs past the end is left to finish on its own:
// the thread is then let go rather than waited for.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "store/production_store.h"

namespace korvel::operations {

class LedgerWorker {
public:
    explicit LedgerWorker(std::unique_ptr<store::ProductionStore> store);
    ~LedgerWorker(); // stops at once; what is queued and not done is dropped
    LedgerWorker(const LedgerWorker&) = delete;
    LedgerWorker& operator=(const LedgerWorker&) = delete;

    // A piece of work: true when done, false to be tried again (the
    // database did not answer). Runs on the worker thread.
    using Job = std::function<bool(store::ProductionStore& store)>;
    void Post(Job job);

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

    // Waits at most `wait` for the queue to be empty.
    bool Drain(std::chrono::milliseconds wait);

    // How long the work at the head of the queue has waited for the
    // database (0 when none waits).
    std::chrono::milliseconds waiting() const;

private:
    bool Await(Job job, std::chrono::milliseconds wait);
    store::Status late() const;

    struct Shared;
    static void Work(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
    std::string url_;
};

} // namespace korvel::operations
