/*
 * Derives one mask byte from each half of the parameter and XORs the two alternately over the
 * payload, in place.
 */
#include "link/download_mask.h"

#include "link/protocol.h"

namespace korvel::link {

std::pair<std::uint8_t, std::uint8_t> DownloadMasks(std::uint16_t parameter) {
    const auto low = static_cast<std::uint8_t>(parameter & 0xFF);
    const auto high = static_cast<std::uint8_t>(parameter >> 8);
    // Bit 7 is forced on, so neither mask is ever zero and masking changes every payload byte.
    return {static_cast<std::uint8_t>((low ^ kDownloadScrambleFirst) | 0x80),
            static_cast<std::uint8_t>((high ^ kDownloadScrambleSecond) | 0x80)};
}

void MaskDownloadPayload(std::span<std::uint8_t> payload, std::uint16_t parameter) {
    const auto [m0, m1] = DownloadMasks(parameter);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] ^= (i % 2 == 0) ? m0 : m1;
}

} // namespace korvel::link
