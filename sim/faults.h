#pragma once
// Faults a simulated unit can be told to show, per unit, and the parsing of
// their command-line form UNIT:KIND[:ARGS]. Pure.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim_chip.h"

namespace korvel::sim {

// A command, and optionally the exact parameter (sub-function of 0x93, block
// index of the block requests).
struct RequestMatch {
    std::uint8_t command = 0;
    std::optional<std::uint16_t> parameter;
    bool Matches(std::uint8_t cmd, std::uint16_t param) const {
        return cmd == command && (!parameter || *parameter == param);
    }
};

struct ResultFault {
    RequestMatch request;
    std::uint8_t code = 0;
};

struct UnitFaults {
    ChipFaults chip;
    std::vector<ResultFault> results;        // the first match answers
    std::optional<RequestMatch> silentFrom;  // no answer to it or anything after
    std::optional<unsigned> disconnectAfter; // requests answered, then the line drops
    std::optional<unsigned> badCrcReply;     // the Nth reply goes out with a broken CRC
    std::optional<unsigned> failEvery;       // every Nth chip's programming fails (0x2C)
    bool keepFirmware = false; // acknowledges a firmware upgrade but runs the old one on
};

// Parses one --fault value into `faults` (keyed by unit number). Returns an
// error text, empty when understood; `unit` is the unit it named.
std::string ParseFault(std::string_view option, std::map<int, UnitFaults>& faults, int& unit);

// The fault kinds as --help and the manual page list them.
struct FaultKindHelp {
    std::string_view syntax; // "result:CMD[/P]:CODE"
    std::string_view help;
};
std::span<const FaultKindHelp> FaultKindTable();
// What the numbers in the fault kinds are.
inline constexpr std::string_view kFaultNumbersNote =
    "Numbers are decimal or 0x-prefixed hexadecimal; N counts from 1 and leaves the identify "
    "request out.";

} // namespace korvel::sim
