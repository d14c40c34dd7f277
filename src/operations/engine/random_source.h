#pragma once
// The pseudo-random values the blocks carry (a byte in every chip block, a
// word and 64 bytes in every setup block). Behind an interface so that tests
// fix them; the units only need them to vary, not to be reproducible.

#include <cstdint>
#include <random>

namespace korvel::operations {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual std::uint8_t Byte() = 0;  // 0 .. 254
    virtual std::uint16_t Word() = 0; // 0 .. 65534
};

// The run's source: a Mersenne twister seeded once from the system.
class SystemRandomSource final : public RandomSource {
public:
    SystemRandomSource();
    std::uint8_t Byte() override;
    std::uint16_t Word() override;

private:
    std::mt19937 engine_;
};

} // namespace korvel::operations
