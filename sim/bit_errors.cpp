#include "bit_errors.h"

#include <cmath>
#include <limits>

namespace korvel::sim {

BitErrors::BitErrors(double rate, std::uint64_t seed) : state_(seed) {
    if (rate > 0) {
        enabled_ = true;
        logKeep_ = rate >= 1 ? -std::numeric_limits<double>::infinity() : std::log1p(-rate);
        gap_ = DrawGap();
    }
}

std::uint64_t BitErrors::StreamSeed(std::uint64_t seed, int unit, int direction) {
    return seed * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(unit) * 2 +
           static_cast<std::uint64_t>(direction);
}

std::uint64_t BitErrors::Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint64_t BitErrors::DrawGap() {
    if (std::isinf(logKeep_)) return 0; // every bit
    // A uniform draw in (0, 1]; the number of bits kept before a flip is
    // floor(ln(u) / ln(1 - rate)).
    const double u = (static_cast<double>(Next() >> 11) + 1.0) * 0x1.0p-53;
    const double gap = std::floor(std::log(u) / logKeep_);
    constexpr double kFar = 1e18; // beyond any stream this simulator carries
    return gap >= kFar ? static_cast<std::uint64_t>(kFar) : static_cast<std::uint64_t>(gap);
}

std::size_t BitErrors::Apply(std::span<std::uint8_t> bytes) {
    return Apply(bytes, [](std::size_t) {});
}

} // namespace korvel::sim
