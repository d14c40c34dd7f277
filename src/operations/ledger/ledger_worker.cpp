#include "operations/ledger/ledger_worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace korvel::operations {

namespace {
using Clock = std::chrono::steady_clock;
// Between two tries of work the database did not take.
constexpr std::chrono::milliseconds kRetryPause{500};
} // namespace

struct LedgerWorker::Shared {
    std::unique_ptr<store::ProductionStore> store;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> queue;
    bool stopping = false;
    bool busy = false;                      // a job taken off the queue runs
    std::optional<Clock::time_point> since; // the head of the queue was first tried
};

LedgerWorker::LedgerWorker(std::unique_ptr<store::ProductionStore> store)
    : shared_(std::make_shared<Shared>()), url_(store->url()) {
    shared_->store = std::move(store);
    std::thread(Work, shared_).detach();
}

LedgerWorker::~LedgerWorker() {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->queue.clear();
    shared_->changed.notify_all();
}

void LedgerWorker::Post(Job job) {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(std::move(job));
    shared_->changed.notify_all();
}

bool LedgerWorker::Await(Job job, std::chrono::milliseconds wait) {
    auto done = std::make_shared<bool>(false);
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
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, wait, [&] { return *done; });
}

bool LedgerWorker::Drain(std::chrono::milliseconds wait) {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, wait,
                                     [&] { return shared_->queue.empty() && !shared_->busy; });
}

std::chrono::milliseconds LedgerWorker::waiting() const {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->since) return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *shared_->since);
}

store::Status LedgerWorker::late() const {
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
        Job job = shared->queue.front();
        shared->busy = true;
        if (!shared->since) shared->since = Clock::now();
        lock.unlock();
        const bool done = job(*shared->store);
        lock.lock();
        shared->busy = false;
        if (shared->stopping) return;
        if (done) {
            shared->queue.pop_front();
            shared->since.reset();
            shared->changed.notify_all();
            continue;
        }
        shared->changed.wait_for(lock, kRetryPause, [&] { return shared->stopping; });
    }
}

} // namespace korvel::operations
