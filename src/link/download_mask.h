#pragma once
// The mask of the download request's payload: even offsets XORed with M0,
// odd offsets with M1, both derived from the request's parameter. Masking
// twice gives the bytes back, so the unit unmasks with the same function.

#include <cstdint>
#include <span>
#include <utility>

namespace korvel::link {

// M0 and M1 for a parameter.
std::pair<std::uint8_t, std::uint8_t> DownloadMasks(std::uint16_t parameter);

void MaskDownloadPayload(std::span<std::uint8_t> payload, std::uint16_t parameter);

} // namespace korvel::link
