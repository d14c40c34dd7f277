#pragma once
// One chip record as a line of the record spool, and back. Reading takes
// nothing on trust: a line that is not a record, has a field of the wrong
// type or a number its field cannot hold is refused whole, never stored
// changed.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "store/download_types.h"
#include "store/store_types.h"

namespace korvel::production {

// Longer lines are no record this program wrote (a record is a few hundred
// bytes): they are refused without being held in memory.
inline constexpr std::size_t kMaxSpoolLineBytes = 1024 * 1024;

// The record as a spool line, ending in a line feed.
std::string SpoolLine(const store::ChipRecord& record);
// A download into a unit as a spool line ("kind":"download"), the same way.
std::string SpoolLine(const store::DownloadRecord& download);

// The record of a line (without its line feed); nothing for a line that is
// not one. The key is left as the line has it.
std::optional<store::ChipRecord> ReadSpoolLine(std::string_view line);
// The download of a line; nothing for a line that is not one (a download
// without its key is not one).
std::optional<store::DownloadRecord> ReadDownloadSpoolLine(std::string_view line);

// A key for a record that came without one, derived from its content: the
// same record read again gets the same key, so a retry stores it once.
std::string ContentRecordKey(const store::ChipRecord& record);

} // namespace korvel::production
