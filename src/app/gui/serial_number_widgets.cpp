/*
 * Copies the serial-number settings between named widgets and a form, in either direction.
 * ForEachField pairs a widget name with its field, and the field's type picks the overload in
 * Reader or Writer: a CheckBoxState looks for a QCheckBox, an EditState for a QLineEdit. A widget
 * that isn't found is skipped, so reading leaves that field at its default.
 */
#include "app/gui/serial_number_widgets.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QWidget>

namespace korvel::app {

namespace {

// The form's fields with their widget names, in one table for both ways.
template <class Form, class F> void ForEachField(Form& form, F&& f) {
    // Form deduces to a const type when showing, so one table gives Reader writable fields and
    // Writer read-only ones.
    f("CheckBoxSN", form.serialNumbersOn);
    f("SNEdit1", form.serialStart);
    f("GainEdit", form.serialIncrement);
    f("AddrEdit", form.serialAddress);
    f("SNOrderChk", form.serialBigEndian);
    f("ChkBoxPCSN", form.onlineSerial);
    f("ChkBoxSNDP", form.serialDecimal);
}

// The control's own state: while a batch runs its page is disabled, and a
// good chip's count would otherwise write that back as the control's own.
bool OwnEnabled(const QWidget& control) {
    // Qt sets WA_ForceDisabled on a widget disabled by itself, not on one greyed through its
    // parent, where isEnabled() is false too.
    return !control.testAttribute(Qt::WA_ForceDisabled);
}

template <class T> T* Control(const QWidget& root, const char* name) {
    return root.findChild<T*>(QLatin1String(name));
}

} // namespace

images::SerialNumberForm ReadSerialNumberForm(const QWidget& root) {
    images::SerialNumberForm form;
    struct Reader {
        const QWidget& root;
        void operator()(const char* name, images::CheckBoxState& field) const {
            if (const auto* box = Control<QCheckBox>(root, name))
                field = {box->isChecked(), OwnEnabled(*box)};
        }
        void operator()(const char* name, images::EditState& field) const {
            if (const auto* edit = Control<QLineEdit>(root, name))
                field = {edit->text().toStdString(), OwnEnabled(*edit)};
        }
    };
    ForEachField(form, Reader{root});
    return form;
}

void ShowSerialNumberForm(QWidget& root, const images::SerialNumberForm& form) {
    struct Writer {
        QWidget& root;
        void operator()(const char* name, const images::CheckBoxState& field) const {
            if (auto* box = Control<QCheckBox>(root, name)) {
                const QSignalBlocker block(box);
                box->setChecked(field.checked);
                // Under a disabled page, true only clears the control's own mark; it stays greyed
                // until the page is enabled.
                box->setEnabled(field.enabled);
            }
        }
        void operator()(const char* name, const images::EditState& field) const {
            if (auto* edit = Control<QLineEdit>(root, name)) {
                edit->setText(QString::fromStdString(field.text));
                edit->setEnabled(field.enabled);
            }
        }
    };
    ForEachField(form, Writer{root});
}

} // namespace korvel::app
