#pragma once
// A download into a unit, as the production store keeps it: the unit then
// programs chips on its own, and the off-line records of those chips name
// the download their unit and job were taken from. Times are milliseconds
// since 1970-01-01 UTC; a field the program does not know is an empty
// optional, stored as NULL.

#include <cstdint>
#include <optional>
#include <string>

namespace korvel::store {

struct DownloadRecord {
    std::int64_t id = 0; // given by the store; ignored when appending

    // Unique per download, given by its writer; the off-line records of the
    // download carry it (ChipRecord::downloadKey). Writing it again adds nothing.
    std::string downloadKey;
    std::int64_t timeUtcMs = 0; // when the download ended well
    std::optional<int> utcOffsetMinutes;
    std::string station;
    std::optional<std::string> operatorName;
    std::optional<std::string> programVersion;
    std::optional<std::int64_t> runId;
    int channel = 1;
    std::optional<std::string> port;
    std::optional<std::string> unitIdentity;
    std::optional<std::string> unitSerial;
    // The job the unit holds.
    std::optional<std::string> jobHash;
    std::optional<std::string> chipModel;
    std::optional<std::string> imagePath;
    std::optional<std::string> imageSha256;
    std::optional<std::uint32_t> flashCrc;
    std::optional<std::uint32_t> flashAcc;
    std::optional<std::uint32_t> nvmCrc;
    std::optional<std::uint32_t> nvmAcc;
    // The numbers the unit gives its parts: from `firstNumber` on, by
    // `increment`; `numberCount` of them reserved in `series` (the part
    // limit), none without one. All empty when serial numbers are off.
    std::optional<std::string> series;
    std::optional<std::uint32_t> firstNumber;
    std::optional<std::uint32_t> increment;
    std::optional<std::uint32_t> numberCount;
    // The parts the unit programs before it stops; none: no limit.
    std::optional<std::uint32_t> partLimit;

    bool operator==(const DownloadRecord&) const = default;
};

// A download found by a number of its block, with the off-line parts its
// unit reported since (the records that name it).
struct DownloadParts {
    DownloadRecord download;
    std::int64_t good = 0;
    std::int64_t failed = 0;
};

} // namespace korvel::store
