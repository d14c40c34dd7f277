/*
 * Copies a set of named control changes onto a window's live Qt objects. Each entry that carries
 * something is looked up by object name, first among the actions and then among the widgets. Only
 * the fields an entry has set are written, so a field left empty keeps the control's present
 * state. A name that matches no object is passed over.
 */
#include "app/gui/control_changes_view.h"

#include <QAbstractButton>
#include <QAction>
#include <QWidget>

#include "app/gui/radio_group.h"

namespace korvel::app {

namespace {

void ApplyToAction(QAction& action, const chips::ControlChange& change) {
    if (change.visible) action.setVisible(*change.visible);
    if (change.enabled) action.setEnabled(*change.enabled);
    if (change.checked) action.setChecked(*change.checked);
    if (change.caption) action.setText(QString::fromStdString(*change.caption));
}

void ApplyToWidget(QWidget& widget, const chips::ControlChange& change) {
    if (change.visible) widget.setVisible(*change.visible);
    if (change.enabled) widget.setEnabled(*change.enabled);
    // Both casts give null for other widget types, so a check state reaches only buttons and an
    // item index only a RadioGroup.
    auto* button = qobject_cast<QAbstractButton*>(&widget);
    auto* group = qobject_cast<RadioGroup*>(&widget);
    if (change.checked && button != nullptr) button->setChecked(*change.checked);
    if (change.itemIndex && group != nullptr) group->setItemIndex(*change.itemIndex);
    if (change.caption) {
        const QString caption = QString::fromStdString(*change.caption);
        if (button != nullptr) button->setText(caption);
        if (group != nullptr) group->setTitle(caption);
    }
}

} // namespace

void ApplyControlChanges(QWidget& window, const chips::ChipControlChanges& changes) {
    changes.ForEach([&window](std::string_view name, const chips::ControlChange& change) {
        if (change.empty()) return;
        // A string_view need not end in a null byte, so its length goes along.
        const QString objectName = QString::fromUtf8(name.data(), static_cast<int>(name.size()));
        if (auto* action = window.findChild<QAction*>(objectName)) {
            ApplyToAction(*action, change);
        } else if (auto* widget = window.findChild<QWidget*>(objectName)) {
            ApplyToWidget(*widget, change);
        }
    });
}

} // namespace korvel::app
