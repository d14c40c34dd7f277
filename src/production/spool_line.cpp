/*
 * Writes chip records and downloads as JSON lines and reads them back. Two field lists pair
 * members with names, and the writer or the reader is passed in as the visitor, so both directions
 * use the same names. Reading parses the line, tells the two kinds apart and lets the reader
 * gather failures; the caller checks ok() before it hands anything out.
 */
#include "production/spool_line.h"

#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "images/sha256.h"

namespace korvel::production {
namespace {

using Json = nlohmann::json;

// Every field of a record with its name in the line: the one list both
// directions walk.
template <typename Record, typename Visit> void EachField(Record& r, Visit&& visit) {
    // These names are the stored format. Renaming or adding a required field makes earlier lines
    // unreadable, and a renamed optional one reads as empty. The order of the visits does not show
    // in the line, since nlohmann::json sorts object keys by default.
    visit("time", r.timeUtcMs);
    visit("utcOffset", r.utcOffsetMinutes);
    visit("station", r.station);
    visit("operator", r.operatorName);
    visit("version", r.programVersion);
    visit("run", r.runId);
    visit("operation", r.operation);
    visit("channel", r.channel);
    visit("port", r.port);
    visit("unit", r.unitIdentity);
    visit("unitSerial", r.unitSerial);
    visit("chip", r.chipModel);
    visit("uid", r.chipUid);
    visit("job", r.jobHash);
    visit("image", r.imagePath);
    visit("imageSha256", r.imageSha256);
    visit("flashCrc", r.flashCrc);
    visit("flashAcc", r.flashAcc);
    visit("nvmCrc", r.nvmCrc);
    visit("nvmAcc", r.nvmAcc);
    visit("optionCrc", r.optionCrc);
    visit("serial", r.serialNumber);
    visit("series", r.series);
    visit("good", r.good);
    visit("result", r.resultCode);
    visit("message", r.message);
    visit("durationMs", r.durationMs);
    visit("retries", r.retries);
    visit("key", r.recordKey);
    visit("download", r.downloadKey);
}

// The same for a download; its line says "kind":"download", which no
// record's line has.
template <typename Download, typename Visit> void EachDownloadField(Download& d, Visit&& visit) {
    // Here "key" is the download's own key; a chip record has its own key there and the download's
    // under "download".
    visit("key", d.downloadKey);
    visit("time", d.timeUtcMs);
    visit("utcOffset", d.utcOffsetMinutes);
    visit("station", d.station);
    visit("operator", d.operatorName);
    visit("version", d.programVersion);
    visit("run", d.runId);
    visit("channel", d.channel);
    visit("port", d.port);
    visit("unit", d.unitIdentity);
    visit("unitSerial", d.unitSerial);
    visit("job", d.jobHash);
    visit("chip", d.chipModel);
    visit("image", d.imagePath);
    visit("imageSha256", d.imageSha256);
    visit("flashCrc", d.flashCrc);
    visit("flashAcc", d.flashAcc);
    visit("nvmCrc", d.nvmCrc);
    visit("nvmAcc", d.nvmAcc);
    visit("series", d.series);
    visit("first", d.firstNumber);
    visit("increment", d.increment);
    visit("count", d.numberCount);
    visit("partLimit", d.partLimit);
}

constexpr const char* kKindField = "kind";
constexpr const char* kDownloadKind = "download";

template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};

// Takes the fields of one JSON object, checking each before it is
// converted: a float or an out-of-range number in an integer field makes
// the whole line unreadable instead of a wrong value.
class FieldReader {
public:
    explicit FieldReader(const Json& json) : json_(json) {}
    bool ok() const { return ok_; }

    // The member's type picks the check. bool comes first because std::in_range does not accept
    // it; what is neither bool nor text has to be an integer type, plain or optional.
    template <typename T> void operator()(const char* key, T& value) {
        if constexpr (std::is_same_v<T, bool>)
            Flag(key, value);
        else if constexpr (std::is_same_v<T, std::string> ||
                           std::is_same_v<T, std::optional<std::string>>)
            Text(key, value);
        else
            Integer(key, value);
    }

private:
    // A required field goes through the optional overload: missing, null or unfit leaves `taken`
    // empty, which fails the line. For an optional field a missing value is no failure.
    template <typename T> void Integer(const char* key, T& value) {
        std::optional<T> taken;
        Integer(key, taken);
        if (!taken)
            ok_ = false;
        else
            value = *taken;
    }
    template <typename T> void Integer(const char* key, std::optional<T>& value) {
        const Json* field = Find(key);
        if (field == nullptr) return;
        // The parser keeps non-negative integers as unsigned, so they are tested first and values
        // above the int64_t range stay exact. 300 for an 8-bit field fails in_range here, -1 for
        // an unsigned field fails in the next branch, and 3.0 is a float and ends in the last.
        if (field->is_number_unsigned()) {
            const auto n = field->get<std::uint64_t>();
            if (std::in_range<T>(n))
                value = static_cast<T>(n);
            else
                ok_ = false;
        } else if (field->is_number_integer()) {
            const auto n = field->get<std::int64_t>();
            if (std::in_range<T>(n))
                value = static_cast<T>(n);
            else
                ok_ = false;
        } else {
            ok_ = false;
        }
    }
    void Text(const char* key, std::string& value) {
        std::optional<std::string> taken;
        Text(key, taken);
        if (!taken)
            ok_ = false;
        else
            value = std::move(*taken);
    }
    void Text(const char* key, std::optional<std::string>& value) {
        const Json* field = Find(key);
        if (field == nullptr) return;
        if (field->is_string())
            value = field->get<std::string>();
        else
            ok_ = false;
    }
    void Flag(const char* key, bool& value) {
        const Json* field = Find(key);
        if (field != nullptr && field->is_boolean())
            value = field->get<bool>();
        else
            ok_ = false;
    }

    // The field, or null when it is missing or null.
    const Json* Find(const char* key) const {
        const auto it = json_.find(key);
        return it == json_.end() || it->is_null() ? nullptr : &*it;
    }
    // Only a reference: the parsed object has to outlive the reader.
    const Json& json_;
    bool ok_ = true;
};

} // namespace

namespace {

// Each field known into the object.
struct FieldWriter {
    Json& json;
    template <typename T> void operator()(const char* key, const T& value) {
        if constexpr (IsOptional<T>::value) {
            // An empty optional is left out of the object, and Find turns the missing field back
            // into an empty one.
            if (value) json[key] = *value;
        } else {
            json[key] = value;
        }
    }
};

std::string LineOf(const Json& json) {
    // -1 puts everything on one line, and JSON escapes line feeds inside strings, so the one added
    // below is the only one. Invalid UTF-8 becomes U+FFFD; without `replace` dump would throw.
    std::string line = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    line += '\n';
    return line;
}

// The line's object and whether it is a download's; nothing when it is no
// object.
std::optional<std::pair<Json, bool>> ParseLine(std::string_view line) {
    if (line.size() > kMaxSpoolLineBytes) return std::nullopt;
    // With exceptions off, a syntax error yields a discarded value, which is no object and is
    // refused by the next check.
    Json json = Json::parse(line, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto kind = json.find(kKindField);
    const bool download = kind != json.end() && *kind == kDownloadKind;
    // A kind this version does not know is nothing it may store.
    if (kind != json.end() && !download) return std::nullopt;
    return std::pair(std::move(json), download);
}

} // namespace

std::string SpoolLine(const store::ChipRecord& record) {
    Json json;
    EachField(record, FieldWriter{json});
    return LineOf(json);
}

std::string SpoolLine(const store::DownloadRecord& download) {
    Json json;
    json[kKindField] = kDownloadKind;
    EachDownloadField(download, FieldWriter{json});
    return LineOf(json);
}

std::optional<store::ChipRecord> ReadSpoolLine(std::string_view line) {
    const auto parsed = ParseLine(line);
    if (!parsed || parsed->second) return std::nullopt;
    store::ChipRecord record;
    FieldReader reader(parsed->first);
    // The visit takes the reader by reference, so ok() sees the failures found there. `record` may
    // be half filled by then and is dropped.
    EachField(record, reader);
    if (!reader.ok()) return std::nullopt;
    return record;
}

std::optional<store::DownloadRecord> ReadDownloadSpoolLine(std::string_view line) {
    const auto parsed = ParseLine(line);
    if (!parsed || !parsed->second) return std::nullopt;
    store::DownloadRecord download;
    FieldReader reader(parsed->first);
    EachDownloadField(download, reader);
    // The reader accepts "key":"" as text, so an empty key needs its own check.
    if (!reader.ok() || download.downloadKey.empty()) return std::nullopt;
    return download;
}

std::string ContentRecordKey(const store::ChipRecord& record) {
    store::ChipRecord content = record;
    // An empty key is left out of the line, so the digest is the same whether or not the record
    // already has a key.
    content.recordKey.reset();
    content.id = 0;
    const std::string line = SpoolLine(content);
    // Any change to how SpoolLine writes a record gives the same content a new key, and a retry
    // across that change would no longer match.
    const std::string digest = images::HexDigest(images::Sha256Of(
        std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size())));
    // Marked, so that it never meets a writer's random key.
    return "c" + digest.substr(0, 31);
}

} // namespace korvel::production
