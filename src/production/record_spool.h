#pragma once
// The local spool of chip records that wait for the production database:
// one JSON object per line, appended and synced to disk before the append
// returns. Several writers (threads or processes of one station) may share
// one spool: each operation holds an exclusive lock on the file, and a
// spool emptied or rewritten is replaced by a new file, so that a writer
// never cuts away lines it did not read.
//
// It is read a piece at a time, a line at a time, so that memory follows
// the piece and not the file. A line that is not a record is never dropped:
// it leaves the spool only by being moved, whole, to the refused file.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "production/spool_line.h"
#include "store/store_types.h"

namespace korvel::production {

// A piece of a spool: the records and refused lines from `begin` to `size`
// (a byte offset), and which file it was, so that taking them away later
// leaves whatever came after and touches no file that replaced it.
struct SpoolContent {
    std::vector<store::ChipRecord> records;
    // The downloads into the units among them (stored before the records:
    // an off-line record names its download).
    std::vector<store::DownloadRecord> downloads;
    // The lines that are not records, as byte ranges [first, second) of the
    // file (their line feed included when they have one).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> refused;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t begin = 0;
    std::uint64_t size = 0; // where the piece ends
    bool atEnd = true;      // nothing followed it when it was read
    bool replaced = false;  // the file is no longer the one `from` named
};

class RecordSpool {
public:
    explicit RecordSpool(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    // Where the lines that are not records go: beside the spool.
    std::string refusedPath() const { return path_ + ".refused"; }

    // Appends the records, synced; false with `error()` set when it cannot.
    bool Append(std::span<const store::ChipRecord> records);
    // The same with downloads into the units, written before the records.
    bool Append(std::span<const store::DownloadRecord> downloads,
                std::span<const store::ChipRecord> records);
    // The records waiting from byte `begin` on, at most `limit` records or
    // refused lines (none when the file is missing). With `from`, the file
    // must still be the one that piece came from (else `replaced`).
    std::optional<SpoolContent> Read(std::uint64_t begin = 0,
                                     std::size_t limit = std::numeric_limits<std::size_t>::max(),
                                     const SpoolContent* from = nullptr);
    // Takes bytes [0, read.size) away, keeping lines added since; the
    // refused lines in `read` are first appended to refusedPath().
    bool Remove(const SpoolContent& read);
    const std::string& error() const { return error_; }

private:
    std::string path_;
    std::string error_;
};

} // namespace korvel::production
