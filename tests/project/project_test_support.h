#pragma once
// Random sources with known draws for the project tests.

#include <cstdint>
#include <random>

#include "operations/engine/random_source.h"

namespace korvel::testing {

// Draws 0, 1, 2, ... 254, 0, 1, ...: pad byte i is i % 255, and every key
// and trailer byte follows from its place in the order of draws.
class CountingRandom : public operations::RandomSource {
public:
    std::uint8_t Byte() override { return static_cast<std::uint8_t>(next_++ % 255); }
    std::uint16_t Word() override { return static_cast<std::uint16_t>(next_++ % 65535); }

private:
    std::uint32_t next_ = 0;
};

// Reproducible but different per seed.
class SeededRandom : public operations::RandomSource {
public:
    explicit SeededRandom(std::uint32_t seed) : engine_(seed) {}
    std::uint8_t Byte() override { return static_cast<std::uint8_t>(engine_() % 255); }
    std::uint16_t Word() override { return static_cast<std::uint16_t>(engine_() % 65535); }

private:
    std::mt19937 engine_;
};

} // namespace korvel::testing
