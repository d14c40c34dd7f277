#pragma once
// The record of one channel: the link part (port, connection, watchdog,
// buffers) that the link room keeps, and the operation part that only this
// room changes.

#include <cstdint>
#include <optional>
#include <string>

#include "link/channel_state.h"
#include "link/protocol.h"

namespace korvel::operations {

// Ticks the watchdog gives the first reply when a step names none.
inline constexpr int kDefaultWatchTicks = 500;
// Where an armed bar starts.
inline constexpr int kArmedBarPosition = 2;

struct ChannelOperation {
    bool busy = false; // an operation runs and the watchdog counts down
    std::uint8_t currentOperation = link::kOperationIdle;
    bool timedGauge = false; // progress shown by time, one step per tick
    std::uint16_t blockIndex = 0;
    std::uint16_t blockCount = 0;
    bool autoSequence = false;
    std::int32_t offlineOkCount = 0;
    std::int32_t offlineFailCount = 0;
    // How the last operation ended (the failure's message), for summaries.
    std::string endMessage;
    // The result code that ended it; none when it ended without one (a chain
    // that finished well, a time-out, a disconnection).
    std::optional<std::uint8_t> endCode;
    // The identity text of the unit accepted on this channel.
    std::string unit;
    // The serial number this channel's chip was given on line (reserved in
    // the ledger before its block went out), and whether its verdict is in.
    std::optional<std::uint32_t> serialNumber;
    bool serialSettled = false;
    // The chip's unique ID (hex) read at the end of its automatic sequence.
    std::optional<std::string> chipUid;
    // The watchdog the step was armed with: a repeated exchange gets it again.
    std::uint16_t armedTicks = 0;
    // Exchanges sent again because the line damaged them: of the exchange
    // under way, of this operation (its chip's record), and since the start
    // (the command line's summary).
    std::uint8_t exchangeRepeats = 0;
    std::uint32_t exchangesRepeated = 0;
    std::uint32_t repeatedSinceStart = 0;

    void Reset() { *this = ChannelOperation{}; }
};

// One channel seen whole, read only: the parts live in the link state and
// the engine, each allocated once, and only the engine's methods change them.
struct ConstChannelState {
    const link::ChannelLink& link;
    const ChannelOperation& operation;
};

} // namespace korvel::operations
