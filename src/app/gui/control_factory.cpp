#include "app/gui/control_factory.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace korvel::app {

QCheckBox* MakeCheckBox(const char* name, const char* caption, bool checked, QWidget* parent) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), parent);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

QSpinBox* MakeSpinEdit(const char* name, int minimum, int maximum, int step, int value,
                       QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(minimum, maximum);
    spin->setSingleStep(step);
    spin->setValue(value);
    return spin;
}

QLineEdit* MakeEdit(const char* name, const char* text, int maxLength, QWidget* parent) {
    auto* edit = new QLineEdit(QString::fromUtf8(text), parent);
    edit->setObjectName(name);
    edit->setMaxLength(maxLength);
    return edit;
}

QLabel* MakeLabel(const char* caption, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    if (buddy != nullptr) {
        label->setObjectName("Label" + buddy->objectName());
        label->setBuddy(buddy);
    }
    return label;
}

} // namespace korvel::app
