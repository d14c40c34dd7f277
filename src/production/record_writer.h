#pragma once
// Writes the chip records (and the downloads into the units) to the
// production store off the batch's path.
// The batch hands each record over after the chip's verdict (a copy under a
// lock, nothing more); a worker thread with a store connection of its own
// writes them in order. While the database cannot be reached, records wait
// in a local spool file, synced to disk, and go to the database in order
// once it is back, before any newer record. Each record gets a unique key,
// so that records written again after a crash are not stored twice.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "production/record_spool.h"
#include "production/spool_paths.h"
#include "production/uid_repeats.h"
#include "store/production_store.h"

namespace korvel::production {

struct RecordWriterOptions {
    // Opens the worker's own connection; called on the worker thread, again
    // after a failure once `retryMs` has passed.
    std::function<store::Result<std::unique_ptr<store::ProductionStore>>()> openStore;
    std::string spoolPath;
    // Where the records wait when `spoolPath` cannot be written (its folder
    // is gone, the disk refuses): said once, with the number of records.
    std::string fallbackSpoolPath;
    // Spools of the same database under other names (left by an older
    // version): their records join `spoolPath` when the writer starts.
    std::vector<std::string> olderSpoolPaths;
    // The database's identity (store::DatabaseIdentity's key), kept beside
    // the spool of the application-data folder so that a run for another
    // database can name it.
    std::string database;
    int retryMs = 2000;
    // Reach for the database as soon as the writer starts, so that a run
    // hears at once that its records will wait.
    bool connectAtStart = false;
    // Called on the worker thread when a notice waits in TakeNotices (the
    // window posts itself a call; the command line polls).
    std::function<void()> noticeReady;
    // True once a stop signal came: Drain waits no more.
    std::function<bool()> stopped;
};

class RecordWriter {
public:
    explicit RecordWriter(RecordWriterOptions options);
    // Drains with the default bounded wait.
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Queues the record; never waits for the database. A record without a
    // key gets one.
    void Hand(store::ChipRecord record);
    // The same for a download into a unit: it goes the records' way (the
    // spool while the database is away), before the records handed after it.
    // A download without a key gets one; the key is returned.
    std::string Hand(store::DownloadRecord download);

    // Waits at most `wait` for every record handed over to be in the
    // database or the spool, then stops the worker; less when a database
    // call has waited store::kStuckCallWait for its answer, or a stop signal
    // came. Records the worker did not take by then are put into the spool
    // here. True when nothing is
    // left in memory. Called once; Hand after it puts records in the spool.
    bool Drain(std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Asks the worker to end once it has written what it holds and tried
    // the spool once, and waits at most `wait` for it (less once a stop
    // signal came or a database call has hung for store::kStuckCallWait):
    // true when it ended.
    // Drain follows (and returns at once when it did).
    bool AwaitEnd(std::chrono::milliseconds wait);

    // Lines for the information panel, each said once: the database became
    // unreachable ("Production database unreachable: records wait in
    // SPOOL"), records reached it again, a spool that cannot be written.
    std::vector<std::string> TakeNotices();

    // The records handed over whose UID the store already has on another
    // good record of the chip's model, found by the worker just before it
    // writes them (records that wait in the spool are not looked up).
    // Each is returned once; noticeReady is called when one waits.
    std::vector<UidRepeat> TakeUidRepeats();

    // Records and downloads together.
    struct Counts {
        std::int64_t handed = 0;
        std::int64_t stored = 0;  // committed to the database (spooled ones too)
        std::int64_t spooled = 0; // put into the spool
        std::int64_t refused = 0; // refused by the database: put aside in the refused file
    };
    Counts counts() const;
    const std::string& spoolPath() const;

private:
    struct Shared;
    static void Work(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

// A random 128-bit key as 32 hex digits.
std::string NewRecordKey();

} // namespace korvel::production
