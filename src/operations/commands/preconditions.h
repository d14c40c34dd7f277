#pragma once
// What every programming command checks before it sends anything: a chosen
// and confirmed chip, then loaded object data.

#include <optional>
#include <string_view>

#include "operations/application_state.h"

namespace korvel::operations {

class Session;

// The box text of the first unmet precondition; nothing when all are met.
std::optional<std::string_view> UnmetPrecondition(const ApplicationState& state);

// Shows the box of the first unmet precondition. True when all are met.
bool CheckPreconditions(Session& session);

} // namespace korvel::operations
