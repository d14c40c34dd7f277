#pragma once
// The ledger spool: the ledger entries a run could not hand to the database
// before its end, one JSON line each, appended and synced to disk before the
// run ends. It lies beside the record spool of the same database, owner-only
// like the database itself. The next run on that database applies it before
// it takes its lease, in the order written. Several processes may share it:
// each operation holds an exclusive lock on the file, and entries applied
// leave by a new file replacing the old one whole, so that entries appended
// meanwhile stay.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "operations/ledger/ledger_entry.h"
#include "store/production_store.h"

namespace korvel::operations {

// The spool of the ledger entries of a database, beside its record spool.
std::string LedgerSpoolPath(const std::string& recordSpoolPath);

struct LedgerSpoolContent {
    // Each entry with the byte offset where its line ends.
    std::vector<std::pair<LedgerEntry, std::uint64_t>> entries;
    // Lines that are not entries, as they were written.
    std::vector<std::string> unreadable;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
};

class LedgerSpool {
public:
    explicit LedgerSpool(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    // Where lines that are not entries are kept.
    std::string refusedPath() const { return path_ + ".refused"; }

    // Appends the entries, synced; false with error() set when it cannot.
    bool Append(std::span<const LedgerEntry> entries);
    // Everything waiting (empty when there is no spool); nullopt on error.
    std::optional<LedgerSpoolContent> Read();
    // Takes bytes [0, upTo) of what `read` saw away, keeping lines added since.
    bool Remove(const LedgerSpoolContent& read, std::uint64_t upTo);
    const std::string& error() const { return error_; }

private:
    std::string path_;
    std::string error_;
};

// What applying a spool did, for the information panel.
struct LedgerSpoolSettling {
    std::size_t applied = 0;
    std::size_t refused = 0; // entries the ledger refused for good (a number settled already)
    std::size_t left = 0;    // entries still waiting (the database stopped answering)
    std::string error;       // the spool could not be read or emptied, or the database's answer
    bool unreachable = false;
    // The lines for the panel; none when there was nothing to do.
    std::vector<std::string> Lines(const std::string& spoolPath) const;
};

// Applies the spool's entries in order, taking away those done; stops at
// the first the database does not answer.
LedgerSpoolSettling SettleLedgerSpool(store::ProductionStore& db, LedgerSpool& spool);

} // namespace korvel::operations
