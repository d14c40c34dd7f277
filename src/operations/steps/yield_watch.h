#pragma once
// The drift alarm: per channel, the good and failed chips of the shift and
// the outcomes of its unit's last chips. When a unit fails clearly more
// often than the other units together, one line in the information panel
// names it, once, until its rate falls back:
//
//   Unit on channel 3 (SN 00003): 6 of the last 50 chips failed, the others
//   1 of 350: check its socket.
//
// When most of those failures are a unit that did not answer (a time-out, a
// lost port), the socket is not the suspect: the line says to check the
// unit's cable and power instead. A chip the operator stopped counts for
// nothing.
//
// Only the operations that make a chip record count (automatic sequence,
// programming, verification): an erase or a read says nothing of a socket.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/protocol.h"
#include "operations/engine/engine.h"
#include "operations/steps/chip_records.h"

namespace korvel::operations {

struct YieldWatchSettings {
    int window = 50;         // the unit's last chips looked at
    double factor = 3.0;     // its failure rate must be above factor times the others'
    int minimumFailures = 3; // and it must have at least this many failures in its window
};

// Failures among a number of chips.
struct FailureCount {
    int failed = 0;
    int chips = 0;
    int silent = 0; // of the failed: the unit did not answer
};

// Whether `unit` (its last chips) drifts from `others` (the last chips of
// every other unit, together): at least the minimum failures, and a rate
// strictly above factor times the others'. When the others failed none,
// any unit reaching the minimum failures drifts. With no chips of any
// other unit there is nothing to compare with: no alarm.
bool Drifts(FailureCount unit, FailureCount others, const YieldWatchSettings& settings);

// "Unit on channel 3 (SN 00003): 6 of the last 50 chips failed, the others
// 1 of 350: check its socket." `unitName` empty: no brackets. When most of
// the unit's failures were silences it ends "…: the unit did not answer,
// check its cable and power." instead.
std::string DriftLine(int channel, std::string_view unitName, FailureCount unit,
                      FailureCount others);

class YieldWatch : private EngineObserver {
public:
    explicit YieldWatch(Engine& engine, YieldWatchSettings settings = {});
    YieldWatch(const YieldWatch&) = delete; // the engine holds on to it
    YieldWatch& operator=(const YieldWatch&) = delete;

    const YieldWatchSettings& settings() const { return settings_; }
    // New thresholds take effect at the next chip; the windows keep their chips.
    void setSettings(const YieldWatchSettings& settings);

    // Channel c (0..7): the shift's counts and whether its alarm is raised.
    std::int64_t good(int c) const { return channels_[Index(c)].good; }
    std::int64_t failed(int c) const { return channels_[Index(c)].failed; }
    bool alarmed(int c) const { return channels_[Index(c)].alarmed; }
    FailureCount recent(int c) const;

    // A new shift: the counts, the windows and the alarms start again.
    void ResetShift();

    // Called after each counted chip (channel c), for a front end to refresh.
    void setChanged(std::function<void(int c)> changed) { changed_ = std::move(changed); }

private:
    struct Channel {
        std::int64_t good = 0;
        std::int64_t failed = 0;
        std::vector<std::uint8_t> outcomes; // ring of the last chips: an Outcome
        std::size_t next = 0;               // where the next outcome goes
        std::size_t filled = 0;
        int recentFailed = 0;
        int recentSilent = 0;
        bool alarmed = false;
        bool counting = false; // the running operation makes a chip record
        std::string unit;      // the identity the window's chips came from
    };

    static std::size_t Index(int c) { return static_cast<std::size_t>(c); }
    void stepStarted(int c, bool first) override;
    void operationFinished(int c, bool failed) override;
    enum Outcome : std::uint8_t { kGood = 0, kFailed = 1, kSilent = 2 };
    void Push(Channel& ch, std::uint8_t outcome);
    void ClearWindow(Channel& ch);
    void Check();

    Engine& engine_;
    YieldWatchSettings settings_;
    std::array<Channel, link::kMaxChannels> channels_{};
    std::function<void(int)> changed_;
    Engine::Subscription subscription_;
};

} // namespace korvel::operations
