#include "app/gui/settings_form_widgets.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QWidget>

#include "app/gui/radio_group.h"
#include "app/gui/serial_number_widgets.h"

namespace korvel::app {

namespace {

using operations::CheckBoxState;
using operations::SettingsForm;
using operations::SpinEditState;

// The fields beside the serial-number share, with their widget names, in one
// table for both ways. Radio groups are the two int fields.
template <class Form, class F> void ForEachField(Form& form, F&& f) {
    f("RadioGpVolt", form.RadioGpVolt);
    f("CheckBoxOpt", form.CheckBoxOpt);
    f("ChkBoxBlkEr", form.ChkBoxBlkEr);
    f("ChkBoxEnROP", form.ChkBoxEnROP);
    f("ChkBoxNVM", form.ChkBoxNVM);
    f("ChkBoxEnWDT", form.ChkBoxEnWDT);
    f("RadioGrpRST", form.RadioGrpRST);
    f("CheckBoxRun", form.CheckBoxRun);
    f("ChkBoxVDD", form.ChkBoxVDD);
    f("ChkBoxRunSHT", form.ChkBoxRunSHT);
    f("SpinEditVddTim", form.SpinEditVddTim);
    f("SpinEditPwdTim", form.SpinEditPwdTim);
    f("SpinEditRTM", form.SpinEditRTM);
    f("CheckBoxCtrl", form.CheckBoxCtrl);
    f("SpinEditNum", form.SpinEditNum);
    f("ChkBoxAuto", form.ChkBoxAuto);
    f("SpinEditIn", form.SpinEditIn);
    f("SpinEditOut", form.SpinEditOut);
}

template <class T> T* Control(const QWidget& root, const char* name) {
    return root.findChild<T*>(QLatin1String(name));
}

} // namespace

SettingsForm ReadSettingsForm(const QWidget& root) {
    SettingsForm form;
    static_cast<images::SerialNumberForm&>(form) = ReadSerialNumberForm(root);
    struct Reader {
        const QWidget& root;
        void operator()(const char* name, int& item) const {
            if (const auto* group = Control<RadioGroup>(root, name)) item = group->itemIndex();
        }
        void operator()(const char* name, CheckBoxState& field) const {
            if (const auto* box = Control<QCheckBox>(root, name))
                field = {box->isChecked(), box->isEnabled()};
        }
        void operator()(const char* name, SpinEditState& field) const {
            if (const auto* spin = Control<QSpinBox>(root, name))
                field = {spin->value(), spin->isEnabled()};
        }
    };
    ForEachField(form, Reader{root});
    return form;
}

void ShowSettingsForm(QWidget& root, const SettingsForm& form) {
    ShowSerialNumberForm(root, form);
    struct Writer {
        QWidget& root;
        void operator()(const char* name, int item) const {
            if (auto* group = Control<RadioGroup>(root, name)) group->setItemIndex(item);
        }
        void operator()(const char* name, const CheckBoxState& field) const {
            if (auto* box = Control<QCheckBox>(root, name)) {
                const QSignalBlocker block(box);
                box->setChecked(field.checked);
                box->setEnabled(field.enabled);
            }
        }
        void operator()(const char* name, const SpinEditState& field) const {
            if (auto* spin = Control<QSpinBox>(root, name)) {
                const QSignalBlocker block(spin);
                spin->setValue(field.value);
                spin->setEnabled(field.enabled);
            }
        }
    };
    ForEachField(form, Writer{root});
}

} // namespace korvel::app
