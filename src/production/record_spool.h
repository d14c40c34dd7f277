#pragma once
// The local spool of chip records that wait for the production database:
// one JSON object per line, appended and synced to disk before the append
// returns. Several writers (threads or processes of one station) may share
// one spool: each operation holds an exclusive lock on the file, and a
// spool emptied or rewritten is replaced by a new file, so that a writer
// never cuts away lines it did not read.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "store/store_types.h"

namespace korvel::production {

// One record as a spool line (ending in a line feed), and back; nothing for
// a line that is not a record (a line torn by a crash).
std::string SpoolLine(const store::ChipRecord& record);
std::optional<store::ChipRecord> ReadSpoolLine(std::string_view line);

// What a spool held when it was read: the records and where they ended, so
// that taking them away later leaves whatever came after.
struct SpoolContent {
    std::vector<store::ChipRecord> records;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
};

class RecordSpool {
public:
    explicit RecordSpool(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // Appends the records, synced; false with `error()` set when it cannot.
    bool Append(std::span<const store::ChipRecord> records);
    // Every record waiting (none when the file is missing).
    std::optional<SpoolContent> Read();
    // Removes the records `read` returned, keeping lines added since.
    bool Remove(const SpoolContent& read);
    const std::string& error() const { return error_; }

private:
    std::string path_;
    std::string error_;
};

} // namespace korvel::production
