/*
 * Finds a good chip record whose model and UID already appeared on another good record, and words
 * the finding for the operator. KeyOf decides which records take part; RunUids::Note looks among
 * the records of the run, EarlierGoodRecord in the store. Both build their result with RepeatOf,
 * whose flag for the run selects the wording in UidRepeatText.
 */
#include "production/uid_repeats.h"

#include "production/record_time.h"
#include "store/chip_uid.h"

namespace korvel::production {

namespace {

// The model and the UID of a good record that has both, as one key.
std::optional<std::string> KeyOf(const store::ChipRecord& record) {
    if (!record.good || !record.chipUid || !record.chipModel) return std::nullopt;
    const std::optional<std::string> uid = store::NormalChipUid(*record.chipUid);
    if (!uid) return std::nullopt;
    // The line break keeps the two parts apart: without it, model "A1" with UID "23" and model "A"
    // with UID "123" would share a key.
    return *record.chipModel + '\n' + *uid;
}

// The record must have a UID and a model, as both are dereferenced here; the callers make sure
// through KeyOf.
UidRepeat RepeatOf(const store::ChipRecord& record, const store::ChipRecord& earlier,
                   bool thisRun) {
    UidRepeat r;
    r.channel = record.channel;
    r.chipUid = store::NormalChipUid(*record.chipUid).value_or(*record.chipUid);
    r.chipModel = *record.chipModel;
    r.recordKey = record.recordKey.value_or(std::string());
    r.earlierTimeMs = earlier.timeUtcMs;
    r.earlierUtcOffsetMinutes = earlier.utcOffsetMinutes;
    r.earlierStation = earlier.station;
    r.earlierChannel = earlier.channel;
    r.earlierThisRun = thisRun;
    return r;
}

} // namespace

std::string UidRepeatText(const UidRepeat& repeat) {
    std::string text = "UID " + repeat.chipUid + " seen before: ";
    if (repeat.earlierThisRun)
        return text + "on channel " + std::to_string(repeat.earlierChannel) + " of this run";
    return text + "good on " +
           RecordTimeText(repeat.earlierTimeMs, repeat.earlierUtcOffsetMinutes) + ", station " +
           repeat.earlierStation + ", channel " + std::to_string(repeat.earlierChannel);
}

std::string UidRepeatLine(const UidRepeat& repeat) {
    return "Channel " + std::to_string(repeat.channel) + ": " + UidRepeatText(repeat);
}

std::optional<UidRepeat> RunUids::Note(const store::ChipRecord& record) {
    const std::optional<std::string> key = KeyOf(record);
    if (!key) return std::nullopt;
    // An existing entry is not replaced, so a third chip with the same UID is reported against the
    // first one, not the second.
    const auto [at, added] = good_.try_emplace(*key, record);
    if (added) return std::nullopt;
    return RepeatOf(record, at->second, true);
}

std::optional<UidRepeat> EarlierGoodRecord(store::ProductionStore& db,
                                           const store::ChipRecord& record, store::Status* status) {
    // Returns before the store is asked, and `status` is then left as the caller set it.
    if (!KeyOf(record)) return std::nullopt;
    store::RecordFilter filter;
    filter.chipUid = *record.chipUid;
    filter.good = true;
    std::optional<store::ChipRecord> earlier;
    const store::Status s = db.EachRecord(filter, [&](const store::ChipRecord& other) {
        // Returning true goes on to the next record. The key test keeps a record already stored
        // from being reported as its own repeat; a record without a key cannot be told apart this
        // way.
        if (other.chipModel != record.chipModel ||
            (record.recordKey && other.recordKey == record.recordKey))
            return true;
        earlier = other;
        return false; // oldest first: the first seen
    });
    if (status != nullptr) *status = s;
    if (!s || !earlier) return std::nullopt;
    return RepeatOf(record, *earlier, false);
}

} // namespace korvel::production
