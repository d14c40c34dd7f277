#pragma once
// The values that cross the production store's interface: outcomes, the
// serial-number ledger's series, numbers and runs, and the chip records.
// Times are milliseconds since 1970-01-01 UTC. A field the program does not
// know is an empty optional, stored as NULL (never 0 or "").

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel::store {

// Why a call failed, so that the caller can choose its answer: a usage
// error for `refused` and `exhausted`, the spool for `unavailable`.
enum class StoreErrc {
    ok,
    refused,      // the request breaks a rule of the ledger (start below the issued numbers, ...)
    exhausted,    // the series would pass 0xFFFFFFFF
    unavailable,  // the database cannot be reached or is locked past the busy time-out
    incompatible, // the database's schema is newer than this program
    failed,       // any other database error
};

struct Status {
    StoreErrc code = StoreErrc::ok;
    std::string error; // one line for the information panel; never holds a password

    bool ok() const { return code == StoreErrc::ok; }
    explicit operator bool() const { return ok(); }
    static Status Fail(StoreErrc c, std::string text) { return {c, std::move(text)}; }
};

template <typename T> struct Result {
    T value{};
    Status status;

    Result() = default;
    Result(T v) : value(std::move(v)) {}
    Result(Status s) : status(std::move(s)) {}

    bool ok() const { return status.ok(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return status.error; }
};

// ---------------------------------------------------------------- ledger

inline constexpr std::int64_t kLastSerialNumber = 0xFFFFFFFF;
inline constexpr std::uint32_t kMaxIncrement = 0xFFFF;

struct SeriesInfo {
    std::string name;
    std::uint32_t start = 0;     // where the series (last) began
    std::uint32_t increment = 1; // 1 .. 0xFFFF
    std::int64_t next = 0;   // the number the next reservation gets; above 0xFFFFFFFF: exhausted
    std::int64_t issued = 0; // numbers reserved so far, whatever became of them
    // Numbers given back below `next` that no chip ever carried: the next
    // reservations take them first, lowest first.
    std::int64_t returned = 0;
    std::optional<std::uint32_t> firstReturned;

    // The number the next reservation of one number gets.
    std::int64_t nextGiven() const { return firstReturned ? std::int64_t{*firstReturned} : next; }
    bool exhausted() const { return next > kLastSerialNumber && returned == 0; }
    // Whether `count` more numbers fit before the series would pass 0xFFFFFFFF.
    bool canGive(std::uint32_t count) const {
        return count == 0 || next + std::int64_t{increment} * (count - 1) <= kLastSerialNumber;
    }
};

// Why a series cannot give `count` numbers from `next` on.
std::string SeriesExhaustedText(const std::string& series, std::int64_t next, std::uint32_t count);

enum class SerialState { reserved, good, failed, abandoned };
// The state's name, as the ledger stores it and the command line shows it.
const char* SerialStateName(SerialState state);

// Who reserves a number and for what; every field but the series may be unknown.
struct ReserveRequest {
    std::string series = "default";
    std::optional<std::int64_t> runId = std::nullopt;
    std::optional<std::string> station = std::nullopt;
    std::optional<int> channel = std::nullopt;
    std::optional<std::string> port = std::nullopt;
    std::optional<std::string> unitIdentity = std::nullopt;
    std::optional<std::string> jobHash = std::nullopt;
};

// One row of the ledger.
struct SerialEntry {
    std::string series;
    std::uint32_t number = 0;
    SerialState state = SerialState::reserved;
    std::optional<std::int64_t> runId;
    std::optional<std::string> station;
    std::optional<int> channel;
    std::optional<std::string> port;
    std::optional<std::string> unitIdentity;
    std::optional<std::string> jobHash;
    std::int64_t reservedMs = 0;
    std::optional<std::int64_t> settledMs;
};

// The process a run is: a starting run closes the runs that are over.
struct RunInfo {
    std::string station;
    std::string host;
    std::int64_t pid = 0;
};

struct RunStart {
    std::int64_t runId = 0;
    std::int64_t runsClosed = 0; // runs found over (their process gone) and closed now
    std::int64_t abandoned = 0;  // their reservations marked abandoned
};

// ---------------------------------------------------------------- records

// One chip started, whatever became of it. `good` is the chip's verdict;
// `resultCode` and `message` say why.
struct ChipRecord {
    std::int64_t id = 0; // given by the store; ignored when appending

    std::int64_t timeUtcMs = 0;
    std::optional<int> utcOffsetMinutes; // of the station's local time, east positive
    std::string station;
    std::optional<std::string> operatorName;
    std::optional<std::string> programVersion;
    std::optional<std::int64_t> runId;
    std::string operation;
    int channel = 1;
    std::optional<std::string> port;
    std::optional<std::string> unitIdentity;
    std::optional<std::string> unitSerial;
    std::optional<std::string> chipModel;
    std::optional<std::string> chipUid; // hex text; stored in capitals
    std::optional<std::string> jobHash;
    std::optional<std::string> imagePath;
    std::optional<std::string> imageSha256;
    std::optional<std::uint32_t> flashCrc;
    std::optional<std::uint32_t> flashAcc;
    std::optional<std::uint32_t> nvmCrc;
    std::optional<std::uint32_t> nvmAcc;
    std::optional<std::uint32_t> optionCrc;
    std::optional<std::uint32_t> serialNumber;
    // The ledger's series the number came from; unknown for a number not
    // given on line and for records made before records named it.
    std::optional<std::string> series;
    bool good = false;
    std::optional<int> resultCode;
    std::optional<std::string> message;
    std::optional<std::int64_t> durationMs;
    std::optional<int> retries;
    // Unique per record, given by its writer: appending a record whose key
    // the store already holds writes nothing, so a spool flushed twice (a
    // crash between the commit and the spool's truncation) adds no copy.
    std::optional<std::string> recordKey;
    // The download this off-line chip's unit and job were taken from (its
    // DownloadRecord::downloadKey); none for a chip finished on line, or
    // off line with no download known for its port.
    std::optional<std::string> downloadKey;

    bool operator==(const ChipRecord&) const = default;
};

// Every condition set must hold. `unit` matches the unit's serial number or
// its identity; `chipUid` takes any form NormalChipUid reads; `job` is a job
// hash or its beginning (hex digits).
struct RecordFilter {
    std::optional<std::int64_t> sinceMs = std::nullopt; // inclusive
    std::optional<std::int64_t> untilMs = std::nullopt; // exclusive
    std::optional<std::string> station = std::nullopt;
    std::optional<std::string> unit = std::nullopt;
    std::optional<bool> good = std::nullopt;
    std::optional<std::int64_t> limit = std::nullopt; // the first N in the order asked for
    std::optional<std::string> chipUid = std::nullopt;
    std::optional<std::uint32_t> serialNumber = std::nullopt;
    std::optional<std::string> series = std::nullopt;
    std::optional<std::string> job = std::nullopt;
    std::optional<std::int64_t> runId = std::nullopt;
    bool newestFirst = false; // else oldest first
};

// What the records of a filter are counted by: all in one group, or one
// group per station, unit, time bucket, result code or job. The keys of a
// group, in this order (each text, or nothing for NULL):
//   station    the station
//   unit       unit serial, unit identity, channel, port
//   timeBucket the bucket's number: (time + offsetMs) / bucketMs
//   resultCode the result code (count failed records only for a Pareto)
//   job        job hash, image path, image SHA-256, chip model
enum class CountBy { all, station, unit, timeBucket, resultCode, job };

struct CountQuery {
    CountBy by = CountBy::all;
    std::int64_t bucketMs = 3600 * 1000; // timeBucket: > 0
    std::int64_t offsetMs = 0;           // timeBucket: where the buckets begin
};

struct RecordCount {
    std::vector<std::optional<std::string>> key;
    std::int64_t good = 0;
    std::int64_t failed = 0;
    std::int64_t firstMs = 0; // of the group's records
    std::int64_t lastMs = 0;
    std::optional<std::string> example; // resultCode: one of the group's messages

    std::int64_t total() const { return good + failed; }
};

// A UID that more than one good record of one chip model carries.
struct RepeatedUid {
    std::string chipModel;
    std::string chipUid;
    std::int64_t goodRecords = 0; // of the model with the UID, at any time
    std::int64_t firstMs = 0;     // the first and the last of them
    std::int64_t lastMs = 0;

    bool operator==(const RepeatedUid&) const = default;
};

enum class YieldBy { unit, station, hour, job };

// One group of a yield. `key` is the unit (its serial number, else its
// identity), the station, the job hash, or the hour's start as
// "YYYY-MM-DD HH:00Z"; empty when the records do not say.
struct YieldRow {
    std::optional<std::string> key;
    std::int64_t good = 0;
    std::int64_t failed = 0;
    std::int64_t total = 0;

    bool operator==(const YieldRow&) const = default;
};

} // namespace korvel::store
