#pragma once
// The identity texts a simulated unit reports in its identify reply.

#include <string>
#include <string_view>

namespace korvel::sim {

// Product name and firmware version of a default unit; the version token
// follows a space and ends at the comma, where the program looks for it.
inline constexpr std::string_view kDefaultProductName = "Korvel200QMT Gang Programmer";
inline constexpr std::string_view kDefaultFirmwareVersion = "V1.06";

// A near miss of the product name (one letter differs), so a program that
// compares the prefix loosely would wrongly accept it.
inline constexpr std::string_view kForeignProductName = "Korval200QMT Gang Programmer";

// The longest identity text a unit sends; keeps the reply far below the
// program's buffer sizes while still allowing texts longer than it shows.
inline constexpr std::size_t kMaxIdentityLength = 1024;

// "<product> <version>, SN 0000<unit>", e.g.
// "Korvel200QMT Gang Programmer V1.06, SN 00001".
std::string ComposeIdentityText(std::string_view product, std::string_view version, int unitNumber);

// `identity` with its version token (the first "V" after a space, up to the
// next space or comma) replaced by `version`; without a token, `version` is
// appended after a space.
std::string WithVersionToken(std::string_view identity, std::string_view version);

} // namespace korvel::sim
