#include "operations/settings/program_settings.h"

#include <utility>

#include "images/serial_number_text.h"
#include "link/request_layout.h"
#include "operations/settings/count_detection_form.h"

namespace korvel::operations {

namespace {

std::uint8_t Bit(bool on, std::uint8_t bit) {
    return on ? bit : std::uint8_t{0};
}

// Sets or clears `bits` in `flags`.
void Assign(std::uint8_t& flags, std::uint8_t bits, bool on) {
    flags = static_cast<std::uint8_t>(on ? (flags | bits) : (flags & ~bits));
}

// The count page as its own small form knows it.
CountDetectionForm CountPage(const SettingsForm& form) {
    CountDetectionForm page;
    page.checkBoxCtrl = form.CheckBoxCtrl.checked;
    page.spinEditNum = form.SpinEditNum.value;
    page.spinEditNumEnabled = form.SpinEditNum.enabled;
    page.chkBoxAuto = form.ChkBoxAuto.checked;
    page.spinEditIn = form.SpinEditIn.value;
    page.spinEditOut = form.SpinEditOut.value;
    page.detectionTimesEnabled = form.SpinEditIn.enabled;
    return page;
}

void PutEnabled(SettingsForm& form, const CountDetectionForm& page) {
    form.SpinEditNum.enabled = page.spinEditNumEnabled;
    form.SpinEditIn.enabled = page.detectionTimesEnabled;
    form.SpinEditOut.enabled = page.detectionTimesEnabled;
}

void PutSettingsBytes(ProgramSettings& settings, const std::array<std::uint8_t, 6>& bytes) {
    settings.modeFlags = bytes[0];
    settings.levelFlags = bytes[1];
    settings.signalFlags = bytes[2];
    settings.memoryFlags = bytes[3];
    settings.checkFlags = bytes[4];
    settings.familyFlags = bytes[5];
}

// The serial-number field the refresh stopped at: the first whose text its
// reader refuses, in the refresh's order (GainEdit, then SNEdit1, AddrEdit).
struct FailedField {
    std::string_view control;
    std::string_view caption;
    const std::string& text;
};
FailedField FirstUnreadableField(const SettingsForm& form) {
    if (!images::ReadInteger32Text(form.GainEdit.text))
        return {"GainEdit", images::kGainEditLabel, form.GainEdit.text};
    if (!images::ReadIntegerText(form.SNEdit1.text))
        return {"SNEdit1", images::kSNEdit1Label, form.SNEdit1.text};
    return {"AddrEdit", images::kAddrEditLabel, form.AddrEdit.text};
}

} // namespace

void ApplyChipControls(SettingsForm& form, const chips::ChipControlChanges& changes) {
    const auto check = [](CheckBoxState& box, const chips::ControlChange& change) {
        if (change.checked) box.checked = *change.checked;
        if (change.enabled) box.enabled = *change.enabled;
    };
    check(form.CheckBoxOpt, changes.CheckBoxOpt);
    check(form.ChkBoxNVM, changes.ChkBoxNVM);
    check(form.ChkBoxEnWDT, changes.ChkBoxEnWDT);
    check(form.ChkBoxEnROP, changes.ChkBoxEnROP);
    if (changes.RadioGpVolt.itemIndex) form.RadioGpVolt = *changes.RadioGpVolt.itemIndex;
}

void CheckBoxCtrlClick(SettingsForm& form, ProgramSettings& settings) {
    PutEnabled(form, CheckBoxCtrlClick(CountPage(form)));
    settings.limitEnable = form.CheckBoxCtrl.checked ? kSwitchOn : kSwitchOff;
}

void ChkBoxAutoClick(SettingsForm& form) {
    PutEnabled(form, ChkBoxAutoClick(CountPage(form)));
}

SettingsRefresh RefreshSettings(SettingsForm& form, chips::ChipFamily family,
                                ProgramSettings& settings) {
    SettingsRefresh result;
    ProgramSettings& s = settings;

    s.modeFlags = static_cast<std::uint8_t>((s.modeFlags & kModeFamilyBits) | kModeAlwaysSet);
    Assign(s.modeFlags, kModeBigEndian, form.SNOrderChk.checked);

    if (form.RadioGpVolt == 1)
        s.levelFlags |= kLevel5V;
    else
        s.levelFlags &= static_cast<std::uint8_t>(~kLevelBits);
    Assign(s.levelFlags, kLevelProgramOptions, form.CheckBoxOpt.checked);

    s.signalFlags = form.ChkBoxVDD.checked ? std::uint8_t{0x00} : kSignalPowerStaysOn;
    s.signalFlags |= static_cast<std::uint8_t>(form.RadioGrpRST) & kSignalResetBits;
    s.signalFlags |= Bit(form.CheckBoxRun.checked, kSignalRunAfter);
    Assign(s.signalFlags, kSignalRunThenShut, form.ChkBoxRunSHT.checked);

    Assign(s.checkFlags, link::kCheckNotBlankIsError, form.ChkBoxBlkEr.checked);
    Assign(s.checkFlags, link::kCheckEnableProtection, form.ChkBoxEnROP.checked);

    s.writeOptionsLast =
        family == chips::ChipFamily::SC ? form.ChkBoxNVM.checked : form.CheckBoxOpt.checked;
    s.includeNvm = form.ChkBoxNVM.checked;
    s.readChipUid = form.ChkBoxUID.checked;
    s.dataBlocksOnly = form.ChkBoxDataOnly.checked;

    Assign(s.memoryFlags, kMemoryWatchdog, form.ChkBoxEnWDT.checked);
    Assign(s.memoryFlags, link::kMemoryNvmBits, form.ChkBoxNVM.checked);

    s.autoDetect = form.ChkBoxAuto.checked ? kSwitchOn : kSwitchOff;

    // Truncating divisions, kept to the fields' widths.
    s.insertDelay = static_cast<std::uint8_t>(form.SpinEditIn.value / kDetectionDelayUnit);
    s.removeDelay = static_cast<std::uint8_t>(form.SpinEditOut.value / kDetectionDelayUnit);
    s.powerUpDelay = static_cast<std::uint8_t>(form.SpinEditVddTim.value / kPowerDelayUnit);
    s.powerDownDelay = static_cast<std::uint8_t>(form.SpinEditPwdTim.value / kPowerDelayUnit);
    s.runShutTime = static_cast<std::uint16_t>(form.SpinEditRTM.value / kPowerDelayUnit);

    s.limitEnable = form.CheckBoxCtrl.checked ? kSwitchOn : kSwitchOff;
    s.limitCount = form.CheckBoxCtrl.checked ? static_cast<std::uint32_t>(form.SpinEditNum.value)
                                             : kNoCountLimit;
    if (s.limitCount == 0) {
        // A limit of no chips at all is taken as no limit from the next
        // refresh on; this operation carries limitEnable 0 and count 0.
        form.CheckBoxCtrl.checked = false;
        CheckBoxCtrlClick(form, s);
        result.formChanged = true;
    }

    images::SerialNumberSettings& serial = s;
    const images::SerialNumberRefresh sn = images::RefreshSerialNumberSettings(form, serial);
    serial = sn.settings;
    if (!sn.error.empty()) {
        const FailedField failed = FirstUnreadableField(form);
        result.failedControl = failed.control;
        result.failedCaption = failed.caption;
        result.failedText = failed.text;
        result.message = std::string(failed.caption) + "\"" + failed.text + "\" 不是数字！";
    }
    return result;
}

void ShowSettings(const ProgramSettings& settings, bool decimalDisplay, SettingsForm& form) {
    // The click reactions' changes to the record are not kept: every refresh
    // derives those fields from the controls again.
    ProgramSettings scratch = settings;

    form.RadioGpVolt = settings.levelFlags & kLevelBits;

    form.ChkBoxVDD.checked = (settings.signalFlags & kSignalPowerStaysOn) == 0;
    form.CheckBoxRun.checked = (settings.signalFlags & kSignalRunAfter) != 0;
    form.ChkBoxRunSHT.checked = (settings.signalFlags & kSignalRunThenShut) != 0;

    form.ChkBoxBlkEr.checked = (settings.checkFlags & link::kCheckNotBlankIsError) != 0;
    form.ChkBoxEnROP.checked = (settings.checkFlags & link::kCheckEnableProtection) != 0;

    form.CheckBoxOpt.checked = settings.writeOptionsLast;

    form.ChkBoxEnWDT.checked = (settings.memoryFlags & kMemoryWatchdog) != 0;
    form.ChkBoxNVM.checked = (settings.memoryFlags & link::kMemoryNvmBits) != 0;

    form.ChkBoxAuto.checked = settings.autoDetect != 0;
    ChkBoxAutoClick(form);

    form.SpinEditIn.value = settings.insertDelay * kDetectionDelayUnit;
    form.SpinEditOut.value = settings.removeDelay * kDetectionDelayUnit;
    form.SpinEditVddTim.value = settings.powerUpDelay * kPowerDelayUnit;
    form.SpinEditPwdTim.value = settings.powerDownDelay * kPowerDelayUnit;
    form.SpinEditRTM.value = settings.runShutTime * kPowerDelayUnit;

    form.CheckBoxCtrl.checked = settings.limitEnable != 0;
    CheckBoxCtrlClick(form, scratch);
    if (settings.limitCount == kNoCountLimit) {
        form.SpinEditNum.value = 0;
        form.CheckBoxCtrl.checked = false;
    } else {
        // A stored count above the control's range shows as its maximum, as
        // the control itself would show it, not as a negative number.
        form.SpinEditNum.value = settings.limitCount > kSpinEditNumMax
                                     ? static_cast<std::int32_t>(kSpinEditNumMax)
                                     : static_cast<std::int32_t>(settings.limitCount);
        form.CheckBoxCtrl.checked = settings.limitCount != 0;
    }
    CheckBoxCtrlClick(form, scratch);

    images::SerialNumberForm& serial = form;
    serial = images::ShowSerialNumberSettings(
        std::move(serial), settings, (settings.modeFlags & kModeBigEndian) != 0, decimalDisplay);
}

void SeedSettings(ProgramSettings& settings, const chips::ChipStartupState& reset) {
    settings.programmerModelCode = reset.programmerModelCode;
    PutSettingsBytes(settings, reset.settingsBytes);
    settings.snAddress = reset.snAddress;
}

void SeedSettings(ProgramSettings& settings, const chips::ChipModel& chip) {
    PutSettingsBytes(settings, chips::SeededSettingsBytes(chip));
}

} // namespace korvel::operations
