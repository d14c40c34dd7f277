#pragma once
// Paces a unit's output at the rate of a real serial line, so that the
// program sees replies arrive no faster than the hardware would send them.

#include <chrono>
#include <cstddef>

namespace korvel::sim {

// 11 bit times per byte (start, 8 data, 2 stop bits) at 1,000,000 baud.
inline constexpr std::chrono::nanoseconds kLineByteTime = std::chrono::microseconds(11);

class LinePacer {
public:
    using Clock = std::chrono::steady_clock;

    // A byte time of zero means unpaced: everything may go at once.
    explicit LinePacer(std::chrono::nanoseconds byteTime) : byteTime_(byteTime) {}

    // Output became pending at `now`: the line, idle until now, starts here
    // (an idle line earns no credit for a later burst).
    void Start(Clock::time_point now) {
        if (lineFree_ < now) lineFree_ = now;
    }

    // How many bytes have finished their time on the line by `now`.
    std::size_t Allowance(Clock::time_point now) const;

    // `count` bytes were handed on.
    void Consumed(std::size_t count) { lineFree_ += byteTime_ * static_cast<long>(count); }

    // When `count` more bytes will have been allowed.
    Clock::time_point DueTime(std::size_t count) const {
        return lineFree_ + byteTime_ * static_cast<long>(count);
    }

    bool paced() const { return byteTime_.count() > 0; }

private:
    std::chrono::nanoseconds byteTime_;
    Clock::time_point lineFree_{};
};

} // namespace korvel::sim
