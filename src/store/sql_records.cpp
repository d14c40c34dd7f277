// The chip records: appended in batches, asked for by time, station, unit,
// UID and serial number, and counted into yields.

#include "store/sql_store.h"

#include "store/chip_uid.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <unordered_map>

namespace korvel::store {
namespace {

// Writes chip records to the chip_records table and reads them back as single records, grouped
// counts, repeated UIDs and yields. WhereOf turns a RecordFilter into one WHERE clause with
// numbered parameters, which EachRecord, CountRecordsBy and RepeatedUids build on; Yield writes
// its own SQL. UIDs go through NormalChipUid both when stored and when asked for, so the two forms
// agree. Counting takes one of two routes by SQL dialect, and both have to fill RecordCount alike.
// Rows are read by column position, so a column list and the code that indexes it must change
// together.
constexpr const char* kRecordColumns =
    "id, time_utc_ms, utc_offset_min, station, operator_name, program_version, run_id, "
    "operation, channel, port, unit_identity, unit_serial, chip_model, chip_uid, job_hash, "
    "image_path, image_sha256, flash_crc, flash_acc, nvm_crc, nvm_acc, option_crc, "
    "serial_number, good, result_code, message, duration_ms, retries, record_key, series, "
    "download_key";

Status NotAUid(std::string_view text) {
    return Status::Fail(StoreErrc::refused,
                        "A chip UID must be hex digits, not \"" + std::string(text) + "\"");
}

// NULL stays an empty optional. The text is parsed as 64 bits first, so an unsigned 32-bit value
// above 2147483647 still fits; a number outside T's range is cut down by the cast, and text that
// is no number makes stoll throw.
template <typename T> std::optional<T> Narrow(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return static_cast<T>(std::stoll(*text));
}

// The indexes follow the order of kRecordColumns, from id at 0 to download_key at 30. A column put
// in the middle of that list shifts every index after it, so a new one is easiest added at the end
// of both.
ChipRecord RecordOf(const SqlRow& r) {
    ChipRecord x;
    x.id = ToInt(r.at(0));
    x.timeUtcMs = ToInt(r.at(1));
    x.utcOffsetMinutes = Narrow<int>(r.at(2));
    x.station = r.at(3).value_or("");
    x.operatorName = r.at(4);
    x.programVersion = r.at(5);
    x.runId = ToOptionalInt(r.at(6));
    x.operation = r.at(7).value_or("");
    x.channel = static_cast<int>(ToInt(r.at(8)));
    x.port = r.at(9);
    x.unitIdentity = r.at(10);
    x.unitSerial = r.at(11);
    x.chipModel = r.at(12);
    x.chipUid = r.at(13);
    x.jobHash = r.at(14);
    x.imagePath = r.at(15);
    x.imageSha256 = r.at(16);
    x.flashCrc = Narrow<std::uint32_t>(r.at(17));
    x.flashAcc = Narrow<std::uint32_t>(r.at(18));
    x.nvmCrc = Narrow<std::uint32_t>(r.at(19));
    x.nvmAcc = Narrow<std::uint32_t>(r.at(20));
    x.optionCrc = Narrow<std::uint32_t>(r.at(21));
    x.serialNumber = Narrow<std::uint32_t>(r.at(22));
    x.good = ToInt(r.at(23)) != 0;
    x.resultCode = Narrow<int>(r.at(24));
    x.message = r.at(25);
    x.durationMs = ToOptionalInt(r.at(26));
    x.retries = Narrow<int>(r.at(27));
    x.recordKey = r.at(28);
    x.series = r.at(29);
    x.downloadKey = r.at(30);
    return x;
}

// "YYYY-MM-DD HH:00Z" of an hour counted from 1970.
std::string HourText(std::int64_t hour) {
    using namespace std::chrono;
    // Rounds down for hours before 1970, where plain division would round toward zero: hour -1
    // gives (-1 - 23) / 24 = -1, so 1969-12-31, and the hour of day below gives (-1 + 24) % 24 =
    // 23.
    const sys_days day{days{hour >= 0 ? hour / 24 : (hour - 23) / 24}};
    const year_month_day ymd{day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:00Z", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long long>(((hour % 24) + 24) % 24));
    return text;
}

} // namespace

// Stores the batch in one transaction. A row that breaks a unique constraint is skipped by ON
// CONFLICT DO NOTHING and still counts as success, so Ok doesn't mean that every record was added.
// The id of each passed record is ignored, as the INSERT leaves that column out.
Status SqlStore::AppendRecords(std::span<const ChipRecord> records) {
    // All UIDs are normalised before the transaction begins, so one malformed UID refuses the
    // whole batch with nothing written. Records without a UID get an empty entry, which keeps
    // uids[i] in step with records[i].
    std::vector<std::optional<std::string>> uids;
    uids.reserve(records.size());
    for (const ChipRecord& x : records) {
        if (!x.chipUid) {
            uids.emplace_back();
            continue;
        }
        std::optional<std::string> uid = NormalChipUid(*x.chipUid);
        if (!uid) return NotAUid(*x.chipUid);
        uids.push_back(std::move(uid));
    }
    WriteTransaction transaction(*c_);
    if (!transaction.begun()) return transaction.begun();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ChipRecord& x = records[i];
        Status s = c_->Exec(
            "INSERT INTO chip_records (time_utc_ms, utc_offset_min, station, operator_name, "
            "program_version, run_id, operation, channel, port, unit_identity, unit_serial, "
            "chip_model, chip_uid, job_hash, image_path, image_sha256, flash_crc, flash_acc, "
            "nvm_crc, nvm_acc, option_crc, serial_number, good, result_code, message, "
            "duration_ms, retries, record_key, series, download_key) VALUES ($1, $2, $3, $4, $5, "
            "$6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21, $22, "
            "$23, $24, $25, $26, $27, $28, $29, $30) ON CONFLICT DO NOTHING",
            {x.timeUtcMs,
             x.utcOffsetMinutes,
             x.station,
             x.operatorName,
             x.programVersion,
             x.runId,
             x.operation,
             std::int64_t{x.channel},
             x.port,
             x.unitIdentity,
             x.unitSerial,
             x.chipModel,
             uids[i],
             x.jobHash,
             x.imagePath,
             x.imageSha256,
             x.flashCrc,
             x.flashAcc,
             x.nvmCrc,
             x.nvmAcc,
             x.optionCrc,
             x.serialNumber,
             std::int64_t{x.good ? 1 : 0},
             x.resultCode,
             x.message,
             x.durationMs,
             x.retries,
             x.recordKey,
             x.series,
             x.downloadKey});
        // Leaves before Commit, so a failed insert ends the batch and the records after it are not
        // tried.
        if (!s) return s;
    }
    return transaction.Commit();
}

namespace {

// The filter's conditions as SQL; only the conditions set join it, their
// values bound as parameters.
struct Where {
    std::string sql;
    std::vector<SqlParam> params;

    // Every ? in the text becomes the same numbered parameter, so one value can serve two columns.
    // With a start time already added, the unit condition becomes "(unit_serial = $2 OR
    // unit_identity = $2)" and is joined with AND.
    void add(const std::string& text, SqlParam value) {
        // Pushed before the number is taken, because parameters count from 1 and the new size is
        // this value's number.
        params.push_back(std::move(value));
        const std::string p = "$" + std::to_string(params.size());
        std::string filled = text;
        for (std::size_t at = filled.find('?'); at != std::string::npos; at = filled.find('?', at))
            filled.replace(at, 1, p);
        sql += (sql.empty() ? " WHERE " : " AND ") + filled;
    }
};

// Fails on a malformed UID or job hash instead of matching nothing. The filter's limit and
// newestFirst are not conditions and are left to EachRecord.
Result<Where> WhereOf(const RecordFilter& filter) {
    Where w;
    // The time span is half open: a record exactly at sinceMs is in, one exactly at untilMs is
    // out, so adjoining periods never count a record twice.
    if (filter.sinceMs) w.add("time_utc_ms >= ?", *filter.sinceMs);
    if (filter.untilMs) w.add("time_utc_ms < ?", *filter.untilMs);
    if (filter.station) w.add("station = ?", *filter.station);
    if (filter.unit) w.add("(unit_serial = ? OR unit_identity = ?)", *filter.unit);
    if (filter.good) w.add("good = ?", std::int64_t{*filter.good ? 1 : 0});
    if (filter.chipUid) {
        const std::optional<std::string> uid = NormalChipUid(*filter.chipUid);
        if (!uid) return NotAUid(*filter.chipUid);
        w.add("chip_uid = ?", *uid);
    }
    if (filter.serialNumber) w.add("serial_number = ?", std::int64_t{*filter.serialNumber});
    if (filter.series) w.add("series = ?", *filter.series);
    if (filter.runId) w.add("run_id = ?", *filter.runId);
    // Matches by prefix, lowercased first: "AB12" becomes the pattern "ab12%". An empty job gives
    // "%", which still drops records whose job_hash is NULL.
    if (filter.job) {
        // Hex digits only, so that the pattern holds no wildcard of the caller's.
        std::string prefix;
        for (const char c : *filter.job) {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return Status::Fail(StoreErrc::refused,
                                    "A job hash is hex digits, not \"" + *filter.job + "\"");
            prefix += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        w.add("job_hash LIKE ?", prefix + "%");
    }
    return w;
}

} // namespace

Status SqlStore::EachRecord(const RecordFilter& filter,
                            const std::function<bool(const ChipRecord&)>& onRecord) {
    Result<Where> where = WhereOf(filter);
    if (!where) return where.status;
    Where& w = where.value;
    // The id settles the order of records with the same time, so a limited query picks the same
    // ones each time.
    w.sql +=
        filter.newestFirst ? " ORDER BY time_utc_ms DESC, id DESC" : " ORDER BY time_utc_ms, id";
    if (filter.limit) {
        // Bound after the filter's values, so its number is the new size of params; with two
        // conditions set it is $3.
        w.params.emplace_back(*filter.limit);
        w.sql += " LIMIT $" + std::to_string(w.params.size());
    }
    return c_->Query(std::string("SELECT ") + kRecordColumns + " FROM chip_records" + w.sql,
                     w.params, [&onRecord](const SqlRow& row) { return onRecord(RecordOf(row)); });
}

namespace {

// The columns a grouping's keys come from, in the order of the query below
// (the time bucket is worked out from the time).
constexpr const char* kCountColumns =
    "time_utc_ms, station, unit_serial, unit_identity, channel, port, job_hash, image_path, "
    "image_sha256, chip_model, result_code, good, message";
// Positions in kCountColumns. The unit and job groupings also use positions 3 to 9 without names
// here, so reordering that list means changing KeyColumns too.
enum CountColumn : std::size_t {
    cTime,
    cStation,
    cUnitSerial = 2,
    cResultCode = 10,
    cGood,
    cMessage
};

// The order given here is the order of the cells in RecordCount::key, for both counting routes. A
// time bucket has no column of its own, so it returns none and each route works the bucket out
// itself.
std::vector<std::size_t> KeyColumns(CountBy by) {
    switch (by) {
    case CountBy::station:
        return {cStation};
    case CountBy::unit:
        // unit_serial, unit_identity, channel and port: each channel and port of a unit is a group
        // of its own.
        return {cUnitSerial, cUnitSerial + 1, cUnitSerial + 2, cUnitSerial + 3};
    case CountBy::resultCode:
        return {cResultCode};
    case CountBy::job:
        // job_hash, image_path, image_sha256 and chip_model.
        return {6, 7, 8, 9};
    case CountBy::all:
    case CountBy::timeBucket:
        break;
    }
    return {};
}

std::string KeySql(CountBy by) {
    // Split once from kCountColumns, on first use, so that the positions from KeyColumns give the
    // same columns here as in a row of the one-pass query. The separator must stay exactly a comma
    // and one space.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        std::string text = kCountColumns;
        for (std::size_t at = 0; at != std::string::npos;) {
            const std::size_t comma = text.find(", ", at);
            out.push_back(text.substr(at, comma == std::string::npos ? comma : comma - at));
            at = comma == std::string::npos ? comma : comma + 2;
        }
        return out;
    }();
    std::string keys;
    for (const std::size_t c : KeyColumns(by))
        keys += (keys.empty() ? "" : ", ") + names[c];
    return keys;
}

// One group as it is counted, row by row.
void Add(RecordCount& c, const SqlRow& row, std::int64_t time) {
    const bool good = ToInt(row[cGood]) != 0;
    // Both time checks must come before the counter goes up: a total of 0 marks the group's first
    // record, whose time is taken whatever the fields held before.
    if (c.total() == 0 || time < c.firstMs) c.firstMs = time;
    if (c.total() == 0 || time > c.lastMs) c.lastMs = time;
    ++(good ? c.good : c.failed);
    if (!good && row[cMessage] && (!c.example || *row[cMessage] < *c.example))
        c.example = row[cMessage];
}

} // namespace

// Returns one list per query, in the order of the queries. The groups within a list are in no set
// order, since neither route sorts them.
Result<std::vector<std::vector<RecordCount>>>
SqlStore::CountRecordsBy(const RecordFilter& filter, std::span<const CountQuery> queries) {
    // Checked before either route runs, as both divide by bucketMs.
    for (const CountQuery& q : queries)
        if (q.by == CountBy::timeBucket && q.bucketMs <= 0)
            return Status::Fail(StoreErrc::refused, "A time bucket must be longer than 0 ms");
    Result<Where> where = WhereOf(filter);
    if (!where) return where.status;
    // SQLite groups by sorting every row, once per query; a server hashes.
    if (c_->dialect() == SqlDialect::sqlite)
        return CountInOnePass(where.value.sql, where.value.params, queries);
    std::vector<std::vector<RecordCount>> lists;
    for (const CountQuery& q : queries) {
        auto counts = CountGrouped(where.value.sql, where.value.params, q);
        if (!counts) return counts.status;
        lists.push_back(std::move(counts.value));
    }
    return lists;
}

Result<std::vector<RecordCount>> SqlStore::CountGrouped(const std::string& where,
                                                        std::vector<SqlParam> params,
                                                        const CountQuery& query) {
    // Empty for CountBy::all, which then gets no GROUP BY and counts all matching records as one
    // group.
    std::string keys = KeySql(query.by);
    if (query.by == CountBy::timeBucket) {
        // params is this call's own copy, so the offset and bucket don't leak into the next
        // query's parameters. After two filter values the key reads "(time_utc_ms + $3) / $4".
        params.emplace_back(query.offsetMs);
        params.emplace_back(query.bucketMs);
        keys = "(time_utc_ms + $" + std::to_string(params.size() - 1) + ") / $" +
               std::to_string(params.size());
    }
    // One key per comma plus one: the job grouping has three commas, so four keys. This works as
    // long as no key expression holds a comma itself.
    const std::size_t keyCount =
        keys.empty() ? 0 : static_cast<std::size_t>(std::count(keys.begin(), keys.end(), ',')) + 1;
    std::string sql = "SELECT " + (keys.empty() ? std::string() : keys + ", ") +
                      "SUM(good), COUNT(*), MIN(time_utc_ms), MAX(time_utc_ms), "
                      "MIN(CASE WHEN good = 0 THEN message END) FROM chip_records" +
                      where;
    // Groups by position in the SELECT list, so the bucket expression need not be repeated.
    for (std::size_t i = 1; i <= keyCount; ++i)
        sql += (i == 1 ? " GROUP BY " : ", ") + std::to_string(i);
    std::vector<RecordCount> counts;
    Status s = c_->Query(sql, params, [&](const SqlRow& row) {
        // The keys come first, then good, total, first time, last time and example. Without GROUP
        // BY, SQL returns a row even when nothing matches, with a count of 0 and NULL for the sum.
        const std::int64_t total = ToInt(row.at(keyCount + 1));
        if (total == 0) return true; // no record at all: no group
        RecordCount& c = counts.emplace_back();
        c.key.assign(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(keyCount));
        c.good = ToInt(row.at(keyCount));
        // Relies on good being stored as 1 or 0, as AppendRecords does, so that its sum is a
        // count.
        c.failed = total - c.good;
        c.firstMs = ToInt(row.at(keyCount + 2));
        c.lastMs = ToInt(row.at(keyCount + 3));
        c.example = row.at(keyCount + 4);
        return true;
    });
    if (!s) return s;
    return counts;
}

Result<std::vector<std::vector<RecordCount>>>
SqlStore::CountInOnePass(const std::string& where, std::span<const SqlParam> params,
                         std::span<const CountQuery> queries) {
    std::vector<std::vector<std::size_t>> columns;
    for (const CountQuery& q : queries)
        columns.push_back(KeyColumns(q.by));
    // Each query's groups by their key, written with each cell's length so
    // that no text can pass for another key.
    std::vector<std::unordered_map<std::string, RecordCount>> groups(queries.size());
    std::string key;
    Status s = c_->Query(std::string("SELECT ") + kCountColumns + " FROM chip_records" + where,
                         params, [&](const SqlRow& row) {
                             const std::int64_t time = ToInt(row[cTime]);
                             for (std::size_t q = 0; q < queries.size(); ++q) {
                                 std::optional<std::string> bucket;
                                 if (queries[q].by == CountBy::timeBucket)
                                     bucket = std::to_string((time + queries[q].offsetMs) /
                                                             queries[q].bucketMs);
                                 key.clear();
                                 // The cells "ab" and "c" give "2:ab1:c", while "a" and "bc" give
                                 // "1:a2:bc". NULL gives "-" and an empty text "0:", so those two
                                 // stay apart as well.
                                 for (const std::size_t c : columns[q])
                                     key += row[c] ? std::to_string(row[c]->size()) + ":" + *row[c]
                                                   : std::string("-");
                                 if (bucket) key = *bucket;
                                 // Finds the group or starts it; the key cells are filled in only
                                 // for a new one. For CountBy::all the key is empty, so every row
                                 // lands in the same group.
                                 auto [at, added] = groups[q].try_emplace(key);
                                 if (added) {
                                     for (const std::size_t c : columns[q])
                                         at->second.key.push_back(row[c]);
                                     if (bucket) at->second.key.push_back(bucket);
                                 }
                                 Add(at->second, row, time);
                             }
                             return true;
                         });
    if (!s) return s;
    std::vector<std::vector<RecordCount>> lists(queries.size());
    for (std::size_t q = 0; q < queries.size(); ++q)
        for (auto& [k, c] : groups[q])
            lists[q].push_back(std::move(c));
    return lists;
}

// The filter only picks which chips to look at; their good records are then counted over the whole
// table. A chip done once in the period and once long before it is therefore reported with 2. A
// filter asking for failed records finds none, since good = 1 is added to it.
Result<std::vector<RepeatedUid>> SqlStore::RepeatedUids(const RecordFilter& filter,
                                                        std::int64_t limit) {
    Result<Where> where = WhereOf(filter);
    if (!where) return where.status;
    Where& w = where.value;
    // The period's good chips with a UID, each looked up by the UID's index.
    const std::string picked = "SELECT DISTINCT chip_model, chip_uid FROM chip_records" + w.sql +
                               (w.sql.empty() ? " WHERE " : " AND ") +
                               "good = 1 AND chip_uid IS NOT NULL AND chip_model IS NOT NULL";
    w.params.emplace_back(limit);
    const std::string sql =
        "SELECT p.chip_model, p.chip_uid, COUNT(*), MIN(o.time_utc_ms), MAX(o.time_utc_ms) "
        "FROM (" +
        picked +
        ") p JOIN chip_records o ON o.chip_uid = p.chip_uid AND o.chip_model = p.chip_model "
        "AND o.good = 1 GROUP BY p.chip_model, p.chip_uid HAVING COUNT(*) > 1 "
        "ORDER BY MAX(o.time_utc_ms) DESC, p.chip_uid, p.chip_model LIMIT $" +
        std::to_string(w.params.size());
    std::vector<RepeatedUid> list;
    const Status s = c_->Query(sql, w.params, [&](const SqlRow& row) {
        RepeatedUid& r = list.emplace_back();
        r.chipModel = row.at(0).value_or("");
        r.chipUid = row.at(1).value_or("");
        r.goodRecords = ToInt(row.at(2));
        r.firstMs = ToInt(row.at(3));
        r.lastMs = ToInt(row.at(4));
        return true;
    });
    if (!s) return s;
    return list;
}

Result<std::vector<YieldRow>> SqlStore::Yield(YieldBy by, std::optional<std::int64_t> sinceMs) {
    const char* key = "station";
    switch (by) {
    case YieldBy::unit:
        // A unit without a serial is grouped under its identity instead.
        key = "COALESCE(unit_serial, unit_identity)";
        break;
    case YieldBy::station:
        key = "station";
        break;
    case YieldBy::hour:
        // Whole hours since 1970 by integer division: 7200000 ms gives 2, which HourText later
        // writes as "1970-01-01 02:00Z".
        key = "time_utc_ms / 3600000";
        break;
    case YieldBy::job:
        key = "job_hash";
        break;
    }
    std::string sql = std::string("SELECT ") + key + ", SUM(good), COUNT(*) FROM chip_records";
    std::vector<SqlParam> params;
    if (sinceMs) {
        sql += " WHERE time_utc_ms >= $1";
        params.emplace_back(*sinceMs);
    }
    sql += " GROUP BY 1";
    SqlRows rows;
    if (Status s = c_->Exec(sql, params, &rows); !s) return s;
    // Sorted here: the two databases put NULL at opposite ends, and hours
    // sort as numbers.
    std::sort(rows.begin(), rows.end(), [by](const SqlRow& a, const SqlRow& b) {
        // Puts the group without a key first, and gives false when both are NULL, as std::sort
        // needs for equal elements.
        if (!a[0] || !b[0]) return !a[0] && b[0];
        if (by == YieldBy::hour) return std::stoll(*a[0]) < std::stoll(*b[0]);
        return *a[0] < *b[0];
    });
    std::vector<YieldRow> list;
    for (const SqlRow& row : rows) {
        YieldRow& y = list.emplace_back();
        // A NULL group leaves y.key as it was made. Hours become text only here, after the sort
        // has compared them as numbers.
        if (row[0]) y.key = by == YieldBy::hour ? HourText(std::stoll(*row[0])) : *row[0];
        y.good = ToInt(row[1]);
        y.total = ToInt(row[2]);
        y.failed = y.total - y.good;
    }
    return list;
}

} // namespace korvel::store
