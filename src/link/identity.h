#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "link/protocol.h"

namespace korvel::link {

inline constexpr std::uint8_t kIdentityAccepted = 0;
inline constexpr std::uint8_t kIdentityOlderFirmware = 3;
inline constexpr std::uint8_t kIdentityForeign = 2;
inline constexpr std::uint8_t kIdentityNotAReply = 15;

using IdentityText = std::array<char, kIdentityTextMax + 1>;

// Checks an identity reply (the decoded packet). `text` holds the expected
// prefix on entry and, on acceptance, the unit's identity text (at most 127
// characters, zero-terminated). Returns 0 accepted, 3 accepted with older
// firmware than `firmwareFileVersion`, 15 not an identity reply, 2 foreign.
// Only bytes inside `packet` are read: a length field that points past the
// packet reads as zeros there.
std::uint8_t CheckIdentity(std::span<const std::uint8_t> packet, IdentityText& text,
                           std::size_t textOffset,
                           const std::array<char, kVersionTokenMax>& firmwareFileVersion);

} // namespace korvel::link
