// The serial-number ledger: series, reservations and verdicts.

#include <algorithm>

#include "store/sql_store.h"

namespace korvel::store {

namespace {

// Reads a state column back. NULL or a name not in the list counts as reserved, the same default
// SerialStateName uses in the other direction.
SerialState StateOf(const std::optional<std::string>& name) {
    for (SerialState s : {SerialState::good, SerialState::failed, SerialState::abandoned})
        if (name == SerialStateName(s)) return s;
    return SerialState::reserved;
}

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

Status NoSuchSeries(const std::string& name) {
    return Status::Fail(StoreErrc::refused, "There is no serial-number series " + Quoted(name));
}

SeriesInfo SeriesOf(const SqlRow& row) {
    SeriesInfo info;
    info.name = row.at(0).value_or("");
    info.start = static_cast<std::uint32_t>(ToInt(row.at(1)));
    info.increment = static_cast<std::uint32_t>(ToInt(row.at(2)));
    // Not narrowed to 32 bits: after 4294967295 is issued with increment 1, the next value is
    // 4294967296.
    info.next = ToInt(row.at(3));
    info.issued = ToInt(row.at(4));
    info.returned = ToInt(row.at(5));
    // min over no rows is NULL, so firstReturned is left alone when nothing waits to be reissued.
    if (const std::optional<std::int64_t> first = ToOptionalInt(row.at(6)))
        info.firstReturned = static_cast<std::uint32_t>(*first);
    return info;
}

// The counts and the lowest returned number are worked out by the query for each series, not
// stored with it. SeriesOf reads the columns by position.
constexpr const char* kSeriesColumns =
    "SELECT s.name, s.start_value, s.increment, s.next_value, "
    "(SELECT count(*) FROM serial_numbers n WHERE n.series = s.name), "
    "(SELECT count(*) FROM serial_returned r WHERE r.series = s.name), "
    "(SELECT min(number) FROM serial_returned r WHERE r.series = s.name) FROM serial_series s";

} // namespace

// Tries to create the series, then reads the row back and decides from what is recorded, all in
// one write transaction. For a series started at 100 whose next number is 150, a start of 100
// continues at 150, a start of 200 moves it there, and 120 is refused.
Result<SeriesInfo> SqlStore::OpenSeries(const std::string& name, std::uint32_t start,
                                        std::uint32_t increment) {
    if (name.empty())
        return Status::Fail(StoreErrc::refused, "A serial-number series needs a name");
    // ReserveBlock and ReturnNumbers rely on this range: an increment of 0 would issue one number
    // again and again and could keep the search in ReturnNumbers from ending.
    if (increment < 1 || increment > kMaxIncrement) {
        return Status::Fail(StoreErrc::refused, "The increment of serial-number series " +
                                                    Quoted(name) + " must be 1 to 0xFFFF, not " +
                                                    std::to_string(increment));
    }
    WriteTransaction transaction(*c_);
    if (!transaction.begun()) return transaction.begun();
    // $2 fills both start_value and next_value, so a new series issues its start first. An
    // existing row is left untouched.
    Status s = c_->Exec("INSERT INTO serial_series (name, start_value, increment, next_value) "
                        "VALUES ($1, $2, $3, $2) ON CONFLICT (name) DO NOTHING",
                        {name, std::int64_t{start}, std::int64_t{increment}});
    if (!s) return s;
    SqlRows rows;
    s = c_->Exec(std::string("SELECT start_value, next_value FROM serial_series WHERE name = $1") +
                     forUpdate(),
                 {name}, &rows);
    if (!s) return s;
    const std::int64_t recordedStart = ToInt(rows.at(0).at(0));
    const std::int64_t next = ToInt(rows.at(0).at(1));
    // A series just inserted comes through here as well, its recorded start being the one given.
    if (start == recordedStart) {
        s = c_->Exec("UPDATE serial_series SET increment = $2 WHERE name = $1",
                     {name, std::int64_t{increment}});
    } else if (start >= next) {
        s = c_->Exec("UPDATE serial_series SET start_value = $2, next_value = $2, increment = $3 "
                     "WHERE name = $1",
                     {name, std::int64_t{start}, std::int64_t{increment}});
    } else {
        // The transaction's destructor rolls back; the existing row has not been changed by then.
        return Status::Fail(StoreErrc::refused, "The start " + HexNumber(start) +
                                                    " of serial-number series " + Quoted(name) +
                                                    " is below the numbers it has issued: its next "
                                                    "number is " +
                                                    HexNumber(next));
    }
    if (!s) return s;
    if (s = transaction.Commit(); !s) return s;
    return Series(name);
}

Result<SeriesInfo> SqlStore::Series(const std::string& name) {
    SqlRows rows;
    if (Status s = c_->Exec(std::string(kSeriesColumns) + " WHERE s.name = $1", {name}, &rows); !s)
        return s;
    if (rows.empty()) return NoSuchSeries(name);
    return SeriesOf(rows[0]);
}

Result<std::vector<SeriesInfo>> SqlStore::ListSeries() {
    SqlRows rows;
    if (Status s = c_->Exec(std::string(kSeriesColumns) + " ORDER BY s.name", {}, &rows); !s)
        return s;
    std::vector<SeriesInfo> list;
    for (const SqlRow& row : rows)
        list.push_back(SeriesOf(row));
    return list;
}

namespace {

constexpr const char* kEntryColumns =
    "SELECT series, number, state, run_id, station, channel, port, unit_identity, job_hash, "
    "reserved_ms, settled_ms FROM serial_numbers ";

// Takes the status of the query along with its rows, so ListNumbers and FindNumber pass on a
// failure without a check of their own.
Result<std::vector<SerialEntry>> EntriesOf(const Status& s, const SqlRows& rows) {
    if (!s) return s;
    std::vector<SerialEntry> list;
    list.reserve(rows.size());
    for (const SqlRow& row : rows) {
        SerialEntry& e = list.emplace_back();
        e.series = row.at(0).value_or("");
        e.number = static_cast<std::uint32_t>(ToInt(row.at(1)));
        e.state = StateOf(row.at(2));
        e.runId = ToOptionalInt(row.at(3));
        e.station = row.at(4);
        if (row.at(5)) e.channel = static_cast<int>(ToInt(row.at(5)));
        e.port = row.at(6);
        e.unitIdentity = row.at(7);
        e.jobHash = row.at(8);
        e.reservedMs = ToInt(row.at(9));
        e.settledMs = ToOptionalInt(row.at(10));
    }
    return list;
}

} // namespace

Result<std::vector<SerialEntry>> SqlStore::ListNumbers(const std::string& series) {
    SqlRows rows;
    const Status s =
        c_->Exec(std::string(kEntryColumns) + "WHERE series = $1 ORDER BY number", {series}, &rows);
    return EntriesOf(s, rows);
}

Result<std::vector<SerialEntry>> SqlStore::FindNumber(std::uint32_t number,
                                                      const std::optional<std::string>& series) {
    SqlRows rows;
    const Status s =
        series ? c_->Exec(std::string(kEntryColumns) + "WHERE number = $1 AND series = $2",
                          {std::int64_t{number}, *series}, &rows)
               : c_->Exec(std::string(kEntryColumns) + "WHERE number = $1 ORDER BY series",
                          {std::int64_t{number}}, &rows);
    return EntriesOf(s, rows);
}

// A block of one, so single numbers follow the same rules for returned numbers and the series'
// end.
Result<std::uint32_t> SqlStore::Reserve(const ReserveRequest& request) {
    Result<std::vector<std::uint32_t>> block = ReserveBlock(request, 1);
    if (!block) return block.status;
    return block.value.front();
}

namespace {

// Which of the lowest returned numbers a reservation of `count` takes: a
// lease takes any (its numbers go to chips one by one), a unit's block only
// a run of exactly `count` numbers `increment` apart (the unit counts on
// from the first). Taken numbers are always all those up to the last one.
std::vector<std::int64_t> ReturnedTaken(const SqlRows& lowest, std::uint32_t count,
                                        std::int64_t increment, bool anyOrder) {
    std::vector<std::int64_t> numbers;
    for (const SqlRow& row : lowest)
        numbers.push_back(ToInt(row.at(0)));
    // Too few returned numbers cannot make a unit's block, so it takes none of them; a lease takes
    // what there is and the caller adds fresh ones.
    if (anyOrder || numbers.size() < count) return anyOrder ? numbers : std::vector<std::int64_t>{};
    // With increment 5, 105 and 110 pass as a block of two; 105 and 115 do not, and stay for a
    // later reservation.
    for (std::size_t i = 1; i < numbers.size(); ++i)
        if (numbers[i] != numbers[i - 1] + increment) return {};
    return numbers;
}

} // namespace

// Takes numbers in one of two ways. The first UPDATE serves the usual case alone; when it changes
// no row, the longer way finds out why and may combine returned numbers with fresh ones. Both
// leave returned, first, increment and fresh set for the shared inserts below, and an early return
// before the commit rolls everything back.
Result<std::vector<std::uint32_t>> SqlStore::ReserveBlock(const ReserveRequest& request,
                                                          std::uint32_t count) {
    if (count == 0)
        return Status::Fail(StoreErrc::refused, "A reservation needs at least one number");
    const std::int64_t n = count;
    const std::int64_t now = nowMs_();
    WriteTransaction transaction(*c_);
    if (!transaction.begun()) return transaction.begun();
    // Usually nothing was given back: one statement takes the numbers and
    // moves the series on, in SQLite under the write lock, in PostgreSQL
    // under the row lock the UPDATE holds until the commit, so two stations
    // can never take the same numbers.
    SqlRows rows;
    // The limit is on the last number taken, not on the new next_value. RETURNING sees the row
    // after the update, so the subtraction gives back the first number: next 100, increment 5 and
    // three numbers take 100, 105 and 110, leave 115 and return 115 - 15 = 100.
    Status s = c_->Exec("UPDATE serial_series SET next_value = next_value + increment * $2 "
                        "WHERE name = $1 AND next_value + increment * ($2 - 1) <= 4294967295 "
                        "AND NOT EXISTS (SELECT 1 FROM serial_returned r WHERE r.series = $1) "
                        "RETURNING next_value - increment * $2, increment",
                        {request.series, n}, &rows);
    if (!s) return s;
    std::vector<std::int64_t> returned;
    std::int64_t first = 0;
    std::int64_t increment = 1;
    std::int64_t fresh = n; // numbers taken at the series' end
    if (!rows.empty()) {
        first = ToInt(rows[0].at(0));
        increment = ToInt(rows[0].at(1));
    } else {
        // No row came back for one of three reasons: there is no such series, returned numbers are
        // waiting, or the end is too near. The reads below tell them apart.
        rows.clear();
        s = c_->Exec(
            std::string("SELECT next_value, increment FROM serial_series WHERE name = $1") +
                forUpdate(),
            {request.series}, &rows);
        if (!s) return s;
        if (rows.empty()) return NoSuchSeries(request.series);
        const std::int64_t next = ToInt(rows[0].at(0));
        increment = ToInt(rows[0].at(1));
        rows.clear();
        s = c_->Exec("SELECT number FROM serial_returned WHERE series = $1 ORDER BY number "
                     "LIMIT $2",
                     {request.series, n}, &rows);
        if (!s) return s;
        // Without a channel this is a lease, whose numbers may lie anywhere; a single number needs
        // no neighbours either. Only a block of several for one unit must be consecutive.
        returned = ReturnedTaken(rows, count, increment, !request.channel || count == 1);
        fresh = n - static_cast<std::int64_t>(returned.size());
        // Only fresh numbers can run out: a lease met wholly from returned numbers succeeds even
        // at the end of the series.
        if (fresh > 0 && next + increment * (fresh - 1) > kLastSerialNumber)
            return Status::Fail(StoreErrc::exhausted,
                                SeriesExhaustedText(request.series, next, count));
        first = next;
        if (fresh > 0)
            s = c_->Exec("UPDATE serial_series SET next_value = $2 WHERE name = $1",
                         {request.series, next + increment * fresh});
        if (!s) return s;
    }
    // No channel becomes a NULL parameter. ReturnNumbers takes back only rows whose channel is
    // NULL, so this is what marks a number as leased.
    const SqlParam channel = request.channel;
    const std::int64_t lastReturned = returned.empty() ? -1 : returned.back();
    // The three inserts below share this list by position, so a change of order must be made in
    // all of them.
    const std::initializer_list<SqlParam> params = {
        request.series,       first,           increment, fresh,
        request.runId,        request.station, channel,   request.port,
        request.unitIdentity, request.jobHash, now,       lastReturned};
    if (!returned.empty()) {
        // Returned numbers move back into the ledger as new reservations. The range up to the last
        // one is enough, because ReturnedTaken takes the lowest without skipping any. Copying must
        // come before deleting, as the insert reads the rows the delete removes.
        s = c_->Exec("INSERT INTO serial_numbers (series, number, state, run_id, station, "
                     "channel, port, unit_identity, job_hash, reserved_ms) "
                     "SELECT $1, number, 'reserved', CAST($5 AS BIGINT), $6, "
                     "CAST($7 AS INTEGER), $8, $9, $10, $11 FROM serial_returned "
                     "WHERE series = $1 AND number <= $12",
                     params);
        if (s)
            s = c_->Exec("DELETE FROM serial_returned WHERE series = $1 AND number <= $2",
                         {request.series, lastReturned});
        if (!s) return s;
    }
    if (fresh == 1) {
        s = c_->Exec("INSERT INTO serial_numbers (series, number, state, run_id, station, "
                     "channel, port, unit_identity, job_hash, reserved_ms) "
                     "VALUES ($1, $2, 'reserved', $5, $6, $7, $8, $9, $10, $11)",
                     params);
    } else if (fresh > 1) {
        // k counts from 0 to fresh - 1, so one statement writes the whole block: first 100,
        // increment 5 and fresh 3 give 100, 105 and 110.
        s = c_->Exec("WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k "
                     "WHERE i + 1 < $4) "
                     "INSERT INTO serial_numbers (series, number, state, run_id, station, "
                     "channel, port, unit_identity, job_hash, reserved_ms) "
                     "SELECT $1, $2 + i * $3, 'reserved', CAST($5 AS BIGINT), $6, "
                     "CAST($7 AS INTEGER), $8, $9, $10, $11 FROM k",
                     params);
    }
    if (!s) return s;
    if (s = transaction.Commit(); !s) return s;
    // The list is built only after the commit, so no number leaves here that is not recorded.
    // Returned numbers come first; for a unit's block the list is wholly returned or wholly fresh,
    // and so consecutive.
    std::vector<std::uint32_t> numbers;
    numbers.reserve(count);
    for (const std::int64_t r : returned)
        numbers.push_back(static_cast<std::uint32_t>(r));
    for (std::int64_t i = 0; i < fresh; ++i)
        numbers.push_back(static_cast<std::uint32_t>(first + i * increment));
    return numbers;
}

// The state test is part of the UPDATE, so of two verdicts on one number only the first takes
// effect. An abandoned number is accepted too, so a verdict that arrives after its run was closed
// still counts.
Status SqlStore::Settle(const std::string& series, std::uint32_t number, SerialState state) {
    if (state != SerialState::good && state != SerialState::failed)
        return Status::Fail(StoreErrc::refused, "A serial number is settled as good or failed");
    SqlRows rows;
    Status s = c_->Exec("UPDATE serial_numbers SET state = $3, settled_ms = $4 "
                        "WHERE series = $1 AND number = $2 AND state IN ('reserved', 'abandoned') "
                        "RETURNING number",
                        {series, std::int64_t{number}, SerialStateName(state), nowMs_()}, &rows);
    if (!s) return s;
    if (!rows.empty()) return {};
    // Reached only when nothing was updated; the state is read just to say why. The list of rows
    // is still empty here, so rows[0] is the row of this query.
    if (s = c_->Exec("SELECT state FROM serial_numbers WHERE series = $1 AND number = $2",
                     {series, std::int64_t{number}}, &rows);
        !s)
        return s;
    if (rows.empty()) {
        return Status::Fail(StoreErrc::refused, "Serial number " + HexNumber(number) +
                                                    " of series " + Quoted(series) +
                                                    " was never reserved");
    }
    return Status::Fail(StoreErrc::refused, "Serial number " + HexNumber(number) + " of series " +
                                                Quoted(series) + " is already settled as " +
                                                rows[0].at(0).value_or("?"));
}

// Only the holder's columns change: state, run, station and times stay as reserved. Once a channel
// is set, ReturnNumbers no longer gives the number back.
Status SqlStore::Assign(const std::string& series, std::uint32_t number,
                        const ReserveRequest& holder) {
    const SqlParam channel = holder.channel;
    return c_->Exec(
        "UPDATE serial_numbers SET channel = CAST($3 AS INTEGER), port = $4, "
        "unit_identity = $5, job_hash = $6 WHERE series = $1 AND number = $2",
        {series, std::int64_t{number}, channel, holder.port, holder.unitIdentity, holder.jobHash});
}

namespace {

// "$first, $first+1, …" for `count` parameters: an IN list whose values
// still travel as parameters.
std::string Placeholders(std::size_t first, std::size_t count) {
    std::string list;
    // Placeholders(2, 3) gives "$2, $3, $4", which leaves $1 to the series as SeriesAndNumbers
    // fills it.
    for (std::size_t i = 0; i < count; ++i)
        list += (i ? ", $" : "$") + std::to_string(first + i);
    return list;
}

std::vector<SqlParam> SeriesAndNumbers(const std::string& series,
                                       std::span<const std::int64_t> numbers) {
    std::vector<SqlParam> params{series};
    for (const std::int64_t n : numbers)
        params.emplace_back(n);
    return params;
}

} // namespace

// A fixed number of statements whatever the count: at the end of a run on a
// slow link each round trip counts, and the run's end has a deadline.
Result<std::uint32_t> SqlStore::ReturnNumbers(const std::string& series,
                                              std::span<const std::uint32_t> numbers) {
    // Besides saving a transaction, this keeps the IN list below from being empty, which
    // PostgreSQL does not accept.
    if (numbers.empty()) return std::uint32_t{0};
    std::vector<std::int64_t> asked(numbers.begin(), numbers.end());
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    WriteTransaction transaction(*c_);
    if (!transaction.begun()) return transaction.begun();
    SqlRows rows;
    Status s =
        c_->Exec(std::string("SELECT next_value, increment FROM serial_series WHERE name = $1") +
                     forUpdate(),
                 {series}, &rows);
    if (!s) return s;
    if (rows.empty()) return NoSuchSeries(series);
    const std::int64_t next = ToInt(rows[0].at(0));
    const std::int64_t increment = ToInt(rows[0].at(1));
    rows.clear();
    // Only numbers still reserved and never handed to a channel may go.
    s = c_->Exec("SELECT number FROM serial_numbers WHERE series = $1 AND state = 'reserved' "
                 "AND channel IS NULL AND number IN (" +
                     Placeholders(2, asked.size()) + ")",
                 SeriesAndNumbers(series, asked), &rows);
    if (!s) return s;
    // Numbers the query left out, being settled, abandoned, unknown or on a channel, are skipped
    // without an error.
    std::vector<std::int64_t> untaken;
    for (const SqlRow& row : rows)
        untaken.push_back(ToInt(row.at(0)));
    // binary_search below needs order, and the query gave none. The next query sorts its own rows.
    std::sort(untaken.begin(), untaken.end());
    rows.clear();
    // Numbers given back earlier (by this station or another) count as
    // untaken too when the series' end comes down to them.
    if (s = c_->Exec("SELECT number FROM serial_returned WHERE series = $1 ORDER BY number",
                     {series}, &rows);
        !s)
        return s;
    std::vector<std::int64_t> before;
    for (const SqlRow& row : rows)
        before.push_back(ToInt(row.at(0)));
    // From the series' end down: each untaken number there goes back, and the
    // one below may then be at the end too. The others wait, given back, for
    // the next reservation of any station.
    std::int64_t newNext = next;
    // With next 130 and increment 5, untaken 125 and 115 and an earlier returned 120, newNext goes
    // 125, 120, 115 and stops as 110 is in neither list. Without the 120 it would stop at 125, and
    // 115 would be a gap.
    while (std::binary_search(untaken.begin(), untaken.end(), newNext - increment) ||
           std::binary_search(before.begin(), before.end(), newNext - increment))
        newNext -= increment;
    std::vector<std::int64_t> back, gaps;
    for (const std::int64_t n : untaken)
        (n >= newNext ? back : gaps).push_back(n);
    if (newNext != next) {
        s = c_->Exec("UPDATE serial_series SET next_value = $2 WHERE name = $1 AND next_value = $3",
                     {series, newNext, next});
        // Earlier returned numbers at or above the new end will be issued again as fresh ones;
        // left in serial_returned they would be issued twice.
        if (s)
            s = c_->Exec("DELETE FROM serial_returned WHERE series = $1 AND number >= $2",
                         {series, newNext});
        if (!s) return s;
    }
    if (!untaken.empty()) {
        // Both kinds leave the ledger, those at the end and the gaps, because issuing a number
        // again inserts a new row for it.
        s = c_->Exec("DELETE FROM serial_numbers WHERE series = $1 AND number IN (" +
                         Placeholders(2, untaken.size()) + ")",
                     SeriesAndNumbers(series, untaken));
        if (!s) return s;
    }
    if (!gaps.empty()) {
        // The parameters are the series, the numbers and last the time. Two gaps make the time $4
        // and the rows ($1, $2, $4), ($1, $3, $4).
        std::vector<SqlParam> params = SeriesAndNumbers(series, gaps);
        params.emplace_back(nowMs_());
        const std::string now = "$" + std::to_string(gaps.size() + 2);
        std::string values;
        for (std::size_t i = 0; i < gaps.size(); ++i)
            values += (i ? ", ($1, $" : "($1, $") + std::to_string(i + 2) + ", " + now + ")";
        s = c_->Exec("INSERT INTO serial_returned (series, number, returned_ms) VALUES " + values,
                     params);
        if (!s) return s;
    }
    if (s = transaction.Commit(); !s) return s;
    // Counts the gaps as well as the numbers at the end, but not the ones skipped.
    return static_cast<std::uint32_t>(untaken.size());
}

} // namespace korvel::store
