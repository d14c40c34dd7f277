#pragma once
// Tests set up link situations (a unit already counted, a firmware file's
// version) directly instead of replaying the traffic that leads to them.

#include "link/channel_state.h"
#include "operations/engine/engine.h"

namespace korvel::operations {

struct EngineTestAccess {
    static link::LinkState& Link(Engine& engine) { return *engine.link_; }
};

} // namespace korvel::operations
