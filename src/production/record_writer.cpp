#include "production/record_writer.h"

#include <algorithm>
#include <filesystem>

#include <cstdio>
#include <random>

namespace korvel::production {
namespace {

using Clock = std::chrono::steady_clock;
// Records per transaction when a spool is flushed.
constexpr std::size_t kFlushChunk = 500;

std::string KeyText(std::uint64_t high, std::uint64_t low) {
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(high),
                  static_cast<unsigned long long>(low));
    return text;
}

} // namespace

std::string NewRecordKey() {
    std::random_device device;
    std::mt19937_64 random((std::uint64_t{device()} << 32) ^ device());
    return KeyText(random(), random());
}

namespace {

std::string RecordCount(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " record" : " records");
}

} // namespace

struct RecordWriter::Shared {
    explicit Shared(RecordWriterOptions o)
        : options(std::move(o)), spool(options.spoolPath), rejected(spool.refusedPath()) {
        std::random_device device;
        random.seed((std::uint64_t{device()} << 32) ^ device() ^
                    static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()));
    }

    RecordWriterOptions options;
    RecordSpool spool;
    RecordSpool rejected;

    mutable std::mutex mutex;
    std::condition_variable wake;     // the worker waits on it
    std::condition_variable finished; // Drain waits on it
    std::deque<store::ChipRecord> queue;
    std::deque<store::DownloadRecord> downloadQueue;
    // Taken by the worker, not yet written anywhere.
    std::vector<store::ChipRecord> inHand;
    std::vector<store::DownloadRecord> downloadsInHand;
    bool stopping = false;
    bool done = false;
    std::mt19937_64 random;
    std::vector<std::string> notices;
    std::vector<UidRepeat> uidRepeats;
    Counts counts;

    // The worker's own, touched by it alone.
    std::unique_ptr<store::ProductionStore> store;
    Clock::time_point nextTry{};
    bool spoolPending = true; // a spool left by an earlier run is looked at first
    bool unreachable = false;
    std::string unreachableWhy; // said with the first records it sends to the spool
    bool unreachableSaid = false;
    bool labelled = false;
    std::size_t waiting = 0; // records known to be in the spool
    // When the database call the worker is in began (under `mutex`).
    std::optional<Clock::time_point> callSince;

    // Marks a database call for Drain, which does not wait on one that hangs.
    class DatabaseCall {
    public:
        explicit DatabaseCall(Shared& s) : s_(s) {
            std::lock_guard lock(s_.mutex);
            s_.callSince = Clock::now();
        }
        ~DatabaseCall() {
            std::lock_guard lock(s_.mutex);
            s_.callSince.reset();
        }
        DatabaseCall(const DatabaseCall&) = delete;
        DatabaseCall& operator=(const DatabaseCall&) = delete;

    private:
        Shared& s_;
    };

    void Notice(std::string text) {
        // One line for the panel: the database's messages may run over several.
        for (char& c : text)
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        for (std::size_t at = text.find("  "); at != std::string::npos; at = text.find("  ", at))
            text.erase(at, 1);
        {
            std::lock_guard lock(mutex);
            notices.push_back(std::move(text));
        }
        if (options.noticeReady) options.noticeReady();
    }

    void Unreachable(const std::string& why) {
        store.reset();
        nextTry = Clock::now() + std::chrono::milliseconds(options.retryMs);
        if (unreachable) return;
        unreachable = true;
        unreachableWhy = why;
        unreachableSaid = false;
        if (waiting == 0) return;
        unreachableSaid = true;
        Notice("Production database unreachable: " + RecordCount(waiting) + " wait in " +
               spool.path() + " (" + why + ")");
    }

    // Said at once when the database cannot be reached before any record
    // was made: the run goes on, and its records will wait.
    void SayUnreachableAhead() {
        if (!unreachable || unreachableSaid) return;
        unreachableSaid = true;
        Notice("Production database unreachable: the records will wait in " + spool.path() + " (" +
               unreachableWhy + ")");
    }

    bool Connected() {
        if (store) return true;
        if (Clock::now() < nextTry) return false;
        auto opened = [&] {
            const DatabaseCall call(*this);
            return options.openStore();
        }();
        if (!opened) {
            Unreachable(opened.error());
            return false;
        }
        store = std::move(opened.value);
        return true;
    }

    // Looks each good record's UID up before it is written (so that it
    // does not find itself); a database that does not answer is left to
    // the writing to say.
    void LookUpUids(std::span<const store::ChipRecord> records) {
        bool found = false;
        for (const store::ChipRecord& r : records) {
            if (!r.good || !r.chipUid || !Connected()) continue;
            store::Status status;
            std::optional<UidRepeat> repeat = EarlierGoodRecord(*store, r, &status);
            if (status.code == store::StoreErrc::unavailable) break;
            if (!repeat) continue;
            std::lock_guard lock(mutex);
            uidRepeats.push_back(std::move(*repeat));
            found = true;
        }
        if (found && options.noticeReady) options.noticeReady();
    }

    // Writes the downloads; false when the database cannot take them now.
    // One it refuses for good is put aside, as a record would be.
    bool StoreDownloads(std::span<const store::DownloadRecord> downloads) {
        if (downloads.empty()) return true;
        if (!Connected()) return false;
        store::Status s = store->AppendDownloads(downloads);
        std::size_t taken = downloads.size();
        if (s.code == store::StoreErrc::refused) {
            taken = 0;
            for (const store::DownloadRecord& d : downloads) {
                s = store->AppendDownloads({&d, 1});
                if (s.code == store::StoreErrc::refused) {
                    const std::string said =
                        "The production database refused the download of channel " +
                        std::to_string(d.channel) + " (" + s.error + "); ";
                    if (rejected.Append({&d, 1}, {}))
                        Notice(said + "it was put aside in " + rejected.path());
                    else
                        Notice(said + "it could not be put aside: " + rejected.error() +
                               "; the download: " + SpoolLine(d));
                    continue;
                }
                if (!s) break;
                ++taken;
            }
        }
        if (!s && s.code != store::StoreErrc::refused) {
            Unreachable(s.error);
            return false;
        }
        std::lock_guard lock(mutex);
        counts.stored += static_cast<std::int64_t>(taken);
        return true;
    }

    // A good chip a unit numbered off line from a block the ledger reserved
    // for it settles its number, as a chip numbered on line does (before its
    // record is written, so that a record waiting in the spool settles it
    // when it is sent). False when the database cannot take it now.
    bool SettleOfflineNumbers(std::span<const store::ChipRecord> records) {
        for (const store::ChipRecord& r : records) {
            if (!r.good || !r.downloadKey || !r.serialNumber || !r.series) continue;
            const store::Status s =
                store->Settle(*r.series, *r.serialNumber, store::SerialState::good);
            // Refused: settled already (the record is sent again), or never reserved.
            if (!s && s.code != store::StoreErrc::refused) {
                Unreachable(s.error);
                return false;
            }
        }
        return true;
    }

    // Writes the downloads, then the records (an off-line record names its
    // download); false (not all are written) when the database cannot take
    // them now: the caller keeps them all, and a download written twice is
    // kept once. Records it refuses for good are put aside; only those it
    // took count as stored (`stored`, when given).
    bool Store(std::span<const store::DownloadRecord> downloads,
               std::span<const store::ChipRecord> records, std::size_t* stored = nullptr) {
        if (!StoreDownloads(downloads)) return false;
        if (records.empty()) return true;
        if (!Connected()) return false;
        std::optional<DatabaseCall> call(std::in_place, *this);
        if (!SettleOfflineNumbers(records)) return false;
        std::size_t taken = records.size();
        store::Status s = store->AppendRecords(records);
        if (s.code == store::StoreErrc::refused) {
            // One bad record must not hold up the others: each on its own.
            taken = 0;
            for (const store::ChipRecord& r : records) {
                s = store->AppendRecords({&r, 1});
                if (s.code == store::StoreErrc::refused) {
                    {
                        std::lock_guard lock(mutex);
                        ++counts.refused;
                    }
                    const std::string said =
                        "The production database refused a record of channel " +
                        std::to_string(r.channel) + " (" + s.error + "); ";
                    if (rejected.Append({&r, 1}))
                        Notice(said + "it was put aside in " + rejected.path());
                    else
                        Notice(said + "it could not be put aside: " + rejected.error() +
                               "; the record: " + SpoolLine(r));
                    continue;
                }
                if (!s) break;
                ++taken;
            }
        }
        call.reset();
        if (!s && s.code != store::StoreErrc::refused) {
            Unreachable(s.error);
            return false;
        }
        if (stored != nullptr) *stored += taken;
        std::lock_guard lock(mutex);
        counts.stored += static_cast<std::int64_t>(taken);
        return true;
    }

    // Puts the records (and downloads) into the spool; one that cannot be
    // written where it belongs gives way to the one of the application-data
    // folder.
    bool Spool(std::span<const store::ChipRecord> records,
               std::span<const store::DownloadRecord> downloads = {}) {
        const std::string count = RecordCount(records.size() + downloads.size());
        if (!spool.Append(downloads, records)) {
            const std::string failure = spool.error();
            RecordSpool fallback(options.fallbackSpoolPath);
            if (options.fallbackSpoolPath.empty() || options.fallbackSpoolPath == spool.path() ||
                !fallback.Append(downloads, records)) {
                Notice("Cannot write the record spool " + failure + ": " + count + " not kept");
                return false;
            }
            Notice("Cannot write the record spool " + failure + ": " + count + " wait in " +
                   fallback.path() + " instead");
            spool = fallback;
            rejected = RecordSpool(fallback.refusedPath());
            unreachableSaid = true;
        }
        if (unreachable && !unreachableSaid) {
            unreachableSaid = true;
            Notice("Production database unreachable: " + count + " wait in " + spool.path() + " (" +
                   unreachableWhy + ")");
        }
        Label();
        waiting += records.size() + downloads.size();
        std::lock_guard lock(mutex);
        counts.spooled += static_cast<std::int64_t>(records.size() + downloads.size());
        return true;
    }

    // A spool of the application-data folder names its database.
    void Label() {
        if (labelled || options.database.empty() || spool.path() != options.fallbackSpoolPath)
            return;
        labelled = WriteSpoolLabel(spool.path(), options.database);
    }

    // Records an older version spooled for this database under another
    // name join this spool, a piece at a time: they reach the database with
    // it; so do those of the fallback spool while this one can be used. A
    // record moved twice after a crash is stored once, by its key.
    void AdoptOlderSpools() {
        std::vector<std::string> paths = options.olderSpoolPaths;
        paths.push_back(options.fallbackSpoolPath);
        for (const std::string& path : paths) {
            if (path.empty() || path == spool.path()) continue;
            RecordSpool older(path);
            std::size_t moved = 0;
            for (;;) {
                std::optional<SpoolContent> piece = older.Read(0, kFlushChunk);
                if (!piece) {
                    Notice("Cannot read the record spool " + older.error());
                    break;
                }
                if (piece->records.empty() && piece->refused.empty()) break;
                if (!piece->records.empty() && !spool.Append(piece->records)) {
                    // The fallback's records stay where they are: it takes
                    // over when the spool is found unusable.
                    if (path != options.fallbackSpoolPath)
                        Notice("Cannot move the records of " + path + " to the record spool " +
                               spool.error());
                    break;
                }
                Label();
                if (!older.Remove(*piece)) {
                    Notice("Cannot empty the record spool " + older.error());
                    break;
                }
                moved += piece->records.size();
                if (piece->atEnd) break;
            }
            if (moved != 0)
                Notice(RecordCount(moved) + " waiting in " + path + " (the same database) joined " +
                       spool.path());
        }
    }

    // The spool of the application-data folder takes over from one that
    // cannot be used (a folder where the file goes, a device); said once.
    bool UseFallback(const std::string& failure) {
        const std::string& fallback = options.fallbackSpoolPath;
        if (fallback.empty() || fallback == spool.path()) return false;
        Notice("Cannot use the record spool " + failure + ": records wait in " + fallback +
               " instead");
        spool = RecordSpool(fallback);
        rejected = RecordSpool(spool.refusedPath());
        return true;
    }

    // The records of the spool from `first` on, for the outage notice.
    std::size_t CountWaiting(const SpoolContent& first) {
        std::size_t count = first.records.size() + first.downloads.size();
        for (std::optional<SpoolContent> piece = first;
             piece && !piece->atEnd && !piece->replaced;) {
            piece = spool.Read(piece->size, kFlushChunk, &*piece);
            if (piece) count += piece->records.size() + piece->downloads.size();
        }
        return count;
    }

    std::optional<SpoolContent> ReadFirstPiece() {
        std::optional<SpoolContent> first = spool.Read(0, kFlushChunk);
        if (!first && UseFallback(spool.error())) first = spool.Read(0, kFlushChunk);
        if (first) return first;
        // Nothing can be read from any spool: new records need not wait
        // behind it, they go to the database.
        Notice("Cannot read the record spool " + spool.error());
        spoolPending = false;
        return std::nullopt;
    }

    // Sends the spool to the database a piece at a time; whatever was stored
    // or refused then leaves it, the refused lines to the refused file.
    void FlushSpool() {
        std::optional<SpoolContent> piece = ReadFirstPiece();
        if (!piece) return;
        // Nothing waits: no need to reach the database for it.
        if (piece->records.empty() && piece->downloads.empty() && piece->refused.empty() &&
            piece->atEnd) {
            spoolPending = false;
            return;
        }
        waiting = piece->atEnd || store || unreachable
                      ? piece->records.size() + piece->downloads.size()
                      : CountWaiting(*piece);
        if (!Connected()) return;
        SpoolContent done = *piece;
        done.records.clear();
        done.downloads.clear();
        done.refused.clear();
        done.size = 0;
        std::size_t stored = 0;
        bool complete = false;
        for (;;) {
            if (!Store(piece->downloads, piece->records, &stored)) break;
            done.size = piece->size;
            done.refused.insert(done.refused.end(), piece->refused.begin(), piece->refused.end());
            if (piece->atEnd || piece->replaced) {
                complete = true;
                break;
            }
            piece = spool.Read(piece->size, kFlushChunk, &*piece);
            if (!piece) break;
        }
        if (!spool.Remove(done)) {
            Notice("Cannot empty the record spool " + spool.error());
            nextTry = Clock::now() + std::chrono::milliseconds(options.retryMs);
            return;
        }
        if (!done.refused.empty())
            Notice(std::to_string(done.refused.size()) +
                   (done.refused.size() == 1 ? " line" : " lines") + " of " + spool.path() +
                   " could not be read as a record: moved to " + spool.refusedPath());
        if (!complete) {
            if (!piece) Notice("Cannot read the record spool " + spool.error());
            nextTry = Clock::now() + std::chrono::milliseconds(options.retryMs);
            return;
        }
        spoolPending = false;
        waiting = 0;
        if (unreachable || stored != 0)
            Notice("Production database reachable: " + RecordCount(stored) + " from " +
                   spool.path() + " written");
        unreachable = false;
    }
};

RecordWriter::RecordWriter(RecordWriterOptions options)
    : shared_(std::make_shared<Shared>(std::move(options))) {
    worker_ = std::thread(Work, shared_);
}

RecordWriter::~RecordWriter() {
    Drain();
}

std::string RecordWriter::Hand(store::DownloadRecord download) {
    std::unique_lock lock(shared_->mutex);
    if (download.downloadKey.empty())
        download.downloadKey = KeyText(shared_->random(), shared_->random());
    std::string key = download.downloadKey;
    ++shared_->counts.handed;
    if (shared_->stopping) {
        lock.unlock();
        shared_->Spool({}, {&download, 1});
        return key;
    }
    shared_->downloadQueue.push_back(std::move(download));
    lock.unlock();
    shared_->wake.notify_one();
    return key;
}

void RecordWriter::Hand(store::ChipRecord record) {
    std::unique_lock lock(shared_->mutex);
    if (!record.recordKey) record.recordKey = KeyText(shared_->random(), shared_->random());
    ++shared_->counts.handed;
    if (shared_->stopping) {
        lock.unlock();
        shared_->Spool({&record, 1});
        return;
    }
    shared_->queue.push_back(std::move(record));
    lock.unlock();
    shared_->wake.notify_one();
}

void RecordWriter::Work(std::shared_ptr<Shared> s) {
    // Records an earlier run could only keep in the fallback spool wait
    // there: they go first, and new ones join them.
    std::error_code ec;
    const std::string& fallback = s->options.fallbackSpoolPath;
    if (!fallback.empty() && fallback != s->spool.path() &&
        std::filesystem::file_size(fallback, ec) > 0 && !ec &&
        !std::filesystem::exists(s->spool.path(), ec)) {
        s->spool = RecordSpool(fallback);
        s->rejected = RecordSpool(s->spool.refusedPath());
    }
    s->AdoptOlderSpools();
    if (s->options.connectAtStart && !s->Connected()) s->SayUnreachableAhead();
    for (;;) {
        std::vector<store::ChipRecord> batch;
        std::vector<store::DownloadRecord> downloads;
        bool stopping = false;
        {
            std::unique_lock lock(s->mutex);
            const auto ready = [&] {
                return !s->queue.empty() || !s->downloadQueue.empty() || s->stopping ||
                       (s->spoolPending && Clock::now() >= s->nextTry);
            };
            if (s->spoolPending)
                s->wake.wait_until(lock, s->nextTry, ready);
            else
                s->wake.wait(lock, ready);
            batch.assign(std::make_move_iterator(s->queue.begin()),
                         std::make_move_iterator(s->queue.end()));
            s->queue.clear();
            downloads.assign(std::make_move_iterator(s->downloadQueue.begin()),
                             std::make_move_iterator(s->downloadQueue.end()));
            s->downloadQueue.clear();
            s->inHand = batch;
            s->downloadsInHand = downloads;
            stopping = s->stopping;
        }
        if (!batch.empty()) s->LookUpUids(batch);
        // Order: whatever waits in the spool goes first, so a new record
        // joins the spool while it is not empty.
        if ((!batch.empty() || !downloads.empty()) &&
            (s->spoolPending || !s->Store(downloads, batch))) {
            if (s->Spool(batch, downloads)) {
                s->spoolPending = true;
                // Safe on disk now: a shutdown that stops waiting need not spool them again.
                std::lock_guard lock(s->mutex);
                s->inHand.clear();
                s->downloadsInHand.clear();
            }
        }
        if (s->spoolPending && Clock::now() >= s->nextTry) s->FlushSpool();
        std::lock_guard lock(s->mutex);
        s->inHand.clear();
        s->downloadsInHand.clear();
        if (stopping && s->queue.empty() && s->downloadQueue.empty()) {
            s->done = true;
            s->store.reset();
            s->finished.notify_all();
            return;
        }
    }
}

bool RecordWriter::AwaitEnd(std::chrono::milliseconds wait) {
    if (!worker_.joinable()) return true;
    const Clock::time_point deadline = Clock::now() + wait;
    const auto stopped = [&] { return shared_->options.stopped && shared_->options.stopped(); };
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->wake.notify_one();
    for (;;) {
        if (shared_->done) break;
        const Clock::time_point now = Clock::now();
        if (now >= deadline || stopped() ||
            (shared_->callSince && now - *shared_->callSince >= store::kStuckCallWait))
            break;
        // Looks at the stop signal and the call's time now and then.
        shared_->finished.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(20)));
    }
    if (!shared_->done) return false;
    lock.unlock();
    worker_.join();
    return true;
}

bool RecordWriter::Drain(std::chrono::milliseconds wait) {
    if (AwaitEnd(wait)) return true;
    const auto stopped = [&] { return shared_->options.stopped && shared_->options.stopped(); };
    std::unique_lock lock(shared_->mutex);
    if (shared_->done) { // it ended just now
        lock.unlock();
        worker_.join();
        return true;
    }
    // The database holds the worker (a connection that hangs): what it has
    // not written goes to the spool now; a record it still commits later is
    // kept once, by its key.
    std::vector<store::ChipRecord> left(shared_->inHand.begin(), shared_->inHand.end());
    left.insert(left.end(), std::make_move_iterator(shared_->queue.begin()),
                std::make_move_iterator(shared_->queue.end()));
    shared_->queue.clear();
    std::vector<store::DownloadRecord> leftDownloads(shared_->downloadsInHand.begin(),
                                                     shared_->downloadsInHand.end());
    leftDownloads.insert(leftDownloads.end(),
                         std::make_move_iterator(shared_->downloadQueue.begin()),
                         std::make_move_iterator(shared_->downloadQueue.end()));
    shared_->downloadQueue.clear();
    // The database has not answered: the records going to the spool now are
    // said, as an outage the worker saw would be.
    if ((!left.empty() || !leftDownloads.empty()) && !shared_->unreachable) {
        shared_->unreachable = true;
        shared_->unreachableSaid = false;
        shared_->unreachableWhy =
            stopped() ? "the run was stopped" : "no answer at the end of the run";
    }
    lock.unlock();
    worker_.detach();
    const bool spooled = shared_->Spool(left, leftDownloads);
    return spooled;
}

std::vector<std::string> RecordWriter::TakeNotices() {
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->notices, {});
}

std::vector<UidRepeat> RecordWriter::TakeUidRepeats() {
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->uidRepeats, {});
}

RecordWriter::Counts RecordWriter::counts() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->counts;
}

const std::string& RecordWriter::spoolPath() const {
    return shared_->spool.path();
}

} // namespace korvel::production
