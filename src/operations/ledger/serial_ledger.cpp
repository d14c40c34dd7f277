/*
 * Hands out serial numbers to chips from a small lease in memory, while the database work runs on
 * a worker's thread. NumberFor takes the next number, stores it in the engine and queues its
 * assignment; Settle later queues the verdict, and Refill tops the lease up in the background.
 * Callers and queued jobs share the lease, so its mutex guards it and the jobs hold it by
 * shared_ptr. Calls that need an answer go through worker_.Call with a bounded wait. BeginFinish
 * queues the return of the untaken numbers, and Finish waits for the queue and spools what is
 * left.
 */
#include "operations/ledger/serial_ledger.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "images/sha256.h"
#include "operations/commands/job.h"
#include "operations/ledger/ledger_spool.h"
#include "operations/ledger/series_overlap.h"

namespace korvel::operations {

namespace {

// Work the database did not take for want of an answer is tried again;
// any other failure is final (a number already settled, say).
bool Done(const store::Status& status) {
    return status.code != store::StoreErrc::unavailable;
}

} // namespace

store::Result<std::vector<std::uint32_t>> ReserveLease(store::ProductionStore& db,
                                                       const store::ReserveRequest& request,
                                                       std::string& refusal) {
    auto block = db.ReserveBlock(request, kLeaseSize);
    if (block || block.status.code != store::StoreErrc::exhausted) return block;
    // Near the series' end: what is left, and the series is dry after it.
    const store::Result<store::SeriesInfo> info = db.Series(request.series);
    if (!info) return info.status;
    // Numbers given back count, as the reservation takes them first.
    const std::int64_t atEnd =
        info.value.next > store::kLastSerialNumber
            ? 0
            : (store::kLastSerialNumber - info.value.next) / info.value.increment + 1;
    // With 4 between next and the last number and an increment of 2, atEnd is 4 / 2 + 1 = 3, as
    // next itself counts; two returned numbers make it 5. The cap comes before the narrowing to 32
    // bits.
    const std::int64_t left = std::min<std::int64_t>(atEnd + info.value.returned, kLeaseSize);
    if (left > 0) block = db.ReserveBlock(request, static_cast<std::uint32_t>(left));
    // With nothing left no second request was made, so this is still the first, exhausted answer.
    if (!block) return block;
    refusal = store::SeriesExhaustedText(request.series, store::kLastSerialNumber + 1, 1);
    return block;
}

// The members are built in the order of their declaration: url_ is read before the store moves
// into worker_, and subscription_ comes last, when the lease and the worker that the observer uses
// are there.
SerialLedger::SerialLedger(Engine& engine, std::unique_ptr<store::ProductionStore> store,
                           SerialLedgerPlace place, std::deque<std::uint32_t> lease,
                           std::string refusal, LedgerOutage outage,
                           std::optional<std::uint32_t> seriesNext)
    : engine_(engine), url_(store->url()), spoolPath_(std::move(outage.spoolPath)),
      place_(std::move(place)), worker_(std::move(store), std::move(outage.stopped)),
      subscription_(engine.Observe(*this)) {
    lease_->numbers = std::move(lease);
    lease_->refusal = std::move(refusal);
    lease_->seriesNext = seriesNext;
}

SerialLedger::~SerialLedger() = default;

// Names the run but no channel, since a lease is taken before it is known which chip gets which
// number; RequestFor does the reverse.
store::ReserveRequest SerialLedger::LeaseRequest() const {
    store::ReserveRequest request;
    request.series = place_.series;
    request.runId = place_.runId;
    if (!place_.station.empty()) request.station = place_.station;
    return request;
}

store::ReserveRequest SerialLedger::RequestFor(int c, const Job& job) const {
    const ConstChannelState ch = std::as_const(engine_).channel(c);
    store::ReserveRequest request;
    request.series = place_.series;
    if (!place_.station.empty()) request.station = place_.station;
    request.channel = c + 1;
    if (!ch.link.portName.empty()) request.port = ch.link.portName;
    if (!ch.operation.unit.empty()) request.unitIdentity = ch.operation.unit;
    request.jobHash = images::HexDigest(job.hash);
    return request;
}

void SerialLedger::Refill() {
    {
        std::lock_guard lock(lease_->mutex);
        // One refill at a time: the flag stays set until the queued job has a final answer. A
        // refusal stops refills too, until Reopen clears it.
        if (lease_->refilling || !lease_->refusal.empty() || finished_) return;
        lease_->refilling = true;
    }
    worker_.Post([lease = lease_, request = LeaseRequest()](store::ProductionStore& db) {
        std::string dry;
        const auto block = ReserveLease(db, request, dry);
        // The job is tried again after false, so refilling stays set and no second refill is
        // queued meanwhile.
        if (!Done(block.status)) return false;
        std::lock_guard lock(lease->mutex);
        lease->refilling = false;
        // A final failure becomes the refusal; after a good block it is empty unless that block
        // left the series dry.
        lease->refusal = block ? dry : block.error();
        if (!block) return true;
        lease->numbers.insert(lease->numbers.end(), block.value.begin(), block.value.end());
        return true;
    });
}

store::Result<std::uint32_t> SerialLedger::NumberFor(int c, const Job& job) {
    const ConstChannelState ch = std::as_const(engine_).channel(c);
    if (ch.operation.serialNumber) return *ch.operation.serialNumber;
    std::optional<std::uint32_t> number;
    std::size_t left = 0;
    std::string refusal;
    {
        std::lock_guard lock(lease_->mutex);
        if (!lease_->numbers.empty()) {
            number = lease_->numbers.front();
            lease_->numbers.pop_front();
            left = lease_->numbers.size();
        }
        refusal = lease_->refusal;
    }
    // The lock is released by now, as Refill takes the same mutex. From a lease of 16 the ninth
    // number taken leaves 7, under the half of 8, and a full refill then makes it 23.
    if (left < kLeaseSize / 2) Refill();
    if (!number) {
        if (!refusal.empty()) return store::Status::Fail(store::StoreErrc::exhausted, refusal);
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(worker_.waiting()).count();
        return store::Status::Fail(store::StoreErrc::unavailable,
                                   "no serial number: the production database " + url_ +
                                       " has not answered for " + std::to_string(seconds) + " s");
    }
    // The engine holds the number from here on, so a second call for this channel returns it at
    // the top and takes no other from the lease.
    engine_.SetSerialNumber(c, *number);
    const store::ReserveRequest holder = RequestFor(c, job);
    worker_.Post(AssignEntry(holder.series, *number, holder));
    return *number;
}

store::Result<std::uint32_t> SerialLedger::ReserveForParts(int c, const Job& job,
                                                           std::uint32_t count) {
    const store::ReserveRequest request = RequestFor(c, job);
    return worker_.Call<std::uint32_t>(
        [request, count,
         lease = lease_](store::ProductionStore& db) -> store::Result<std::uint32_t> {
            // The unit's block starts at the series' next number: a lease in
            // hand goes back first (a unit numbering its parts needs no
            // lease), and is taken again by the next chip on line.
            std::vector<std::uint32_t> untaken;
            {
                // Taken out under the lock but returned outside it, so that a chip in NumberFor is
                // not held up by the database call.
                std::lock_guard lock(lease->mutex);
                untaken.assign(lease->numbers.begin(), lease->numbers.end());
                lease->numbers.clear();
            }
            if (!untaken.empty()) {
                const auto back = db.ReturnNumbers(request.series, untaken);
                if (!back) {
                    std::lock_guard lock(lease->mutex);
                    // The series did not take the numbers back, so they return to the front in
                    // their old order for the chips on line.
                    lease->numbers.insert(lease->numbers.begin(), untaken.begin(), untaken.end());
                    return back.status;
                }
            }
            const auto block = db.ReserveBlock(request, count);
            if (!block) return block.status;
            if (block.value.empty())
                return store::Status::Fail(store::StoreErrc::failed, "no number");
            // The lease was emptied above, so NextNumber falls back on seriesNext, which has to
            // follow the series past this block. The block is reserved already, so a failed read
            // does not fail the call.
            if (const auto info = db.Series(request.series)) {
                std::lock_guard lock(lease->mutex);
                lease->seriesNext =
                    info.value.exhausted()
                        ? std::nullopt
                        : std::optional(static_cast<std::uint32_t>(info.value.nextGiven()));
            }
            return block.value.front();
        },
        kLedgerAnswerWait);
}

// The engine decides whether there is a verdict to write; on false nothing is queued. The number
// is then read without a check, so true must mean that the channel holds one.
void SerialLedger::Settle(int c, store::SerialState state) {
    if (!engine_.MarkSerialSettled(c)) return;
    const std::uint32_t number = *std::as_const(engine_).channel(c).operation.serialNumber;
    worker_.Post(SettleEntry(place_.series, number, state));
}

void SerialLedger::SettleGood(int c) {
    Settle(c, store::SerialState::good);
}

void SerialLedger::operationFinished(int c, bool failed) {
    // The chip's one verdict, the same that decides its line and record:
    // a good end of any command that numbered it (the automatic sequence
    // settled it already), or failed for any other end (failure, stop,
    // time-out, lost unit); a failed chip's number is never given again.
    Settle(c, failed ? store::SerialState::failed : store::SerialState::good);
}

// Only looks: the number stays in the lease until NumberFor takes it. Empty when the lease is
// empty and seriesNext is unset, as after a block that exhausted the series.
std::optional<std::uint32_t> SerialLedger::NextNumber() const {
    std::lock_guard lock(lease_->mutex);
    if (!lease_->numbers.empty()) return lease_->numbers.front();
    return lease_->seriesNext;
}

std::string SerialLedger::OverlapRefusal(const Job& job) {
    const std::optional<std::uint32_t> next = NextNumber();
    if (!next) return {};
    const store::Result<std::string> refusal = worker_.Call<std::string>(
        [series = place_.series, next = *next, hash = images::HexDigest(job.hash)](
            store::ProductionStore& db) -> store::Result<std::string> {
            return SeriesOverlapRefusal(db, series, next, hash);
        },
        kLedgerAnswerWait);
    return refusal ? refusal.value : std::string();
}

store::Result<store::SeriesInfo> SerialLedger::Series(std::chrono::milliseconds wait) {
    return worker_.Call<store::SeriesInfo>(
        [series = place_.series](store::ProductionStore& db) { return db.Series(series); }, wait);
}

// The order matters: the old lease goes back, then open changes the series, and only then is a new
// lease reserved, so that its numbers come from the series as changed.
store::Result<store::SeriesInfo> SerialLedger::Reopen(
    const std::function<store::Result<store::SeriesInfo>(store::ProductionStore&)>& open) {
    return worker_.Call<store::SeriesInfo>(
        [open, lease = lease_,
         request = LeaseRequest()](store::ProductionStore& db) -> store::Result<store::SeriesInfo> {
            std::vector<std::uint32_t> untaken;
            {
                std::lock_guard lock(lease->mutex);
                untaken.assign(lease->numbers.begin(), lease->numbers.end());
                lease->numbers.clear();
                // An old refusal would keep Refill from asking again once the series has changed.
                lease->refusal.clear();
            }
            if (!untaken.empty()) {
                const auto back = db.ReturnNumbers(request.series, untaken);
                if (!back) {
                    std::lock_guard lock(lease->mutex);
                    lease->numbers.assign(untaken.begin(), untaken.end());
                    return back.status;
                }
            }
            store::Result<store::SeriesInfo> info = open(db);
            if (!info) return info;
            std::string dry;
            const auto block = ReserveLease(db, request, dry);
            std::lock_guard lock(lease->mutex);
            lease->seriesNext = static_cast<std::uint32_t>(info.value.nextGiven());
            // A lease that fails here does not fail the reopen: the reason is kept for NumberFor
            // to report, and seriesNext answers NextNumber.
            lease->refusal = block ? dry : block.error();
            if (block) lease->numbers.assign(block.value.begin(), block.value.end());
            return info;
        },
        kLedgerAnswerWait);
}

std::string SerialLedger::Finish(std::chrono::milliseconds wait) {
    BeginFinish();
    if (worker_.Drain(wait, store::kStuckCallWait)) return {};
    std::vector<LedgerEntry> left = worker_.TakeLeft();
    if (left.empty()) return {};
    // The end entry was queued without numbers and gets the lease as it stands now. If the end job
    // has returned the numbers and only EndRun is still open, the lease is empty, so the spool
    // does not return them a second time.
    for (LedgerEntry& entry : left)
        if (entry.kind == LedgerEntry::Kind::end) {
            std::lock_guard lock(lease_->mutex);
            entry.numbers.assign(lease_->numbers.begin(), lease_->numbers.end());
        }
    const std::string count =
        std::to_string(left.size()) + (left.size() == 1 ? " ledger entry" : " ledger entries");
    const std::string why = "the production database " + url_ + " did not answer";
    if (spoolPath_.empty()) return "Serial numbers: " + count + " not written (" + why + ")";
    LedgerSpool spool(spoolPath_);
    if (!spool.Append(left))
        return "Serial numbers: cannot write the ledger spool " + spool.error() + ": " + count +
               " not kept (" + why + ")";
    return "Serial numbers: " + count + " wait in " + spool.path() + " (" + why +
           "); the next run on that database settles them";
}

void SerialLedger::BeginFinish() {
    // Finish calls this too, so the flag keeps the end from being queued twice; it also stops
    // further refills.
    if (finished_) return;
    finished_ = true;
    // The lease as it is when the end runs (a refill may come before it);
    // in the spool, as it is when the run ends.
    worker_.Post(
        [lease = lease_, series = place_.series, runId = place_.runId](store::ProductionStore& db) {
            std::vector<std::uint32_t> untaken;
            {
                std::lock_guard lock(lease->mutex);
                // Copied, not moved out: while the database does not answer, the lease must still
                // hold the numbers for the next try or for the spool.
                untaken.assign(lease->numbers.begin(), lease->numbers.end());
            }
            if (!untaken.empty() && !Done(db.ReturnNumbers(series, untaken).status)) return false;
            {
                std::lock_guard lock(lease->mutex);
                // Cleared before EndRun, so that a retry for the run's end alone does not return
                // the same numbers again.
                lease->numbers.clear();
            }
            return !runId || Done(db.EndRun(*runId));
        },
        EndEntry(place_.series, place_.runId, {}));
}

} // namespace korvel::operations
