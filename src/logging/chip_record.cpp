/*
 * Turns a finished chip's record into one line of JSON and appends it to a file or to the caller's
 * output stream. RecordFile::Append formats the record with ChipRecordLine, which uses IsoTime and
 * Hex, and writes to whichever target the constructor chose. A failed write returns false and
 * leaves its reason in error(), which RecordFileErrorText puts into a sentence. UnitSerialOf
 * stands apart and only parses an identity text.
 */
#include "logging/chip_record.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include <nlohmann/json.hpp>

namespace korvel::logging {
namespace {

std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

} // namespace

std::string IsoTime(const LocalTime& time) {
    // The sign is printed from the seconds, so the minutes are taken without it: -12600 gives 210
    // and prints as -03:30.
    const int offset = std::abs(time.utcOffsetSeconds) / 60;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", time.year,
                  time.month, time.day, time.hour, time.minute, time.second, time.millisecond,
                  time.utcOffsetSeconds < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

std::string ChipRecordLine(const ChipRecord& record) {
    // ordered_json keeps the order of insertion, so the order of the assignments below is the
    // order of the keys in the line.
    nlohmann::ordered_json json;
    json["time"] = IsoTime(record.time);
    json["channel"] = record.channel;
    if (!record.port.empty()) json["port"] = record.port;
    if (!record.operation.empty()) json["operation"] = record.operation;
    if (!record.unit.empty()) json["unit"] = record.unit;
    if (record.download) json["download"] = *record.download;
    if (!record.chip.empty()) json["chip"] = record.chip;
    if (!record.image.empty()) json["image"] = record.image;
    if (!record.imageSha256.empty()) json["imageSha256"] = record.imageSha256;
    if (!record.jobHash.empty()) json["jobHash"] = record.jobHash;
    if (record.flashCrc) json["flashCrc"] = Hex(*record.flashCrc, 4);
    if (record.flashAcc) json["flashAcc"] = Hex(*record.flashAcc, 4);
    if (record.nvmCrc) json["nvmCrc"] = Hex(*record.nvmCrc, 4);
    if (record.nvmAcc) json["nvmAcc"] = Hex(*record.nvmAcc, 4);
    if (record.chipUid) json["chipUid"] = *record.chipUid;
    if (record.serialNumber) json["serialNumber"] = *record.serialNumber;
    if (record.serialSeries) json["serialSeries"] = *record.serialSeries;
    if (record.resultCode) {
        json["result"] = Hex(*record.resultCode, 2);
    } else {
        json["result"] = nullptr;
    }
    json["message"] = record.resultMessage;
    if (record.durationMs) json["durationMs"] = *record.durationMs;
    if (record.retries) json["retries"] = *record.retries;
    // Indent -1 puts the object on one line, and line breaks inside texts are escaped, so the only
    // raw line feed is the one added below. The replace handler keeps dump from throwing on broken
    // UTF-8.
    std::string line = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    line += '\n';
    return line;
}

RecordFile::RecordFile(const std::string& path, std::ostream& standardOutput) : path_(path) {
    if (path == "-") {
        // Only the address is kept, so the stream must outlive this object.
        out_ = &standardOutput;
        return;
    }
    // Anything but a regular file is refused at once: a FIFO without a
    // reader would hold the run before anything is sent.
    file_ = AppendFile(path, AppendFile::Open::RegularFile);
    if (!file_.isOpen()) error_ = file_.error();
}

bool RecordFile::Append(const ChipRecord& record) {
    const std::string line = ChipRecordLine(record);
    if (out_ != nullptr) {
        *out_ << line << std::flush;
        if (out_->good()) return true;
        error_ = "the output cannot be written";
        return false;
    }
    if (file_.Append(line)) return true;
    error_ = file_.error();
    return false;
}

std::string RecordFileErrorText(const RecordFile& file) {
    return "Cannot write the records file " + file.path() + ": " + file.error();
}

std::optional<std::string> UnitSerialOf(std::string_view identity) {
    constexpr std::string_view kMark = ", SN ";
    // The last mark counts; an earlier ", SN " in the text is passed over.
    const std::size_t at = identity.rfind(kMark);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view serial = identity.substr(at + kMark.size());
    // The unit's text may come padded to its field's width.
    while (!serial.empty() && (serial.back() == ' ' || serial.back() == '\0'))
        serial.remove_suffix(1);
    if (serial.empty()) return std::nullopt;
    // Text after the number other than padding gives none: ", SN 00001 x" fails at the inner
    // space. The cast matters because isalnum is undefined for negative char values.
    for (const char c : serial)
        if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
    return std::string(serial);
}

} // namespace korvel::logging
