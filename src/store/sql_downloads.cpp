// The downloads into the units: appended by the record writer, the last one
// of a port looked up when off-line results are collected, and found by a
// number of their block.

#include "store/sql_store.h"

namespace korvel::store {
namespace {

// DownloadOf reads these columns by position, so the order here and its indices change together.
// The d. prefix keeps download_key apart from the column of the same name in the chip_records
// subqueries of FindDownloads.
constexpr const char* kDownloadColumns =
    "d.id, d.download_key, d.time_utc_ms, d.utc_offset_min, d.station, d.operator_name, "
    "d.program_version, d.run_id, d.channel, d.port, d.unit_identity, d.unit_serial, "
    "d.job_hash, d.chip_model, d.image_path, d.image_sha256, d.flash_crc, d.flash_acc, "
    "d.nvm_crc, d.nvm_acc, d.series, d.first_number, d.number_increment, d.number_count, "
    "d.part_limit";
// Must equal the number of columns above: FindDownloads appends its two counts after them and
// reads them at 25 and 26.
constexpr std::size_t kDownloadColumnCount = 25;

// NULL stays nothing. The text is parsed in 64 bits before the cast, so an unsigned value such as
// 4294967295 comes through whole.
template <typename T> std::optional<T> Narrow(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return static_cast<T>(std::stoll(*text));
}

// Expects a row that begins with kDownloadColumns; further columns are ignored, which lets
// FindDownloads pass its longer rows. A NULL key or station becomes an empty string, while the
// optional columns keep NULL as nothing.
DownloadRecord DownloadOf(const SqlRow& r) {
    DownloadRecord x;
    x.id = ToInt(r.at(0));
    x.downloadKey = r.at(1).value_or("");
    x.timeUtcMs = ToInt(r.at(2));
    x.utcOffsetMinutes = Narrow<int>(r.at(3));
    x.station = r.at(4).value_or("");
    x.operatorName = r.at(5);
    x.programVersion = r.at(6);
    x.runId = ToOptionalInt(r.at(7));
    x.channel = static_cast<int>(ToInt(r.at(8)));
    x.port = r.at(9);
    x.unitIdentity = r.at(10);
    x.unitSerial = r.at(11);
    x.jobHash = r.at(12);
    x.chipModel = r.at(13);
    x.imagePath = r.at(14);
    x.imageSha256 = r.at(15);
    x.flashCrc = Narrow<std::uint32_t>(r.at(16));
    x.flashAcc = Narrow<std::uint32_t>(r.at(17));
    x.nvmCrc = Narrow<std::uint32_t>(r.at(18));
    x.nvmAcc = Narrow<std::uint32_t>(r.at(19));
    x.series = r.at(20);
    x.firstNumber = Narrow<std::uint32_t>(r.at(21));
    x.increment = Narrow<std::uint32_t>(r.at(22));
    x.numberCount = Narrow<std::uint32_t>(r.at(23));
    x.partLimit = Narrow<std::uint32_t>(r.at(24));
    return x;
}

} // namespace

Status SqlStore::AppendDownloads(std::span<const DownloadRecord> downloads) {
    // The keys are checked before the transaction opens, so one download without a key refuses the
    // whole batch with nothing written.
    for (const DownloadRecord& x : downloads)
        if (x.downloadKey.empty())
            return Status::Fail(StoreErrc::refused, "A download needs its key");
    WriteTransaction transaction(*c_);
    if (!transaction.begun()) return transaction.begun();
    for (const DownloadRecord& x : downloads) {
        // The id is left to the database. A conflict with a stored row is skipped without an
        // error, so a batch sent again after an unclear outcome adds only what is missing.
        Status s = c_->Exec(
            "INSERT INTO downloads (download_key, time_utc_ms, utc_offset_min, station, "
            "operator_name, program_version, run_id, channel, port, unit_identity, unit_serial, "
            "job_hash, chip_model, image_path, image_sha256, flash_crc, flash_acc, nvm_crc, "
            "nvm_acc, series, first_number, number_increment, number_count, part_limit) VALUES "
            "($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, "
            "$19, $20, $21, $22, $23, $24) ON CONFLICT DO NOTHING",
            {x.downloadKey,
             x.timeUtcMs,
             x.utcOffsetMinutes,
             x.station,
             x.operatorName,
             x.programVersion,
             x.runId,
             std::int64_t{x.channel},
             x.port,
             x.unitIdentity,
             x.unitSerial,
             x.jobHash,
             x.chipModel,
             x.imagePath,
             x.imageSha256,
             x.flashCrc,
             x.flashAcc,
             x.nvmCrc,
             x.nvmAcc,
             x.series,
             x.firstNumber,
             x.increment,
             x.numberCount,
             x.partLimit});
        // Returning here lets the transaction's destructor roll back the downloads already
        // inserted.
        if (!s) return s;
    }
    return transaction.Commit();
}

Result<std::optional<DownloadRecord>> SqlStore::LastDownload(const std::string& station,
                                                             const std::string& port) {
    SqlRows rows;
    // The id settles downloads of the same millisecond: the row with the higher one wins.
    Status s = c_->Exec(std::string("SELECT ") + kDownloadColumns +
                            " FROM downloads d WHERE d.station = $1 AND d.port = $2 "
                            "ORDER BY d.time_utc_ms DESC, d.id DESC LIMIT 1",
                        {station, port}, &rows);
    if (!s) return s;
    // No download is a successful answer holding an empty optional, not a failure.
    if (rows.empty()) return std::optional<DownloadRecord>();
    return std::optional(DownloadOf(rows.front()));
}

// A number belongs to a block when it lies a whole number of steps from the first, and fewer steps
// than the count. With first 100, increment 5 and count 4, 110 is 10 / 5 = 2 steps on and matches;
// 120 is 4 steps on and does not. The CASE keeps the division away from an increment of 0.
Result<std::vector<DownloadParts>>
SqlStore::FindDownloads(std::uint32_t number, const std::optional<std::string>& series) {
    // The block: first, first + increment, ... count numbers in all (an
    // increment of 0 numbers every part alike).
    std::string sql = std::string("SELECT ") + kDownloadColumns +
                      ", (SELECT COUNT(*) FROM chip_records c WHERE c.download_key = "
                      "d.download_key), (SELECT SUM(c.good) FROM chip_records c WHERE "
                      "c.download_key = d.download_key) FROM downloads d "
                      "WHERE d.first_number <= $1 AND d.number_count > 0 AND CASE WHEN "
                      "d.number_increment > 0 THEN ($1 - d.first_number) % d.number_increment = 0 "
                      "AND ($1 - d.first_number) / d.number_increment < d.number_count "
                      "ELSE d.first_number = $1 END";
    std::vector<SqlParam> params{std::int64_t{number}};
    if (series) {
        sql += " AND d.series = $2";
        params.emplace_back(*series);
    }
    sql += " ORDER BY d.time_utc_ms, d.id";
    SqlRows rows;
    if (Status s = c_->Exec(sql, params, &rows); !s) return s;
    std::vector<DownloadParts> found;
    for (const SqlRow& row : rows) {
        DownloadParts& parts = found.emplace_back();
        parts.download = DownloadOf(row);
        // This count covers both verdicts, so what is not good failed: 10 records with 8 good give
        // 2 failed.
        const std::int64_t total = ToInt(row.at(kDownloadColumnCount));
        parts.good = ToInt(row.at(kDownloadColumnCount + 1));
        parts.failed = total - parts.good;
    }
    return found;
}

} // namespace korvel::store
