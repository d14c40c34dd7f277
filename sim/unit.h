#pragma once
// One simulated programmer unit: bytes from the program in, wire bytes of
// its replies out. No I/O and no clock, so every behaviour is testable.

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "link/protocol.h"

namespace korvel::sim {

struct UnitConfig {
    std::string identityText; // sent in the identify reply
    bool silent = false;      // never answers anything
    bool noise = false;       // random non-delimiter bytes before every frame
    std::uint32_t noiseSeed = 1;
};

class Unit {
public:
    using Replies = std::vector<std::vector<std::uint8_t>>;

    explicit Unit(UnitConfig config);

    // Feeds bytes received from the program, in any split: a frame may span
    // several calls and one call may carry several frames. Returns the wire
    // bytes of each reply, in request order; with noise on, each reply begins
    // with its noise.
    Replies Receive(std::span<const std::uint8_t> bytes);

    const UnitConfig& config() const { return config_; }

private:
    void HandleFrame(std::span<std::uint8_t> frame, Replies& out);
    std::vector<std::uint8_t> HandleRequest(std::span<const std::uint8_t> packet);
    void Send(std::span<const std::uint8_t> packet, Replies& out);

    UnitConfig config_;
    std::vector<std::uint8_t> rx_; // bytes of an unfinished frame
    // Room for the largest request with every byte escaped; anything longer
    // is not a request and is dropped by the extraction or the decoder.
    std::array<std::uint8_t, link::kMaxWireSize> frame_{};
    std::array<std::uint8_t, link::kMaxPacketSize> packet_{};
    std::mt19937 noiseRng_;
};

} // namespace korvel::sim
