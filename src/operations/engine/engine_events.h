#pragma once
// What the engine tells its front ends, so that none of them has to poll
// channel fields or count lines to know where things stand.

#include <cstdint>
#include <span>

namespace korvel::operations {

enum class ChannelOutcome : std::uint8_t {
    Connected, // the unit's identity was accepted
    Rejected,  // a frame came that is not an acceptable identity; a later one may still be
    Silent,    // no identity accepted before the discovery watchdog ran out
    Gone,      // the port hung up or could not be opened: no unit can answer on it
};

// What a channel's place holds, as discovery and hang-ups left it.
enum class ChannelPresence : std::uint8_t {
    None,      // no port (or discovery has not settled it yet)
    Connected, // a unit answered and is there
    Lost,      // a unit answered and its port went away since
    Absent,    // a port, but no unit answered on it
};

class EngineObserver {
public:
    virtual ~EngineObserver() = default;
    virtual void channelSettled(int /*channel*/, ChannelOutcome /*outcome*/) {}
    // A step was armed on the channel: `first` when the channel was idle (a
    // new operation begins), false for the next step of a chain.
    virtual void stepStarted(int /*channel*/, bool /*first*/) {}
    virtual void operationFinished(int /*channel*/, bool /*failed*/) {}
    // The last busy channel has finished.
    virtual void allChannelsIdle() {}
};

// The seams later parts of the program plug into the engine. The engine owns
// the plugged-in handler; until one is plugged in, the event has nobody
// waiting for it and is dropped.
class ReplyDispatch {
public:
    virtual ~ReplyDispatch() = default;
    // `result` as the frame check gave it; `packet` the decoded reply, valid
    // for the duration of the call.
    virtual void dispatchReply(int channel, std::uint8_t result,
                               std::span<const std::uint8_t> packet) = 0;
};

class ProgressReports {
public:
    virtual ~ProgressReports() = default;
    virtual void handleProgressReport(int channel, std::span<const std::uint8_t> packet) = 0;
};

class FirmwareUpgrader {
public:
    virtual ~FirmwareUpgrader() = default;
    // Starts the upgrade of an older unit; does nothing without a valid file.
    virtual void upgradeOlderUnit(int channel) = 0;
};

} // namespace korvel::operations
