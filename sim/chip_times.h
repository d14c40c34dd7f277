#pragma once
// How long the chip itself takes for its slow steps, added to the line time
// when a unit paces its replies.

#include <chrono>

namespace korvel::sim {

// Defaults like a small Cortex-M0 part with 1 KiB pages: a mass erase in
// 20 ms, 4 KiB programmed in 40 ms (half-words at about 20 us each), 4 KiB
// read out over its debug port in 2 ms.
struct ChipTimes {
    std::chrono::microseconds erase{20'000};
    std::chrono::microseconds program4k{40'000};
    std::chrono::microseconds read4k{2'000};
    // Off-line programming also waits the settle times its download names
    // (power up and down, chip taken out and put in).
    bool settleTimes = true;
};

} // namespace korvel::sim
