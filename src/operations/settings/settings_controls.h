#pragma once
// The settings controls by their window names, for a front end without
// widgets: what each takes, its design default, and setting one from text.
// The one table the command line reads its --set options and its listing
// from, and the window its widgets.

#include <span>
#include <string>
#include <string_view>

#include "operations/settings/program_settings.h"

namespace korvel::operations {

enum class ControlKind { CheckBox, SpinEdit, RadioGroup, Edit };

struct SettingsControl {
    std::string_view name; // the window's control name
    ControlKind kind;
    int minimum = 0; // spin edits and radio groups: the values taken
    int maximum = 0;
    std::string_view help;
};

std::span<const SettingsControl> SettingsControls();

// The form's field behind a control's name; exactly one pointer is set for a
// name the table lists, none for another. The window reads and shows its
// widgets through this, the command line sets its options through it.
struct SettingsField {
    CheckBoxState* check = nullptr;
    SpinEditState* spin = nullptr;
    int* radio = nullptr;
    images::EditState* edit = nullptr;
};
SettingsField FieldOf(SettingsForm& form, std::string_view name);

// Sets the named control of `form` from `value` (check boxes 0 or 1, spin
// edits an integer within range, radio groups an item number, edits any
// text). Returns the reason when it cannot, naming the control; empty when
// set. Setting countLimitOn or autoDetection enables the spin edits they govern,
// as clicking them does.
std::string SetControl(SettingsForm& form, std::string_view name, std::string_view value);

// The control's value as SetControl reads it; empty for an unknown name.
std::string ControlValue(const SettingsForm& form, std::string_view name);

} // namespace korvel::operations
