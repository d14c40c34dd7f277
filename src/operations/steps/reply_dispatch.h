#pragma once
// The session's reply dispatch: every reply of a connected unit goes to the
// handler of the step its channel waits in (currentOperation), whatever
// command byte the reply carries. A reply for a channel that waits for
// nothing is dropped and only clears the channel's busy flag.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "link/protocol.h"
#include "operations/engine/engine_events.h"

namespace korvel::operations {

class Session;

class SessionReplyDispatch final : public ReplyDispatch {
public:
    explicit SessionReplyDispatch(Session& session) : session_(session) {}
    void dispatchReply(int channel, std::uint8_t result,
                       std::span<const std::uint8_t> packet) override;

private:
    Session& session_;
    // A channel whose handler runs (a verification box is open): a reply
    // arriving for it meanwhile is dropped, not handled a second time.
    std::array<bool, link::kMaxChannels> handling_{};
    // Each channel's reply data, copied out of its packetBuffer, which the
    // next request of the chain (or of anyone) overwrites.
    std::array<std::vector<std::uint8_t>, link::kMaxChannels> data_;
};

} // namespace korvel::operations
