#pragma once
// Small makers for the named controls of the settings pages and the dialogs:
// each control gets its control name as objectName and its design state.

#include <QString>
#include <string_view>

class QAction;
class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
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

// A dialog's default button, "OK".
QPushButton* MakeOkButton(const char* name, QWidget* parent);

// An item of a pop-up menu.
QAction* AddMenuItem(QMenu& menu, const char* name, const QString& caption);

// The frame every dialog of the window has: its form name and caption, a
// title bar with the close button only (no minimise or maximise), and a
// fixed client size.
void SetUpDialog(QDialog& dialog, const char* name, const QString& caption, int width, int height);

} // namespace korvel::app
