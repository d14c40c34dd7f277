#pragma once
// What a unit records about each request it receives, and its form as one
// JSON line of the --log file. Pure.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chip_geometry.h"

namespace korvel::sim {

struct RequestRecord {
    enum class Kind { Identify, Request, Undecodable };
    Kind kind = Kind::Request;
    // The frame as it came over the line, delimiters and escapes included; the
    // filler bytes a sender puts after the closing delimiter are not part of it.
    std::size_t wireBytes = 0;
    std::uint8_t command = 0;
    std::uint16_t parameter = 0;
    std::uint16_t payloadLength = 0; // the length field
    bool crcGood = false;
    std::optional<link::ChipBlock> chipBlock; // of the request, or of its setup block
    std::optional<std::uint32_t> readAddress;
    std::optional<std::uint16_t> readLength;
    std::optional<std::uint8_t> reply; // result code, 0 for a data reply; none: not answered
    std::size_t replyDataBytes = 0;
    std::size_t replyWireBytes = 0;        // all the unit sends for the reply: frame, filler, noise
    std::chrono::microseconds chipTime{0}; // the chip's modelled time (waited only when paced)
    // When the simulator took the frame in, in microseconds since 1970 (UTC),
    // so a log can be lined up with other clocks; set by the I/O shell.
    std::optional<std::int64_t> receivedUs;
    // Bits the line flipped: in the request (and the bytes that came before
    // it since the previous frame), and in the reply.
    std::size_t requestBitsFlipped = 0;
    std::size_t replyBitsFlipped = 0;
    std::string_view fault; // the injected fault that shaped the answer, if any
};

// One line of JSON (without the newline) for unit `unitNumber`.
std::string FormatRecord(int unitNumber, const RequestRecord& record);

// `text` as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);

} // namespace korvel::sim
