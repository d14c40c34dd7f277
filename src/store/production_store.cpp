/*
 * Builds the store's convenience calls on its virtual ones, so that an adapter implements only the
 * streaming and grouped forms: the finders go through ListRecords, which collects what EachRecord
 * delivers.
 */
#include "store/production_store.h"

namespace korvel::store {

const char* SerialStateName(SerialState state) {
    switch (state) {
    case SerialState::reserved:
        break;
    case SerialState::good:
        return "good";
    case SerialState::failed:
        return "failed";
    case SerialState::abandoned:
        return "abandoned";
    }
    // The reserved state comes here, and so would a value outside the enum.
    return "reserved";
}

Result<std::vector<ChipRecord>> ProductionStore::ListRecords(const RecordFilter& filter) {
    std::vector<ChipRecord> list;
    Status s = EachRecord(filter, [&list](const ChipRecord& r) {
        list.push_back(r);
        return true;
    });
    // A failure part way drops the records already collected.
    if (!s) return s;
    return list;
}

Result<std::vector<RecordCount>> ProductionStore::CountRecords(const RecordFilter& filter,
                                                               const CountQuery& query) {
    auto counts = CountRecordsBy(filter, std::span(&query, 1));
    if (!counts) return counts.status;
    // One query went in, so the only list is the front one.
    return std::move(counts.value.front());
}

Result<std::vector<ChipRecord>> ProductionStore::FindByUid(std::string_view uid) {
    return ListRecords({.chipUid = std::string(uid)});
}

Result<std::vector<ChipRecord>> ProductionStore::FindBySerial(std::uint32_t serialNumber) {
    return ListRecords({.serialNumber = serialNumber});
}

} // namespace korvel::store
