#pragma once
// The controls the settings record is read from and shown in, as the core's
// form: the window copies the widgets into an operations::SettingsForm before
// a command and the form back afterwards. Widgets and fields share their
// names.

#include "operations/settings/program_settings.h"

class QWidget;

namespace korvel::app {

// The controls found by objectName under `root`; a control that is missing
// leaves its field in the design state.
operations::SettingsForm ReadSettingsForm(const QWidget& root);

// Writes the form into the controls without running their click handlers
// (the core already ran the reactions the form reflects).
void ShowSettingsForm(QWidget& root, const operations::SettingsForm& form);

} // namespace korvel::app
