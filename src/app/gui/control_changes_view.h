#pragma once
// Applies the chip choice's control changes to the widgets and menu items of
// the same object name.

#include "chips/control_changes.h"

class QWidget;

namespace korvel::app {

void ApplyControlChanges(QWidget& window, const chips::ChipControlChanges& changes);

} // namespace korvel::app
