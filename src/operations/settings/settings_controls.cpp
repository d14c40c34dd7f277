/*
 * Lets text drive the settings form: a constant table gives each control's name, kind and range,
 * and FieldOf maps the same name to the form member that holds its state. SetControl looks the
 * name up in the table, parses and checks the value, then writes through the pointer FieldOf
 * returns; ControlValue takes the same path in reverse. The table and FieldOf must therefore agree
 * on names and kinds. Nothing here keeps state of its own, as every change lands in the caller's
 * form.
 */
#include "operations/settings/settings_controls.h"

#include <array>
#include <charconv>

namespace korvel::operations {

namespace {

using K = ControlKind;

// Check boxes carry the range 0 to 1 so that SetControl can test them with the same bounds check
// as spin edits and radio groups. Edits carry 0, 0, which is not consulted because their text is
// stored before any number is parsed.
constexpr std::array kControls{
    SettingsControl{"RadioGpVolt", K::RadioGroup, 0, 1, "interface level: 0 3.3 V, 1 5.0 V"},
    SettingsControl{"CheckBoxOpt", K::CheckBox, 0, 1, "program the option byte"},
    SettingsControl{"ChkBoxBlkEr", K::CheckBox, 0, 1, "stop with an error when not blank"},
    SettingsControl{"ChkBoxEnROP", K::CheckBox, 0, 1, "enable read-out protection"},
    SettingsControl{"ChkBoxNVM", K::CheckBox, 0, 1, "erase and write the NVM data"},
    SettingsControl{"ChkBoxEnWDT", K::CheckBox, 0, 1, "enable the watchdog"},
    SettingsControl{"RadioGrpRST", K::RadioGroup, 0, 2, "reset signal item"},
    SettingsControl{"CheckBoxRun", K::CheckBox, 0, 1, "start the chip when done"},
    SettingsControl{"ChkBoxVDD", K::CheckBox, 0, 1, "power off when done"},
    SettingsControl{"ChkBoxRunSHT", K::CheckBox, 0, 1, "run and then shut"},
    SettingsControl{"SpinEditVddTim", K::SpinEdit, 100, 2000, "power-up delay, ms"},
    SettingsControl{"SpinEditPwdTim", K::SpinEdit, 10, 2000, "power-down delay, ms"},
    SettingsControl{"SpinEditRTM", K::SpinEdit, 100, 2000, "run time before shutting, ms"},
    SettingsControl{"CheckBoxCtrl", K::CheckBox, 0, 1, "limit the total count"},
    SettingsControl{"SpinEditNum", K::SpinEdit, 0, static_cast<int>(kCountLimitMax), "count limit"},
    SettingsControl{"ChkBoxAuto", K::CheckBox, 0, 1, "automatic chip detection"},
    SettingsControl{"SpinEditIn", K::SpinEdit, 300, 1500, "insertion delay, ms"},
    SettingsControl{"SpinEditOut", K::SpinEdit, 300, 2000, "removal delay, ms"},
    SettingsControl{"CheckBoxSN", K::CheckBox, 0, 1, "add a serial number"},
    SettingsControl{"SNEdit1", K::Edit, 0, 0, "first serial number"},
    SettingsControl{"GainEdit", K::Edit, 0, 0, "serial number increment"},
    SettingsControl{"AddrEdit", K::Edit, 0, 0, "serial number address"},
    SettingsControl{"SNOrderChk", K::CheckBox, 0, 1, "serial number big-endian"},
    SettingsControl{"ChkBoxPCSN", K::CheckBox, 0, 1, "allow on-line serial numbers"},
    SettingsControl{"ChkBoxSNDP", K::CheckBox, 0, 1, "show serial numbers in decimal"},
    SettingsControl{"ChkBoxUID", K::CheckBox, 0, 1,
                    "Record chip UID: a good automatic sequence ends by reading the chip's "
                    "unique ID into its record (a failed read fails the chip)"},
    SettingsControl{"ChkBoxDataOnly", K::CheckBox, 0, 1,
                    "只编程有效数据块: programming and verification send only the 4 KiB blocks "
                    "holding data (and the serial number's); blank check and erase still cover "
                    "the whole chip"},
};

} // namespace

// The pointers lead into f and are valid only as long as that form exists. A name added to
// kControls needs a branch here whose pointer matches its kind, since SetControl and ControlValue
// rely on that match when they dereference the pointer they are left with.
SettingsField FieldOf(SettingsForm& f, std::string_view name) {
    if (name == "RadioGpVolt") return {.radio = &f.interfaceLevel};
    if (name == "CheckBoxOpt") return {.check = &f.programOptionByte};
    if (name == "ChkBoxBlkEr") return {.check = &f.stopWhenNotBlank};
    if (name == "ChkBoxEnROP") return {.check = &f.readOutProtection};
    if (name == "ChkBoxNVM") return {.check = &f.nvmData};
    if (name == "ChkBoxEnWDT") return {.check = &f.watchdog};
    if (name == "RadioGrpRST") return {.radio = &f.resetSignal};
    if (name == "CheckBoxRun") return {.check = &f.runWhenDone};
    if (name == "ChkBoxVDD") return {.check = &f.powerOffWhenDone};
    if (name == "ChkBoxRunSHT") return {.check = &f.runThenShut};
    if (name == "SpinEditVddTim") return {.spin = &f.powerUpDelayMs};
    if (name == "SpinEditPwdTim") return {.spin = &f.powerDownDelayMs};
    if (name == "SpinEditRTM") return {.spin = &f.runTimeMs};
    if (name == "CheckBoxCtrl") return {.check = &f.countLimitOn};
    if (name == "SpinEditNum") return {.spin = &f.countLimit};
    if (name == "ChkBoxAuto") return {.check = &f.autoDetection};
    if (name == "SpinEditIn") return {.spin = &f.insertDelayMs};
    if (name == "SpinEditOut") return {.spin = &f.removeDelayMs};
    if (name == "CheckBoxSN") return {.check = &f.serialNumbersOn};
    if (name == "SNEdit1") return {.edit = &f.serialStart};
    if (name == "GainEdit") return {.edit = &f.serialIncrement};
    if (name == "AddrEdit") return {.edit = &f.serialAddress};
    if (name == "SNOrderChk") return {.check = &f.serialBigEndian};
    if (name == "ChkBoxPCSN") return {.check = &f.onlineSerial};
    if (name == "ChkBoxSNDP") return {.check = &f.serialDecimal};
    if (name == "ChkBoxUID") return {.check = &f.recordChipUid};
    if (name == "ChkBoxDataOnly") return {.check = &f.dataBlocksOnly};
    return {};
}

namespace {

// Linear search with exact, case-sensitive matching; the result points into the static table, so
// it stays valid for the whole run.
const SettingsControl* ControlNamed(std::string_view name) {
    for (const SettingsControl& control : kControls)
        if (control.name == name) return &control;
    return nullptr;
}

// Accepts the text only if the whole of it is one decimal integer: "12ms" stops before the end and
// fails, as do a leading space or plus sign and a number too big for long long. A minus sign
// parses, leaving the range check to the caller.
bool ReadInt(std::string_view text, long long& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end;
}

} // namespace

std::span<const SettingsControl> SettingsControls() {
    return kControls;
}

std::string SetControl(SettingsForm& form, std::string_view name, std::string_view value) {
    const SettingsControl* control = ControlNamed(name);
    if (control == nullptr) return "no settings control named \"" + std::string(name) + "\"";
    const SettingsField field = FieldOf(form, name);
    if (control->kind == K::Edit) {
        field.edit->text = std::string(value);
        return {};
    }
    long long number = 0;
    // The test runs before anything is written, so a refused value leaves the form as it was. With
    // SpinEditVddTim and "50" the reply is: SpinEditVddTim takes an integer from 100 to 2000, not
    // "50".
    if (!ReadInt(value, number) || number < control->minimum || number > control->maximum) {
        const std::string what = control->kind == K::CheckBox     ? "0 or 1"
                                 : control->kind == K::RadioGroup ? "an item number from "
                                                                  : "an integer from ";
        return std::string(name) + " takes " + what +
               (control->kind == K::CheckBox ? ""
                                             : std::to_string(control->minimum) + " to " +
                                                   std::to_string(control->maximum)) +
               ", not \"" + std::string(value) + "\"";
    }
    if (field.check != nullptr) {
        field.check->checked = number == 1;
        if (name == "CheckBoxCtrl") form.countLimit.enabled = field.check->checked;
        // The check state is stored first because AutoDetectionClicked receives nothing but the
        // form.
        if (name == "ChkBoxAuto") AutoDetectionClicked(form);
    } else if (field.spin != nullptr) {
        // The range check has already confined number to the control's int bounds, so the
        // narrowing loses nothing.
        field.spin->value = static_cast<std::int32_t>(number);
    } else {
        *field.radio = static_cast<int>(number);
    }
    return {};
}

std::string ControlValue(const SettingsForm& form, std::string_view name) {
    // Without this return an unknown name would reach the last line with no pointer set and
    // dereference a null edit.
    if (ControlNamed(name) == nullptr) return {};
    // The cast only serves FieldOf's non-const parameter; the form is read here and not changed.
    const SettingsField field = FieldOf(const_cast<SettingsForm&>(form), name);
    if (field.check != nullptr) return field.check->checked ? "1" : "0";
    if (field.spin != nullptr) return std::to_string(field.spin->value);
    if (field.radio != nullptr) return std::to_string(*field.radio);
    return field.edit->text;
}

} // namespace korvel::operations
