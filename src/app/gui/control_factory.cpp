/*
 * Creates single named widgets in their starting state, so that page and dialog code only has to
 * place them. A widget made with a parent is owned and deleted by it. The object names are more
 * than labels: control changes find their targets through them.
 */
#include "app/gui/control_factory.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>

#include "app/gui/qt_text.h"

namespace korvel::app {

QCheckBox* MakeCheckBox(const char* name, std::string_view caption, bool checked, QWidget* parent) {
    auto* box = new QCheckBox(FromView(caption), parent);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

QSpinBox* MakeSpinEdit(const char* name, int minimum, int maximum, int step, int value,
                       QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    // The range must precede the value, because QSpinBox clamps to its current range: under the
    // default 0 to 99, a value of 500 would become 99.
    spin->setRange(minimum, maximum);
    spin->setSingleStep(step);
    spin->setValue(value);
    return spin;
}

QLineEdit* MakeEdit(const char* name, std::string_view text, int maxLength, QWidget* parent) {
    auto* edit = new QLineEdit(FromView(text), parent);
    edit->setObjectName(name);
    edit->setMaxLength(maxLength);
    return edit;
}

QLabel* MakeLabel(std::string_view caption, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(FromView(caption), parent);
    // The buddy must have its name by now: "SNEdit1" gives "LabelSNEdit1". Without a buddy the
    // label stays unnamed.
    if (buddy != nullptr) {
        label->setObjectName("Label" + buddy->objectName());
        label->setBuddy(buddy);
    }
    return label;
}

QPushButton* MakeOkButton(const char* name, QWidget* parent) {
    auto* ok = new QPushButton("OK", parent);
    ok->setObjectName(name);
    ok->setDefault(true);
    return ok;
}

QAction* AddMenuItem(QMenu& menu, const char* name, const QString& caption) {
    QAction* item = menu.addAction(caption);
    item->setObjectName(name);
    return item;
}

void SetUpDialog(QDialog& dialog, const char* name, const QString& caption, int width, int height) {
    dialog.setObjectName(name);
    dialog.setWindowTitle(caption);
    // Call this before the dialog is shown, as changing the window flags hides a visible window.
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);
    dialog.setFixedSize(width, height);
}

} // namespace korvel::app
