/*
 * Runs jobs on the production store one at a time on a detached thread, so that posting work does
 * not wait for the database. The queue, the flags and the time of the head's first try live in
 * Shared under one mutex, and one condition variable announces changes. A job stays at the head
 * until it reports done, while Await and Drain wait for that with a time limit. TakeLeft and the
 * destructor set stopping and clear the queue, and the thread leaves once its current job returns.
 */
#include "operations/ledger/ledger_worker.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace korvel::operations {

namespace {
using Clock = std::chrono::steady_clock;
// Between two tries of work the database did not take.
constexpr std::chrono::milliseconds kRetryPause{500};
// How often a wait looks at the stop signal.
constexpr std::chrono::milliseconds kStopLook{20};
} // namespace

struct LedgerWorker::Shared {
    std::unique_ptr<store::ProductionStore> store;
    std::mutex mutex;
    std::condition_variable changed;
    struct Work {
        Job job;
        std::optional<LedgerEntry> entry;
    };
    std::deque<Work> queue;
    bool stopping = false;
    bool busy = false;                      // a job taken off the queue runs
    std::optional<Clock::time_point> since; // the head of the queue was first tried
};

LedgerWorker::LedgerWorker(std::unique_ptr<store::ProductionStore> store,
                           std::function<bool()> stopped)
    : shared_(std::make_shared<Shared>()), url_(store->url()), stopped_(std::move(stopped)) {
    shared_->store = std::move(store);
    // The thread holds its own share of Shared, and with it the store, so both stay alive for a
    // call that outlasts the worker.
    std::thread(Work, shared_).detach();
}

LedgerWorker::~LedgerWorker() {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->queue.clear();
    shared_->changed.notify_all();
}

void LedgerWorker::Post(Job job, std::optional<LedgerEntry> spooled) {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back({std::move(job), std::move(spooled)});
    shared_->changed.notify_all();
}

void LedgerWorker::Post(LedgerEntry entry) {
    Job job = [entry](store::ProductionStore& db) {
        // Work the database did not take for want of an answer is tried
        // again; any other failure is final (a number already settled, say).
        return ApplyLedgerEntry(db, entry).code != store::StoreErrc::unavailable;
    };
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back({std::move(job), std::move(entry)});
    shared_->changed.notify_all();
}

bool LedgerWorker::Await(Job job, std::chrono::milliseconds wait) {
    // On the heap because the job may still run after the wait has timed out and this frame is
    // gone.
    auto done = std::make_shared<bool>(false);
    // A strong pointer here would let Shared own itself through its queue.
    Post([job = std::move(job), done,
          shared = std::weak_ptr<Shared>(shared_)](store::ProductionStore& db) {
        job(db);
        if (auto s = shared.lock()) {
            std::lock_guard lock(s->mutex);
            *done = true;
            s->changed.notify_all();
        }
        return true;
    });
    const Clock::time_point deadline = Clock::now() + wait;
    std::unique_lock lock(shared_->mutex);
    // The stop function has to be asked, so the wait is cut into slices of 20 ms. It is called
    // with the mutex held and must not call back into this worker.
    while (!*done && !Stopped() && Clock::now() < deadline)
        shared_->changed.wait_until(lock, std::min(deadline, Clock::now() + kStopLook),
                                    [&] { return *done; });
    return *done;
}

bool LedgerWorker::Drain(std::chrono::milliseconds wait, std::chrono::milliseconds stuck) {
    const Clock::time_point deadline = Clock::now() + wait;
    std::unique_lock lock(shared_->mutex);
    for (;;) {
        if (shared_->queue.empty() && !shared_->busy) return true;
        const Clock::time_point now = Clock::now();
        // `since` survives retries, so this measures from the head's first try: with `stuck` at
        // 2000 ms, tries that fail at once end the drain after about four pauses of 500 ms.
        if (now >= deadline || Stopped() || (shared_->since && now - *shared_->since >= stuck))
            return false;
        shared_->changed.wait_until(lock, std::min(deadline, now + kStopLook));
    }
}

std::vector<LedgerEntry> LedgerWorker::TakeLeft() {
    std::vector<LedgerEntry> left;
    std::lock_guard lock(shared_->mutex);
    // Jobs posted without an entry are dropped here. The head stays queued while it runs, which is
    // why its entry is returned too.
    for (Shared::Work& work : shared_->queue)
        if (work.entry) left.push_back(std::move(*work.entry));
    shared_->queue.clear();
    shared_->stopping = true;
    shared_->changed.notify_all();
    return left;
}

std::chrono::milliseconds LedgerWorker::waiting() const {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->since) return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *shared_->since);
}

store::Status LedgerWorker::late() const {
    // waiting() takes the mutex itself, so the caller must not hold it. The floor of 1000 ms keeps
    // the text from saying 0 s; 2700 ms reads as 2 s.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::max(waiting(), std::chrono::milliseconds(1000)));
    return store::Status::Fail(store::StoreErrc::unavailable,
                               "the production database " + url_ + " has not answered for " +
                                   std::to_string(seconds.count()) + " s");
}

void LedgerWorker::Work(std::shared_ptr<Shared> shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
        if (shared->stopping) return;
        // Copied, not moved, because the job must stay at the head for a retry.
        Job job = shared->queue.front().job;
        shared->busy = true;
        if (!shared->since) shared->since = Clock::now();
        lock.unlock();
        const bool done = job(*shared->store);
        lock.lock();
        shared->busy = false;
        // Tested before the pop: whoever set stopping also cleared the queue, and pop_front on an
        // empty deque is undefined.
        if (shared->stopping) return;
        if (done) {
            shared->queue.pop_front();
            shared->since.reset();
            shared->changed.notify_all();
            continue;
        }
        // New posts notify as well, but the predicate ignores them, so they do not cut the pause
        // short.
        shared->changed.wait_for(lock, kRetryPause, [&] { return shared->stopping; });
    }
}

} // namespace korvel::operations
