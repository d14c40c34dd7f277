/*
 * Finds the first unmet requirement in a fixed order, chip before image. CheckPreconditions shows
 * exactly what UnmetPrecondition returns, so the box and the verdict cannot disagree.
 */
#include "operations/commands/preconditions.h"

#include <string>

#include "operations/engine/operator_texts.h"
#include "operations/session.h"

namespace korvel::operations {

std::optional<std::string_view> UnmetPrecondition(const ApplicationState& state) {
    if (!state.chip.chipSelected) return kChooseAndConfirmChip;
    if (!state.image.imageLoaded) return kLoadObjectFileFirst;
    return std::nullopt;
}

bool CheckPreconditions(Session& session) {
    const auto unmet = UnmetPrecondition(session.state());
    if (unmet) session.surface().messageBox(std::string(*unmet));
    return !unmet;
}

} // namespace korvel::operations
