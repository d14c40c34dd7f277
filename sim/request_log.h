#pragma once
// What a unit records about each request it receives, and its form as one
// JSON line of the --log file. Pure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chip_block_fields.h"

namespace korvel::sim {

struct RequestRecord {
    enum class Kind { Identify, Request, Undecodable };
    Kind kind = Kind::Request;
    std::size_t frameBytes = 0; // decoded packet bytes (wire bytes when undecodable)
    std::uint8_t command = 0;
    std::uint16_t parameter = 0;
    std::uint16_t payloadLength = 0; // the length field
    bool crcGood = false;
    std::optional<ChipBlockFields> chipBlock; // of the request, or of its setup block
    std::optional<std::uint32_t> readAddress;
    std::optional<std::uint16_t> readLength;
    std::optional<std::uint8_t> reply; // result code, 0 for a data reply; none: not answered
    std::size_t replyDataBytes = 0;
    std::string_view fault; // the injected fault that shaped the answer, if any
};

// One line of JSON (without the newline) for unit `unitNumber`.
std::string FormatRecord(int unitNumber, const RequestRecord& record);

// `text` as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);

} // namespace korvel::sim
