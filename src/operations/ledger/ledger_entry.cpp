/*
 * Builds ledger entries, applies them to the production store and converts them to and from single
 * JSON lines. An entry comes from one of the builders or is read back from a line, and ends in
 * ApplyLedgerEntry, which picks the store call by its kind. Writer and reader must agree on keys
 * and kind names, since a later run may read the line. Optional fields that hold nothing are left
 * out and come back empty.
 */
#include "operations/ledger/ledger_entry.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace korvel::operations {

namespace {

using Json = nlohmann::json;

const char* KindName(LedgerEntry::Kind kind) {
    switch (kind) {
    case LedgerEntry::Kind::assign:
        return "assign";
    case LedgerEntry::Kind::settle:
        return "settle";
    case LedgerEntry::Kind::end:
        return "end";
    }
    return "?";
}

template <typename T> void Put(Json& json, const char* key, const std::optional<T>& value) {
    if (value) json[key] = *value;
}

// A missing key and an explicit null both leave the value unset, while a value of the wrong type
// throws and makes ReadLedgerEntryLine return nullopt.
template <typename T> void Get(const Json& json, const char* key, std::optional<T>& value) {
    const auto at = json.find(key);
    if (at != json.end() && !at->is_null()) value = at->get<T>();
}

// Only numbers this run still holds untaken may go back.
std::vector<std::uint32_t> StillUntaken(store::ProductionStore& db, const LedgerEntry& entry,
                                        store::Status& status) {
    std::vector<std::uint32_t> kept;
    for (const std::uint32_t number : entry.numbers) {
        const auto rows = db.FindNumber(number, entry.series);
        // One failed lookup gives up the whole list, so that the caller sees the error and does
        // not hand back a partial set.
        if (!rows) {
            status = rows.status;
            return {};
        }
        // One matching row is enough: reserved, without a channel, and of this run. If an end
        // lists 5, 6 and 7 and 6 has since gone to another run, 5 and 7 are kept.
        const bool ours = std::any_of(rows.value.begin(), rows.value.end(), [&](const auto& row) {
            return row.state == store::SerialState::reserved && !row.channel &&
                   row.runId == entry.runId;
        });
        if (ours) kept.push_back(number);
    }
    return kept;
}

} // namespace

LedgerEntry AssignEntry(const std::string& series, std::uint32_t number,
                        const store::ReserveRequest& holder) {
    LedgerEntry entry;
    entry.kind = LedgerEntry::Kind::assign;
    entry.series = series;
    entry.numbers = {number};
    entry.holder = holder;
    return entry;
}

LedgerEntry SettleEntry(const std::string& series, std::uint32_t number, store::SerialState state) {
    LedgerEntry entry;
    entry.kind = LedgerEntry::Kind::settle;
    entry.series = series;
    entry.numbers = {number};
    entry.state = state;
    return entry;
}

LedgerEntry EndEntry(const std::string& series, std::optional<std::int64_t> runId,
                     std::vector<std::uint32_t> untaken) {
    LedgerEntry entry;
    entry.kind = LedgerEntry::Kind::end;
    entry.series = series;
    entry.runId = runId;
    entry.numbers = std::move(untaken);
    return entry;
}

store::Status ApplyLedgerEntry(store::ProductionStore& db, const LedgerEntry& entry, bool late) {
    switch (entry.kind) {
    case LedgerEntry::Kind::assign:
        return db.Assign(entry.series, entry.numbers.at(0), entry.holder);
    case LedgerEntry::Kind::settle:
        return db.Settle(entry.series, entry.numbers.at(0), entry.state);
    case LedgerEntry::Kind::end: {
        store::Status status;
        std::vector<std::uint32_t> untaken = entry.numbers;
        if (late && entry.runId) untaken = StillUntaken(db, entry, status);
        // Returning here leaves the numbers and the run as they are, so the entry can be applied
        // again from the start.
        if (!status) return status;
        if (!untaken.empty()) {
            const auto back = db.ReturnNumbers(entry.series, untaken);
            // A series gone meanwhile has nothing to take back.
            if (!back && back.status.code == store::StoreErrc::unavailable) return back.status;
        }
        // Closing the run comes last, so after an unavailable answer above it is still open when
        // the entry is tried again. An end without a run only gives numbers back.
        return entry.runId ? db.EndRun(*entry.runId) : store::Status{};
    }
    }
    return store::Status::Fail(store::StoreErrc::refused, "not a ledger entry");
}

std::string LedgerEntryLine(const LedgerEntry& entry) {
    Json json;
    json["kind"] = KindName(entry.kind);
    json["series"] = entry.series;
    json["numbers"] = entry.numbers;
    if (entry.kind == LedgerEntry::Kind::settle)
        json["state"] = store::SerialStateName(entry.state);
    if (entry.kind == LedgerEntry::Kind::assign) {
        const store::ReserveRequest& h = entry.holder;
        Json holder = Json::object();
        Put(holder, "station", h.station);
        Put(holder, "channel", h.channel);
        Put(holder, "port", h.port);
        Put(holder, "unit", h.unitIdentity);
        Put(holder, "job", h.jobHash);
        Put(holder, "run", h.runId);
        json["holder"] = std::move(holder);
    }
    Put(json, "run", entry.runId);
    // Replaced rather than refused: a port or unit name is outside text.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<LedgerEntry> ReadLedgerEntryLine(const std::string& line) {
    // With exceptions turned off, broken JSON becomes a discarded value, which is not an object
    // and fails the next test.
    const Json json = Json::parse(line, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    try {
        LedgerEntry entry;
        const std::string kind = json.at("kind").get<std::string>();
        entry.series = json.at("series").get<std::string>();
        entry.numbers = json.at("numbers").get<std::vector<std::uint32_t>>();
        Get(json, "run", entry.runId);
        if (kind == "end") {
            entry.kind = LedgerEntry::Kind::end;
            return entry;
        }
        // Assign and settle use numbers.at(0) when applied, so a list of any other length is
        // turned away here; an end may carry none or many.
        if (entry.numbers.size() != 1) return std::nullopt;
        if (kind == "settle") {
            entry.kind = LedgerEntry::Kind::settle;
            const std::string state = json.at("state").get<std::string>();
            if (state == store::SerialStateName(store::SerialState::good))
                entry.state = store::SerialState::good;
            else if (state == store::SerialStateName(store::SerialState::failed))
                entry.state = store::SerialState::failed;
            else
                return std::nullopt;
            return entry;
        }
        if (kind != "assign") return std::nullopt;
        entry.kind = LedgerEntry::Kind::assign;
        // The holder object is written without a series, so it is filled in from the entry's.
        entry.holder.series = entry.series;
        const Json& holder = json.at("holder");
        Get(holder, "station", entry.holder.station);
        Get(holder, "channel", entry.holder.channel);
        Get(holder, "port", entry.holder.port);
        Get(holder, "unit", entry.holder.unitIdentity);
        Get(holder, "job", entry.holder.jobHash);
        Get(holder, "run", entry.holder.runId);
        return entry;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

} // namespace korvel::operations
