#pragma once
// A piece of the ledger's work that must reach the database even when the
// run ends before the database answers: a number a chip took (assign), a
// chip's verdict (settle), and the run's end (the untaken lease given back,
// the run closed). The ledger's thread applies them as they come; what the
// database did not take by the end of a run waits in the ledger spool as one
// JSON line each, and the next run on that database applies it first.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/production_store.h"

namespace korvel::operations {

struct LedgerEntry {
    enum class Kind { assign, settle, end };
    Kind kind = Kind::settle;
    std::string series;
    // assign and settle: the one number; end: the lease's untaken numbers.
    std::vector<std::uint32_t> numbers;
    store::SerialState state = store::SerialState::failed; // settle
    store::ReserveRequest holder;                          // assign: who took it
    std::optional<std::int64_t> runId;                     // end
};

LedgerEntry AssignEntry(const std::string& series, std::uint32_t number,
                        const store::ReserveRequest& holder);
LedgerEntry SettleEntry(const std::string& series, std::uint32_t number, store::SerialState state);
LedgerEntry EndEntry(const std::string& series, std::optional<std::int64_t> runId,
                     std::vector<std::uint32_t> untaken);

// Applies the entry. `late`: it comes from the spool, after the run that
// made it ended; the numbers an end gives back are then only those its run
// still holds untaken (another station may have reserved numbers given back
// by a first try whose answer never came).
store::Status ApplyLedgerEntry(store::ProductionStore& db, const LedgerEntry& entry,
                               bool late = false);

// One line of the spool (no line feed), and back; nullopt for a line that
// is not an entry.
std::string LedgerEntryLine(const LedgerEntry& entry);
std::optional<LedgerEntry> ReadLedgerEntryLine(const std::string& line);

} // namespace korvel::operations
