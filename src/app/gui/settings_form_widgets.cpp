/*
 * Moves the settings between the widgets under a root and a SettingsForm, driven by the core's
 * control table. For each entry FieldOf gives pointers into the form, and the first one that isn't
 * null tells which widget class to look up and how its value is copied. A radio group carries only
 * its index; the other kinds carry their enabled state as well.
 */
#include "app/gui/settings_form_widgets.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QWidget>

#include "app/gui/radio_group.h"
#include "operations/settings/settings_controls.h"

namespace korvel::app {

namespace {

using operations::SettingsForm;

// A string_view need not end in a null character, so its length goes along.
template <class T> T* Control(const QWidget& root, std::string_view name) {
    return root.findChild<T*>(QLatin1String(name.data(), static_cast<qsizetype>(name.size())));
}

} // namespace

// Both ways walk the core's table of settings controls: a widget carries the
// control's name, the form the field behind it.
SettingsForm ReadSettingsForm(const QWidget& root) {
    SettingsForm form;
    for (const operations::SettingsControl& control : operations::SettingsControls()) {
        // field points into form, so assigning through it fills the form that is returned.
        const operations::SettingsField field = operations::FieldOf(form, control.name);
        if (field.radio != nullptr) {
            if (const auto* group = Control<RadioGroup>(root, control.name))
                *field.radio = group->itemIndex();
        } else if (field.check != nullptr) {
            if (const auto* box = Control<QCheckBox>(root, control.name))
                *field.check = {box->isChecked(), box->isEnabled()};
        } else if (field.spin != nullptr) {
            if (const auto* spin = Control<QSpinBox>(root, control.name))
                *field.spin = {spin->value(), spin->isEnabled()};
        } else if (field.edit != nullptr) {
            if (const auto* edit = Control<QLineEdit>(root, control.name))
                *field.edit = {edit->text().toStdString(), edit->isEnabled()};
        }
    }
    return form;
}

void ShowSettingsForm(QWidget& root, const SettingsForm& shown) {
    // The pointers from FieldOf allow writing, so they are taken from a local copy and the
    // caller's form stays const.
    SettingsForm form = shown;
    for (const operations::SettingsControl& control : operations::SettingsControls()) {
        const operations::SettingsField field = operations::FieldOf(form, control.name);
        if (field.radio != nullptr) {
            // This needs no signal blocker: RadioGroup emits itemClicked on a user's click, not
            // when the index is set.
            if (auto* group = Control<RadioGroup>(root, control.name))
                group->setItemIndex(*field.radio);
        } else if (field.check != nullptr) {
            if (auto* box = Control<QCheckBox>(root, control.name)) {
                const QSignalBlocker block(box);
                box->setChecked(field.check->checked);
                box->setEnabled(field.check->enabled);
            }
        } else if (field.spin != nullptr) {
            if (auto* spin = Control<QSpinBox>(root, control.name)) {
                const QSignalBlocker block(spin);
                // The spin box clamps a value outside its range, so reading it back can give
                // another number.
                spin->setValue(field.spin->value);
                spin->setEnabled(field.spin->enabled);
            }
        } else if (field.edit != nullptr) {
            if (auto* edit = Control<QLineEdit>(root, control.name)) {
                edit->setText(QString::fromStdString(field.edit->text));
                edit->setEnabled(field.edit->enabled);
            }
        }
    }
}

} // namespace korvel::app
