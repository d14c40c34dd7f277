#pragma once
// A chip whose UID is already on another good record of the same chip model:
// two chips cannot share an ID, so one of the records is not what it seems
// (a chip programmed twice, a socket read wrongly, a copied part). Found
// without the batch ever waiting: among the run's own good chips in memory,
// and in the store by the record writer's thread before it writes the record.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "store/production_store.h"

namespace korvel::production {

struct UidRepeat {
    int channel = 1;     // the chip's, from 1
    std::string chipUid; // as the store keeps it: hex digits in capitals
    std::string chipModel;
    std::string recordKey; // the chip's record
    // The earlier good record with this UID and model.
    std::int64_t earlierTimeMs = 0;
    std::optional<int> earlierUtcOffsetMinutes;
    std::string earlierStation;
    int earlierChannel = 1;
    bool earlierThisRun = false; // a chip of this run (not yet in the store, perhaps)
};

// "UID 4B56… seen before: on channel 1 of this run" or "UID 4B56… seen
// before: good on 2026-12-15T14:05:33+01:00, station line-7, channel 3".
std::string UidRepeatText(const UidRepeat& repeat);
// The information panel's line: "Channel 2: " and the text.
std::string UidRepeatLine(const UidRepeat& repeat);

// The good chips of one run by model and UID, in memory: a UID met twice is
// said at once, with no database.
class RunUids {
public:
    // The record's repeat of an earlier good chip of the run, or nothing;
    // a good record with a UID and a model is kept for the next ones.
    std::optional<UidRepeat> Note(const store::ChipRecord& record);

private:
    std::map<std::string, store::ChipRecord> good_; // model and UID -> first record
};

// The store's first good record of the same model with the record's UID,
// other than the record itself (by its key): looked up before the record is
// written. Nothing when there is none, the record is not a good one with a
// UID and model, or the store did not answer (`status` says which).
std::optional<UidRepeat> EarlierGoodRecord(store::ProductionStore& db,
                                           const store::ChipRecord& record,
                                           store::Status* status = nullptr);

} // namespace korvel::production
