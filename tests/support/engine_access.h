#pragma once
// Tests set up link situations (a unit already counted, a firmware file's
// version) directly instead of replaying the traffic that leads to them.

#include "link/channel_state.h"
#include "operations/engine/engine.h"

namespace korvel::operations {

struct EngineTestAccess {
    static link::LinkState& Link(Engine& engine) { return *engine.link_; }
    // A channel to set up as a test needs it; the program itself only reads.
    struct WritableChannel {
        link::ChannelLink& link;
        ChannelOperation& operation;
    };
    static WritableChannel Channel(Engine& engine, int c) {
        const auto i = static_cast<std::size_t>(c);
        return {engine.link_->channels.at(i), engine.operations_.at(i)};
    }
};

} // namespace korvel::operations
