#pragma once
// The serial-number ledger behind a session: each chip programmed on line
// reserves its own number (durably, before the block carrying it is sent),
// and the chip's verdict settles it good or failed. A number is never
// reserved twice, whatever happens to this run.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "operations/engine/engine.h"
#include "operations/engine/engine_events.h"
#include "store/production_store.h"

namespace korvel::operations {

struct Job;

// Where this run's numbers come from and who takes them.
struct SerialLedgerPlace {
    std::string series = "default";
    std::optional<std::int64_t> runId;
    std::string station;
};

class SerialLedger : private EngineObserver {
public:
    SerialLedger(Engine& engine, std::unique_ptr<store::ProductionStore> store,
                 SerialLedgerPlace place);
    SerialLedger(const SerialLedger&) = delete; // the engine holds on to it
    SerialLedger& operator=(const SerialLedger&) = delete;

    store::ProductionStore& store() { return *store_; }
    const SerialLedgerPlace& place() const { return place_; }

    // Channel c's number: the one it holds, or a new one reserved now.
    store::Result<std::uint32_t> NumberFor(int c, const Job& job);
    // The first of `count` numbers reserved for the parts a unit programs
    // off line (its part limit). They belong to no run: a run's end leaves
    // them reserved, as the unit may still be numbering parts with them.
    store::Result<std::uint32_t> ReserveForParts(int c, const Job& job, std::uint32_t count);
    // The chip's good verdict; a failure to write it is the returned text.
    std::string SettleGood(int c);

private:
    void operationFinished(int channel, bool failed) override;
    std::string Settle(int c, store::SerialState state);
    // A reservation for channel c's unit and the job, from this run's place
    // (its series and station; the run is the caller's to name).
    store::ReserveRequest RequestFor(int c, const Job& job) const;

    Engine& engine_;
    std::unique_ptr<store::ProductionStore> store_;
    SerialLedgerPlace place_;
    Engine::Subscription subscription_;
};

} // namespace korvel::operations
