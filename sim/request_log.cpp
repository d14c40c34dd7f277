/*
 * Builds one JSON object per request by appending text, without a document tree. FormatRecord adds
 * members in a fixed order to a JsonObject, nests the chip block through ChipBlockJson, and leaves
 * out members that do not apply. Hex and JsonString return finished JSON values with their quotes,
 * which Raw then inserts unchanged.
 */
#include "request_log.h"

#include <cstdio>

namespace korvel::sim {

namespace {

// JSON has no hexadecimal numbers, so the value becomes a string. `digits` is a minimum width: 0x6
// with 2 gives "0x06", while 0x1234 with 2 keeps all four digits. Up to 8 digits fit the buffer
// with quotes, prefix and terminator.
std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "\"0x%0*X\"", digits, static_cast<unsigned>(value));
    return text;
}

class JsonObject {
public:
    // `value` must already be valid JSON, as it is not escaped or checked; only the key is. The
    // first member writes the opening brace, later ones a comma.
    JsonObject& Raw(std::string_view key, const std::string& value) {
        text_ += first_ ? "{" : ",";
        first_ = false;
        text_ += JsonString(key);
        text_ += ':';
        text_ += value;
        return *this;
    }
    JsonObject& Number(std::string_view key, std::uint64_t value) {
        return Raw(key, std::to_string(value));
    }
    // With no member added the opening brace is still missing, so both braces are written here.
    std::string Close() { return text_ + (first_ ? "{}" : "}"); }

private:
    std::string text_;
    bool first_ = true;
};

std::string ChipBlockJson(const link::ChipBlock& c) {
    return JsonObject()
        .Number("programmerModel", c.programmerModelCode)
        .Raw("familyCode", Hex(c.familyCode, 2))
        .Number("modelIndex", c.modelIndex)
        .Raw("autoDetect", Hex(c.autoDetect, 2))
        .Number("flashBytes", c.flashBytes)
        .Number("flashSizeKB", c.flashSizeKB)
        .Number("pageCount", c.pageCount)
        .Number("pageSize", c.pageSize)
        .Number("nvmSize", c.nvmSize)
        .Raw("nvmStart", Hex(c.nvmStart, 8))
        .Raw("flashStart", Hex(c.flashStart, 8))
        .Raw("modeFlags", Hex(c.modeFlags, 2))
        .Raw("levelFlags", Hex(c.levelFlags, 2))
        .Raw("signalFlags", Hex(c.signalFlags, 2))
        .Raw("memoryFlags", Hex(c.memoryFlags, 2))
        .Raw("checkFlags", Hex(c.checkFlags, 2))
        .Raw("familyFlags", Hex(c.familyFlags, 2))
        .Raw("flashCrc", Hex(c.flashCrc, 4))
        .Raw("flashAcc", Hex(c.flashAcc, 4))
        .Raw("nvmCrc", Hex(c.nvmCrc, 4))
        .Raw("nvmAcc", Hex(c.nvmAcc, 4))
        .Number("optionDataLength", c.optionDataLength)
        .Close();
}

} // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass for a control
        // character below; as unsigned it is 195 and is copied, which keeps UTF-8 text intact.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

std::string FormatRecord(int unitNumber, const RequestRecord& r) {
    JsonObject o;
    o.Number("unit", static_cast<std::uint64_t>(unitNumber));
    // Goes through Raw because the value is signed and Number takes an unsigned one.
    if (r.receivedUs) o.Raw("receivedUs", std::to_string(*r.receivedUs));
    // Identify and undecodable frames show only their size; the command fields of such a record
    // would be mere defaults.
    switch (r.kind) {
    case RequestRecord::Kind::Identify:
        o.Raw("request", JsonString("identify")).Number("wireBytes", r.wireBytes);
        break;
    case RequestRecord::Kind::Undecodable:
        o.Raw("request", JsonString("undecodable")).Number("wireBytes", r.wireBytes);
        break;
    case RequestRecord::Kind::Request:
        o.Raw("command", Hex(r.command, 2))
            .Raw("parameter", Hex(r.parameter, 4))
            .Number("payloadLength", r.payloadLength)
            .Raw("crcGood", r.crcGood ? "true" : "false")
            .Number("wireBytes", r.wireBytes);
        if (r.chipBlock) o.Raw("chipBlock", ChipBlockJson(*r.chipBlock));
        if (r.readAddress) o.Raw("readAddress", Hex(*r.readAddress, 8));
        if (r.readLength) o.Number("readLength", *r.readLength);
        break;
    }
    // Always present, so a reader can tell silence (null) from a data reply ("0x00").
    o.Raw("reply", r.reply ? Hex(*r.reply, 2) : "null");
    // A data reply without real data, such as a read of length 0, has no such member.
    if (r.reply && r.replyDataBytes > 0) o.Number("replyDataBytes", r.replyDataBytes);
    if (r.reply) {
        o.Number("replyWireBytes", r.replyWireBytes);
        o.Number("chipTimeUs", static_cast<std::uint64_t>(r.chipTime.count()));
    }
    if (r.requestBitsFlipped > 0) o.Number("requestBitsFlipped", r.requestBitsFlipped);
    if (r.replyBitsFlipped > 0) o.Number("replyBitsFlipped", r.replyBitsFlipped);
    if (!r.fault.empty()) o.Raw("fault", JsonString(r.fault));
    return o.Close();
}

} // namespace korvel::sim
