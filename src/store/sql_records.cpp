// The chip records: appended in batches, asked for by time, station, unit,
// UID and serial number, and counted into yields.

#include "store/sql_store.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

namespace korvel::store {
namespace {

constexpr const char* kRecordColumns =
    "id, time_utc_ms, utc_offset_min, station, operator_name, program_version, run_id, "
    "operation, channel, port, unit_identity, unit_serial, chip_model, chip_uid, job_hash, "
    "image_path, image_sha256, flash_crc, flash_acc, nvm_crc, nvm_acc, option_crc, "
    "serial_number, good, result_code, message, duration_ms, retries, record_key";

// Capitals, without a "0x"; nothing when it is not hex.
std::optional<std::string> NormalUid(std::string_view hex) {
    if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.remove_prefix(2);
    if (hex.empty()) return std::nullopt;
    std::string out;
    out.reserve(hex.size());
    for (char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

template <typename T> std::optional<T> Narrow(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return static_cast<T>(std::stoll(*text));
}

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
    return x;
}

// "YYYY-MM-DD HH:00Z" of an hour counted from 1970.
std::string HourText(std::int64_t hour) {
    using namespace std::chrono;
    const sys_days day{days{hour >= 0 ? hour / 24 : (hour - 23) / 24}};
    const year_month_day ymd{day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:00Z", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long long>(((hour % 24) + 24) % 24));
    return text;
}

} // namespace

Status SqlStore::AppendRecords(std::span<const ChipRecord> records) {
    std::vector<std::optional<std::string>> uids;
    uids.reserve(records.size());
    for (const ChipRecord& x : records) {
        if (!x.chipUid) {
            uids.emplace_back();
            continue;
        }
        std::optional<std::string> uid = NormalUid(*x.chipUid);
        if (!uid)
            return Status::Fail(StoreErrc::refused,
                                "A chip UID must be hex digits, not \"" + *x.chipUid + "\"");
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
            "duration_ms, retries, record_key) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, "
            "$11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21, $22, $23, $24, $25, $26, "
            "$27, $28) ON CONFLICT DO NOTHING",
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
             x.recordKey});
        if (!s) return s;
    }
    return transaction.Commit();
}

Result<std::vector<ChipRecord>> SqlStore::QueryRecords(const std::string& where,
                                                       std::span<const SqlParam> params) {
    SqlRows rows;
    Status s = c_->Exec(std::string("SELECT ") + kRecordColumns + " FROM chip_records" + where,
                        params, &rows);
    if (!s) return s;
    std::vector<ChipRecord> list;
    list.reserve(rows.size());
    for (const SqlRow& row : rows)
        list.push_back(RecordOf(row));
    return list;
}

Result<std::vector<ChipRecord>> SqlStore::ListRecords(const RecordFilter& filter) {
    // Only the conditions set join the query; their values stay parameters.
    std::vector<SqlParam> params;
    std::string where;
    const auto condition = [&](const std::string& text, SqlParam value) {
        params.push_back(std::move(value));
        const std::string p = "$" + std::to_string(params.size());
        std::string filled = text;
        for (std::size_t at = filled.find('?'); at != std::string::npos; at = filled.find('?', at))
            filled.replace(at, 1, p);
        where += (where.empty() ? " WHERE " : " AND ") + filled;
    };
    if (filter.sinceMs) condition("time_utc_ms >= ?", *filter.sinceMs);
    if (filter.untilMs) condition("time_utc_ms < ?", *filter.untilMs);
    if (filter.station) condition("station = ?", *filter.station);
    if (filter.unit) condition("(unit_serial = ? OR unit_identity = ?)", *filter.unit);
    if (filter.good) condition("good = ?", std::int64_t{*filter.good ? 1 : 0});
    where += " ORDER BY time_utc_ms, id";
    if (filter.limit) {
        params.emplace_back(*filter.limit);
        where += " LIMIT $" + std::to_string(params.size());
    }
    return QueryRecords(where, params);
}

Result<std::vector<ChipRecord>> SqlStore::FindByUid(std::string_view uidHex) {
    const std::optional<std::string> uid = NormalUid(uidHex);
    if (!uid) {
        return Status::Fail(StoreErrc::refused,
                            "A chip UID must be hex digits, not \"" + std::string(uidHex) + "\"");
    }
    const SqlParam params[] = {*uid};
    return QueryRecords(" WHERE chip_uid = $1 ORDER BY time_utc_ms, id", params);
}

Result<std::vector<ChipRecord>> SqlStore::FindBySerial(std::uint32_t serialNumber) {
    const SqlParam params[] = {std::int64_t{serialNumber}};
    return QueryRecords(" WHERE serial_number = $1 ORDER BY time_utc_ms, id", params);
}

Result<std::vector<YieldRow>> SqlStore::Yield(YieldBy by, std::optional<std::int64_t> sinceMs) {
    const char* key = "station";
    switch (by) {
    case YieldBy::unit:
        key = "COALESCE(unit_serial, unit_identity)";
        break;
    case YieldBy::station:
        key = "station";
        break;
    case YieldBy::hour:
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
        if (!a[0] || !b[0]) return !a[0] && b[0];
        if (by == YieldBy::hour) return std::stoll(*a[0]) < std::stoll(*b[0]);
        return *a[0] < *b[0];
    });
    std::vector<YieldRow> list;
    for (const SqlRow& row : rows) {
        YieldRow& y = list.emplace_back();
        if (row[0]) y.key = by == YieldBy::hour ? HourText(std::stoll(*row[0])) : *row[0];
        y.good = ToInt(row[1]);
        y.total = ToInt(row[2]);
        y.failed = y.total - y.good;
    }
    return list;
}

} // namespace korvel::store
