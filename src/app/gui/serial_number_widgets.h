#pragma once
// The serial-number controls of the settings page as the core's form: the
// window copies the widgets into an images::SerialNumberForm before a command
// and the form back afterwards. Widgets and fields share their names.

#include "images/serial_number_form.h"

class QWidget;

namespace korvel::app {

// The controls found by objectName under `root`.
images::SerialNumberForm ReadSerialNumberForm(const QWidget& root);

// Writes the form into the controls without running their click handlers.
void ShowSerialNumberForm(QWidget& root, const images::SerialNumberForm& form);

} // namespace korvel::app
