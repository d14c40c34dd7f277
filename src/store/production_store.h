#pragma once
// The production store: the serial-number ledger and the chip records, in a
// database chosen by a URL:
//
//   sqlite:PATH                      one file (made, with its folder, when missing)
//   postgresql://[user@]host[:port]/db[?...]   (also postgres://) a libpq URI;
//                                    the password comes from the URI, PGPASSFILE
//                                    or the environment (PGPASSWORD)
//
// Every call is synchronous and returns when its transaction is committed:
// a reserved number is on disk before the call returns, so it may be sent to
// a unit at once. A store is one connection: use it from one thread at a
// time (the window's event loop, or a worker thread of its own holding a
// second store for the record writes). Any number of stores, in any number of
// processes and stations, may share one database; a number is never reserved
// twice. No call throws; each returns a status with a one-line message that
// never carries a password.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/download_types.h"
#include "store/store_types.h"

namespace korvel::store {

// Tells whether a process of this host still runs (see ProcessAlive).
using ProcessLiveness = std::function<bool(std::int64_t pid)>;

class ProductionStore {
public:
    virtual ~ProductionStore() = default;

    // The URL the store was opened with, its password removed.
    virtual const std::string& url() const = 0;

    // ---- runs: one per process using the store

    // Records this process as a run and closes the runs that are over: those
    // ended, and those of this host (`run.host`) whose process `alive` says
    // is gone. Their numbers still reserved become abandoned. A run of
    // another host, or of a live process, is left alone.
    virtual Result<RunStart> BeginRun(const RunInfo& run, const ProcessLiveness& alive) = 0;
    // A clean end: the run's numbers still reserved become abandoned.
    virtual Status EndRun(std::int64_t runId) = 0;

    // ---- the serial-number ledger

    // Makes the series ready to issue numbers. A new series begins at
    // `start`. For an existing one: the start it was given continues where it
    // is; a start at or above its next number begins the series there; a
    // start below its next number is refused (`refused`, the message names the
    // next number). The increment (1 .. 0xFFFF) applies from now on.
    virtual Result<SeriesInfo> OpenSeries(const std::string& name, std::uint32_t start,
                                          std::uint32_t increment) = 0;
    // The series as it stands (`refused` when there is no such series).
    virtual Result<SeriesInfo> Series(const std::string& name) = 0;
    virtual Result<std::vector<SeriesInfo>> ListSeries() = 0;
    // Every number the series issued, in order.
    virtual Result<std::vector<SerialEntry>> ListNumbers(const std::string& series) = 0;

    // Reserves the series' next number (the lowest given back, else the
    // series' end), durably. `exhausted` when it would pass 0xFFFFFFFF.
    virtual Result<std::uint32_t> Reserve(const ReserveRequest& request) = 0;
    // Reserves `count` consecutive numbers of the series at once (a download
    // with a part limit): all or none.
    virtual Result<std::vector<std::uint32_t>> ReserveBlock(const ReserveRequest& request,
                                                            std::uint32_t count) = 0;
    // The chip's verdict on its number: `good` or `failed`. A number reserved
    // or abandoned takes it; one already settled is refused.
    virtual Status Settle(const std::string& series, std::uint32_t number, SerialState state) = 0;
    // A number reserved ahead (a lease, ReserveBlock without a channel) is
    // now a chip's: the channel, port, unit and job that took it.
    virtual Status Assign(const std::string& series, std::uint32_t number,
                          const ReserveRequest& holder) = 0;
    // Gives back leased numbers no chip took (still reserved, no channel):
    // those at the series' end move its next number back (and with it any
    // number given back earlier that is then at the end), so a healthy run
    // leaves no gap; any other waits, given back, and the next reservation of
    // any station takes it first (a unit's block only as a consecutive run).
    // Numbers in any other state are left alone. Returns how many went back.
    virtual Result<std::uint32_t> ReturnNumbers(const std::string& series,
                                                std::span<const std::uint32_t> numbers) = 0;

    // ---- chip records

    // Appends the records in one transaction: all or none. A record whose
    // `recordKey` the store already holds is left out (not an error).
    virtual Status AppendRecords(std::span<const ChipRecord> records) = 0;
    // Each record matching the filter goes to `onRecord` as it is read, in
    // time order (newest first when the filter asks); none is held after
    // its call, so a listing of any length takes little memory. `onRecord`
    // returning false ends the listing early. A UID in the filter that is
    // not one is `refused`.
    virtual Status EachRecord(const RecordFilter& filter,
                              const std::function<bool(const ChipRecord&)>& onRecord) = 0;
    // The records matching the filter, held in one list: for short listings.
    Result<std::vector<ChipRecord>> ListRecords(const RecordFilter& filter);
    // Every record of the chip with this UID (any form NormalChipUid reads).
    Result<std::vector<ChipRecord>> FindByUid(std::string_view uid);
    // Every record carrying this serial number, of any series.
    Result<std::vector<ChipRecord>> FindBySerial(std::uint32_t serialNumber);
    // The records of the filter counted in groups (see CountBy), one list
    // per query in the order asked, all from one reading of the records:
    // the reports hold the groups, never the records.
    virtual Result<std::vector<std::vector<RecordCount>>>
    CountRecordsBy(const RecordFilter& filter, std::span<const CountQuery> queries) = 0;
    Result<std::vector<RecordCount>> CountRecords(const RecordFilter& filter,
                                                  const CountQuery& query);
    // The UIDs of the good records `filter` picks that another good record
    // of the same chip model carries too (of any time), the most recently
    // seen first, at most `limit`.
    virtual Result<std::vector<RepeatedUid>> RepeatedUids(const RecordFilter& filter,
                                                          std::int64_t limit) = 0;
    // The ledger's rows of this number: of every series, or of `series` only.
    virtual Result<std::vector<SerialEntry>>
    FindNumber(std::uint32_t number, const std::optional<std::string>& series) = 0;
    // Good, failed and total per group, since `sinceMs` when given, in key order.
    virtual Result<std::vector<YieldRow>> Yield(YieldBy by,
                                                std::optional<std::int64_t> sinceMs) = 0;

    // ---- downloads into the units

    // Appends the downloads in one transaction: all or none. A download whose
    // key the store already holds is left out (not an error).
    virtual Status AppendDownloads(std::span<const DownloadRecord> downloads) = 0;
    // The newest download of this station on this port: what the unit there
    // holds, unless it was downloaded elsewhere since. Nothing when none.
    virtual Result<std::optional<DownloadRecord>> LastDownload(const std::string& station,
                                                               const std::string& port) = 0;
    // The downloads whose reserved block holds `number` (of `series` only,
    // when given), oldest first, each with the parts its records count.
    virtual Result<std::vector<DownloadParts>>
    FindDownloads(std::uint32_t number, const std::optional<std::string>& series) = 0;
};

// How long the end of a run waits for a database call that does not answer
// before what is left goes to the local spools (the records', the ledger's):
// the end of a run never waits on a frozen database for much longer.
inline constexpr std::chrono::milliseconds kStuckCallWait{750};

struct StoreOptions {
    // The clock of the ledger's and runs' times (milliseconds since 1970 UTC).
    std::function<std::int64_t()> nowMs;
    // How long a write waits for another station's transaction (SQLite).
    int busyTimeoutMs = 10000;
    // A missing SQLite file is made (with its folder); a command that only
    // reads says it is missing instead.
    bool create = true;
    // Asked while a call waits for a database server (PostgreSQL): true (a
    // stop signal came) ends the wait at once, the call failing as
    // `unavailable`. It may be asked from any thread.
    std::function<bool()> stopped;
};

// Opens (creating or migrating forward) the store at `url`. On failure the
// message says what was tried, e.g. "Cannot open the production database
// postgresql://line@db.local/korvel: connection refused".
Result<std::unique_ptr<ProductionStore>> OpenProductionStore(std::string_view url,
                                                             const StoreOptions& options = {});

// Whether the database at `url` can be used at all, looked at without
// connecting: an SQLite path that is a folder, a device or not an SQLite
// file fails (`failed`, the message naming it); anything else is ok here.
Status CheckDatabaseFile(std::string_view url);

// The schema version this program writes; a database with a newer one is
// refused (`incompatible`).
int CurrentSchemaVersion();

} // namespace korvel::store
