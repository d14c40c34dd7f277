#pragma once
// A chip's unique ID as people copy it: "4b 56 02 00 ..." from the panel,
// "4B:56:02:00", "0x4B560200", in either case. The store keeps the hex
// digits alone, in capitals.

#include <optional>
#include <string>
#include <string_view>

namespace korvel::store {

// The UID's digits in capitals, without a leading "0x" and without the
// spaces, colons or dashes between them; nothing when the text holds
// anything else or no digit at all.
std::optional<std::string> NormalChipUid(std::string_view text);

} // namespace korvel::store
