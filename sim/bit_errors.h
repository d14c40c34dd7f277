#pragma once
// Bit errors on a line: every bit passing through is flipped with a fixed
// probability, reproducibly from a seed. Pure: the same seed flips the same
// bits of the same byte stream, however the stream is split into calls.

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvel::sim {

class BitErrors {
public:
    // `rate` is the probability that one bit is flipped; 0 (or less) leaves
    // every bit alone.
    BitErrors(double rate, std::uint64_t seed);

    // Flips the bits due in `bytes`, the next bytes of the stream, in place.
    // Returns how many bits it flipped.
    std::size_t Apply(std::span<std::uint8_t> bytes);
    // The same, calling `hit(i)` with the index in `bytes` of each byte hit.
    template <typename Hit> std::size_t Apply(std::span<std::uint8_t> bytes, Hit&& hit) {
        if (!enabled_) return 0;
        std::size_t flipped = 0;
        const std::uint64_t bits = std::uint64_t{bytes.size()} * 8;
        std::uint64_t at = 0; // bit position within `bytes`
        while (bits - at > gap_) {
            at += gap_;
            const auto i = static_cast<std::size_t>(at / 8);
            bytes[i] ^= static_cast<std::uint8_t>(1u << (at % 8));
            hit(i);
            ++flipped;
            ++at;
            gap_ = DrawGap();
        }
        gap_ -= bits - at;
        return flipped;
    }

    bool enabled() const { return enabled_; }

    // The seed of one direction of one unit: units and directions draw from
    // streams of their own, so one unit's traffic never moves another's flips.
    static std::uint64_t StreamSeed(std::uint64_t seed, int unit, int direction);

private:
    std::uint64_t Next(); // splitmix64
    // Bits to let pass before the next flip, drawn geometrically so that the
    // cost is per flipped bit, not per bit.
    std::uint64_t DrawGap();

    bool enabled_ = false;
    double logKeep_ = 0; // ln(1 - rate)
    std::uint64_t state_;
    std::uint64_t gap_ = 0; // bits still to pass untouched
};

} // namespace korvel::sim
