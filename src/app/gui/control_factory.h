#pragma once
// Small makers for the named controls of the settings pages: each control
// gets its control name as objectName and its design state.

#include <QString>
#include <string_view>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

namespace korvel::app {

QCheckBox* MakeCheckBox(const char* name, std::string_view caption, bool checked, QWidget* parent);

// A spin edit over min … max with its step and design value.
QSpinBox* MakeSpinEdit(const char* name, int minimum, int maximum, int step, int value,
                       QWidget* parent);

QLineEdit* MakeEdit(const char* name, std::string_view text, int maxLength, QWidget* parent);

// The caption beside a control; named "Label" + the control's name.
QLabel* MakeLabel(std::string_view caption, QWidget* buddy, QWidget* parent);

} // namespace korvel::app
