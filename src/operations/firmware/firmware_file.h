#pragma once
// The units' firmware file, "KorvelQMT.FWR": checked and unmasked in one pure
// pass over the file's bytes. The shell reads the file; the session keeps
// what this returns for the whole run.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/protocol.h"

namespace korvel::operations {

static_assert(link::firmware_file::kVersionSize == link::kVersionTokenMax);

struct LoadedFirmware {
    // The version field ("V1.06"), all zero when the file's field does not
    // begin with "V": then no unit counts as older.
    std::array<char, link::kVersionTokenMax> version{};
    std::uint16_t firmwareEnd = 0; // the last firmware address, at least 0x1000
    // The unmasked firmware data: L rounded up to 16 bytes, and at least
    // blockCount() blocks of 2048 bytes.
    std::vector<std::uint8_t> data;

    // Blocks of 1024 addresses from 0x1000 up to firmwareEnd.
    std::uint16_t blockCount() const;
    // The version as text, up to its first zero byte.
    std::string versionText() const;
};

enum class FirmwareFileError : std::uint8_t {
    TooLong,       // larger than the 65536-byte buffer
    TooShort,      // ends before its header, table, declared data, filler or checksum
    BadMarker,     // not a firmware file
    BadChecksum,   // damaged
    EndBelowStart, // the last address lies below the first
    EndBeyondData, // the blocks up to the last address would read past the data
};

struct FirmwareLoad {
    std::optional<LoadedFirmware> firmware; // present when the file is valid
    // The version field as soon as the marker matched, also of a file found
    // invalid later (the identity check may still compare with it).
    std::array<char, link::kVersionTokenMax> version{};
    FirmwareFileError error = FirmwareFileError::TooShort;
    std::string reason; // an invalid file: why, for the command line and the log
    bool valid() const { return firmware.has_value(); }
};

// Checks and unmasks a firmware file. Nothing outside `file` is read, and a
// valid file's blocks all lie inside its data.
FirmwareLoad LoadFirmwareFile(std::span<const std::uint8_t> file);

} // namespace korvel::operations
