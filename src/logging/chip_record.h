#pragma once
// The record of every finished chip: one JSON object per line, appended and
// flushed as the chip finishes, the evidence a production line keeps.
//
//   {"time":"2026-12-15T14:05:33.120+01:00","channel":3,"operation":"auto","unit":"…",
//    "chip":"CPT32F030C8","image":"firmware.hex","flashCrc":"0x1a2b","flashAcc":"0xf00d",
//    "serialNumber":"0x00000123","result":"0x06","message":"…","durationMs":5120}
//
// "jobHash", "nvmCrc", "nvmAcc" and "chipUid" follow "imageSha256" when known.
// A chip finished off line whose unit and job were taken from the download
// into its unit carries "download" (the download's key) after "unit".
// "operation" is present when named, "serialNumber" only when serial numbers
// are on, followed by "serialSeries" when the ledger gave it; "result" is null for an end without a
// result code (a time-out). A field the program does not know is left out, never filled with a
// value that could pass for a real one (an empty text, a 0x0000 checksum).

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "logging/log_file_io.h"

namespace korvel::logging {

// The result code of a chip the operator stopped (Esc, Stop, a signal): not
// a failure of the chip, so the reports count it apart. The program's own
// code, beside the units' (which stay below 0xE0).
inline constexpr std::uint8_t kStoppedByOperatorCode = 0xE1;

// A local date and time with its offset from UTC, as the clock gives it.
struct LocalTime {
    int year = 1970;
    int month = 1; // 1 .. 12
    int day = 1;   // 1 .. 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int utcOffsetSeconds = 0; // east of UTC positive
};

// ISO 8601 with milliseconds and the offset, e.g. 2026-12-15T14:05:33.120+01:00.
std::string IsoTime(const LocalTime& time);

struct ChipRecord {
    LocalTime time;          // when the chip finished
    int channel = 1;         // counted from 1, as the panel shows it
    std::string port;        // the channel's serial port; empty: not known
    std::string operation;   // what finished the chip, e.g. "auto"; may be empty
    std::string unit;        // the unit's identity text; empty: not known
    std::string chip;        // the chip model; empty: not known
    std::string image;       // the image file, as named; empty: not known
    std::string imageSha256; // the image file's SHA-256, hexadecimal; empty: not known
    std::optional<std::uint16_t> flashCrc; // none: no image loaded
    std::optional<std::uint16_t> flashAcc;
    std::optional<std::string> serialNumber; // as shown, when serial numbers are on
    // The ledger's series the number was reserved from (numbers given on line).
    std::optional<std::string> serialSeries;
    // None when the operation ended without a code (time-out, disconnection).
    std::optional<std::uint8_t> resultCode;
    std::string resultMessage;
    // Left out of the line when not known (a chip whose start was not seen).
    std::optional<std::uint64_t> durationMs = 0;
    // The chip's verdict (the line says it by its result code).
    bool good = false;
    // Known only for on-line chips: the frozen job's SHA-256 (hex), the NVM
    // checksums when the job writes NVM data, the chip's unique ID (hex)
    // when "Record chip UID" read it.
    std::string jobHash;
    std::optional<std::uint16_t> nvmCrc;
    std::optional<std::uint16_t> nvmAcc;
    std::optional<std::string> chipUid;
    // Exchanges sent again because the line damaged them; none: not known
    // (a chip the unit programmed on its own).
    std::optional<std::uint32_t> retries;
    // Off line: the key of the download the unit and the job were taken
    // from (the last download on the channel's port); none when no download
    // was known for it.
    std::optional<std::string> download;
};

// The record as one line of JSON, ending in a line feed. Text that is not
// valid UTF-8 is carried with U+FFFD in place of the broken bytes.
std::string ChipRecordLine(const ChipRecord& record);

// Where the records go: a file, appended to (created when missing), or
// standard output for the path "-". Each record is written and flushed as
// it comes.
class RecordFile {
public:
    // `standardOutput` is used for "-" (the command line passes its own).
    RecordFile(const std::string& path, std::ostream& standardOutput);

    bool isOpen() const { return out_ != nullptr || file_.isOpen(); }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

    bool Append(const ChipRecord& record);

private:
    std::string path_;
    std::ostream* out_ = nullptr;
    AppendFile file_;
    std::string error_;
};

// The reason for a records file that cannot be opened or written:
// "Cannot write the records file PATH: REASON".
std::string RecordFileErrorText(const RecordFile& file);

// The unit's serial number from its identity text ("…, SN 00001"); none
// when the text does not end in one.
std::optional<std::string> UnitSerialOf(std::string_view identity);

} // namespace korvel::logging
