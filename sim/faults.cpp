/*
 * Turns fault options into per-unit settings and holds the help texts for them. ParseFault splits
 * an option at its colons, reads the unit number and the kind, and hands the remaining parts to
 * small parsers that return nullopt for text they can't take in full. Each kind then sets its own
 * member of the unit's UnitFaults, and a failure comes back as a text that quotes the option and,
 * for wrong arguments, shows the expected form.
 */
#include "faults.h"

#include <array>
#include <charconv>
#include <limits>

namespace korvel::sim {

namespace {

// Help text only; parsing doesn't consult it. A new kind needs an entry here, a branch in
// ParseFault and a place in that function's list of known kinds.
constexpr auto kFaultKinds = std::to_array<FaultKindHelp>({
    {"not-blank", "every chip put in holds data in its first bytes"},
    {"protected", "every chip put in is read-protected"},
    {"result:CMD[/P]:CODE",
     "answers command CMD (parameter P: sub-function or block index; any when left out) with "
     "status CODE instead of carrying it out"},
    {"bad-byte:ADDR",
     "the byte at chip address ADDR reads back inverted in 0x9B, 0x9D and 0x93/0x79 replies"},
    {"silent-from:CMD[/P]", "no answer to that request nor to anything after it"},
    {"disconnect:N",
     "after answering N requests the unit's terminal is closed and its link removed"},
    {"bad-crc:N", "the CRC of the Nth reply is broken"},
    {"fail-every:N",
     "every Nth chip programmed fails: the first block of its programming is answered 0x2C "
     "(a worn socket)"},
    {"keep-firmware",
     "acknowledges a firmware upgrade but restarts with its old firmware (and version)"},
});

} // namespace

std::span<const FaultKindHelp> FaultKindTable() {
    return kFaultKinds;
}

namespace {

// Decimal or 0x-prefixed hexadecimal, at most `max`.
std::optional<std::uint64_t> ParseValue(std::string_view text, std::uint64_t max) {
    int base = 10;
    // from_chars doesn't accept a 0x prefix even in base 16, so it is taken off first.
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // A bare "0x" is empty by now. A sign or a value beyond 64 bits sets ec, and trailing
    // characters, as in "12x", leave ptr short of the end.
    if (text.empty() || ec != std::errc() || ptr != end || value > max) return std::nullopt;
    return value;
}

// Empty parts are kept and the result has at least one part, so parts[0] exists even for empty
// text: "1:" gives "1" and "".
std::vector<std::string_view> SplitColons(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto colon = text.find(':');
        parts.push_back(text.substr(0, colon));
        if (colon == std::string_view::npos) return parts;
        text.remove_prefix(colon + 1);
    }
}

// "0x95/8" gives command 0x95 with parameter 8, and "0x95" leaves the parameter unset so that it
// matches any. "0x95/" is refused, because an empty parameter is no number.
std::optional<RequestMatch> ParseRequest(std::string_view text) {
    const auto slash = text.find('/');
    const auto command = ParseValue(text.substr(0, slash), 0xFF);
    if (!command) return std::nullopt;
    RequestMatch match{static_cast<std::uint8_t>(*command), std::nullopt};
    if (slash != std::string_view::npos) {
        const auto parameter = ParseValue(text.substr(slash + 1), 0xFFFF);
        if (!parameter) return std::nullopt;
        match.parameter = static_cast<std::uint16_t>(*parameter);
    }
    return match;
}

// Zero is refused because the counts start at 1.
std::optional<unsigned> ParseCount(std::string_view text) {
    const auto n = ParseValue(text, std::numeric_limits<unsigned>::max());
    if (!n || *n == 0) return std::nullopt;
    return static_cast<unsigned>(*n);
}

} // namespace

std::string ParseFault(std::string_view option, std::map<int, UnitFaults>& faults, int& unit) {
    const std::string quoted = "--fault '" + std::string(option) + "'";
    const auto parts = SplitColons(option);
    const auto number = ParseValue(parts[0], 1000);
    if (parts.size() < 2 || !number)
        return quoted + ": expected UNIT:KIND[:ARGS], for example 1:not-blank";
    // Written only once the number and a kind are there; on the error above the caller's value
    // stays as it was.
    unit = static_cast<int>(*number);
    const std::string_view kind = parts[1];
    // Can't wrap, since at least two parts are certain here. "1:result:0x95/8:0x2C" has four
    // parts, so args is 2.
    const std::size_t args = parts.size() - 2;
    const auto wrongArgs = [&](const char* form) {
        return quoted + ": expected UNIT:" + std::string(form);
    };
    // Options for the same unit add up in one entry. A repeated result fault is appended after the
    // earlier ones, while a repeat of another kind that takes a value replaces it.
    UnitFaults& f = faults[unit];

    if (kind == "keep-firmware") {
        if (args != 0) return wrongArgs("keep-firmware");
        f.keepFirmware = true;
    } else if (kind == "not-blank" || kind == "protected") {
        if (args != 0) return wrongArgs(kind == "protected" ? "protected" : "not-blank");
        (kind == "protected" ? f.chip.protectedAtStart : f.chip.notBlank) = true;
    } else if (kind == "result") {
        // The args test guards the index: parts[2] and parts[3] exist only when args is 2.
        const auto request = args == 2 ? ParseRequest(parts[2]) : std::nullopt;
        const auto code = args == 2 ? ParseValue(parts[3], 0xFF) : std::nullopt;
        if (!request || !code)
            return wrongArgs("result:CMD[/PARAM]:CODE, for example 1:result:0x95/8:0x2C");
        f.results.push_back({*request, static_cast<std::uint8_t>(*code)});
    } else if (kind == "bad-byte") {
        const auto address = args == 1 ? ParseValue(parts[2], 0xFFFFFFFF) : std::nullopt;
        if (!address) return wrongArgs("bad-byte:ADDRESS, for example 1:bad-byte:0x08000010");
        f.chip.badByteAddress = static_cast<std::uint32_t>(*address);
    } else if (kind == "silent-from") {
        const auto request = args == 1 ? ParseRequest(parts[2]) : std::nullopt;
        if (!request) return wrongArgs("silent-from:CMD[/PARAM], for example 1:silent-from:0x9B");
        f.silentFrom = *request;
    } else if (kind == "fail-every") {
        const auto n = args == 1 ? ParseCount(parts[2]) : std::nullopt;
        if (!n) return wrongArgs("fail-every:N with N from 1, for example 1:fail-every:5");
        f.failEvery = *n;
    } else if (kind == "disconnect" || kind == "bad-crc") {
        // Both target members are std::optional<unsigned>, so the conditional at the end of this
        // branch yields the member itself and the count is assigned to it.
        const auto n = args == 1 ? ParseCount(parts[2]) : std::nullopt;
        if (!n)
            return wrongArgs(kind == "disconnect"
                                 ? "disconnect:N with N from 1, for example 1:disconnect:5"
                                 : "bad-crc:N with N from 1, for example 1:bad-crc:3");
        (kind == "disconnect" ? f.disconnectAfter : f.badCrcReply) = *n;
    } else {
        return quoted + ": unknown fault '" + std::string(kind) +
               "'; known: not-blank, protected, result, bad-byte, silent-from, disconnect, "
               "bad-crc, fail-every, keep-firmware";
    }
    return {};
}

} // namespace korvel::sim
