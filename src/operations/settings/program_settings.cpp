/*
 * Translates between the settings controls and the packed record, in both directions.
 * RefreshSettings derives the record from the form, ShowSettings spreads a stored record over the
 * controls, and SeedSettings overwrites the six flag bytes from a chip's values. Bytes changed
 * through Assign keep the bits no control owns, so seeding has to come first and a refresh after
 * it puts the controls' bits back. The enabling rules of the count page are borrowed from
 * CountDetectionForm by copying the page out and its enabled states back.
 */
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
    // The operators work on int, so the result is cast back to a byte. Clearing 0x10 in 0x35 gives
    // 0x25; the other bits stay.
    flags = static_cast<std::uint8_t>(on ? (flags | bits) : (flags & ~bits));
}

// The count page as its own small form knows it.
CountDetectionForm CountPage(const SettingsForm& form) {
    CountDetectionForm page;
    page.checkBoxCtrl = form.countLimitOn.checked;
    page.spinEditNum = form.countLimit.value;
    page.spinEditNumEnabled = form.countLimit.enabled;
    page.chkBoxAuto = form.autoDetection.checked;
    page.spinEditIn = form.insertDelayMs.value;
    page.spinEditOut = form.removeDelayMs.value;
    // Both detection times share one enabled state, so the insert delay stands for the pair.
    page.detectionTimesEnabled = form.insertDelayMs.enabled;
    return page;
}

// Only enabled states go back, since the click handlers change neither values nor check marks.
void PutEnabled(SettingsForm& form, const CountDetectionForm& page) {
    form.countLimit.enabled = page.spinEditNumEnabled;
    form.insertDelayMs.enabled = page.detectionTimesEnabled;
    form.removeDelayMs.enabled = page.detectionTimesEnabled;
}

// The array order is fixed by the seeds. All six fields are bytes, so a swapped index would
// compile and put flags in the wrong field.
void PutSettingsBytes(ProgramSettings& settings, const std::array<std::uint8_t, 6>& bytes) {
    settings.modeFlags = bytes[0];
    settings.levelFlags = bytes[1];
    settings.signalFlags = bytes[2];
    settings.memoryFlags = bytes[3];
    settings.checkFlags = bytes[4];
    settings.familyFlags = bytes[5];
}

// The serial-number field the refresh stopped at: the first whose text its
// reader refuses, in the refresh's order (serialIncrement, then serialStart, serialAddress).
struct FailedField {
    std::string_view control;
    std::string_view caption;
    // Refers to text inside the form, so the form must outlive this value.
    const std::string& text;
};
// Meant for use after a refresh has reported an error. The address is returned without a test
// because it is the remaining candidate once the other two texts read well. The readers must match
// those of the refresh, or the wrong field would be named.
FailedField FirstUnreadableField(const SettingsForm& form) {
    if (!images::ReadInteger32Text(form.serialIncrement.text))
        return {"GainEdit", images::kSerialIncrementLabel, form.serialIncrement.text};
    if (!images::ReadIntegerText(form.serialStart.text))
        return {"SNEdit1", images::kSerialStartLabel, form.serialStart.text};
    return {"AddrEdit", images::kSerialAddressLabel, form.serialAddress.text};
}

} // namespace

// An empty optional means the chip choice has no say in that state, so the control keeps what it
// had.
void ApplyChipControls(SettingsForm& form, const chips::ChipControlChanges& changes) {
    const auto check = [](CheckBoxState& box, const chips::ControlChange& change) {
        if (change.checked) box.checked = *change.checked;
        if (change.enabled) box.enabled = *change.enabled;
    };
    check(form.programOptionByte, changes.programOptionByte);
    check(form.nvmData, changes.nvmData);
    check(form.watchdog, changes.watchdog);
    check(form.readOutProtection, changes.readOutProtection);
    if (changes.interfaceLevel.itemIndex) form.interfaceLevel = *changes.interfaceLevel.itemIndex;
}

void CountLimitClicked(SettingsForm& form, ProgramSettings& settings) {
    // The inner call picks the overload taking a CountDetectionForm, so this is not recursion.
    PutEnabled(form, CountLimitClicked(CountPage(form)));
    settings.limitEnable = form.countLimitOn.checked ? kSwitchOn : kSwitchOff;
}

void AutoDetectionClicked(SettingsForm& form) {
    PutEnabled(form, AutoDetectionClicked(CountPage(form)));
}

SettingsRefresh RefreshSettings(SettingsForm& form, chips::ChipFamily family,
                                ProgramSettings& settings) {
    SettingsRefresh result;
    ProgramSettings& s = settings;

    // Drops everything but the family bits, then sets the fixed bit: 0xFF becomes 0x4C, and big
    // endian makes it 0x6C.
    s.modeFlags = static_cast<std::uint8_t>((s.modeFlags & kModeFamilyBits) | kModeAlwaysSet);
    Assign(s.modeFlags, kModeBigEndian, form.serialBigEndian.checked);

    if (form.interfaceLevel == 1)
        s.levelFlags |= kLevel5V;
    else
        s.levelFlags &= static_cast<std::uint8_t>(~kLevelBits);
    Assign(s.levelFlags, kLevelProgramOptions, form.programOptionByte.checked);

    // Assigned rather than merged, so nothing of the old byte survives. With power left on, reset
    // item 2 and run checked, it becomes 0x10 | 0x02 | 0x04 = 0x16; run-then-shut makes it 0x96.
    s.signalFlags = form.powerOffWhenDone.checked ? std::uint8_t{0x00} : kSignalPowerStaysOn;
    s.signalFlags |= static_cast<std::uint8_t>(form.resetSignal) & kSignalResetBits;
    s.signalFlags |= Bit(form.runWhenDone.checked, kSignalRunAfter);
    Assign(s.signalFlags, kSignalRunThenShut, form.runThenShut.checked);

    Assign(s.checkFlags, link::kCheckNotBlankIsError, form.stopWhenNotBlank.checked);
    Assign(s.checkFlags, link::kCheckEnableProtection, form.readOutProtection.checked);

    // For the SC family the data-area box decides whether the sequence ends with this write; other
    // families use the option byte box.
    s.writeOptionsLast =
        family == chips::ChipFamily::SC ? form.nvmData.checked : form.programOptionByte.checked;
    s.includeNvm = form.nvmData.checked;
    s.readChipUid = form.recordChipUid.checked;
    s.dataBlocksOnly = form.dataBlocksOnly.checked;

    Assign(s.memoryFlags, kMemoryWatchdog, form.watchdog.checked);
    Assign(s.memoryFlags, link::kMemoryNvmBits, form.nvmData.checked);

    s.autoDetect = form.autoDetection.checked ? kSwitchOn : kSwitchOff;

    // Truncating divisions, kept to the fields' widths.
    s.insertDelay = static_cast<std::uint8_t>(form.insertDelayMs.value / kDetectionDelayUnit);
    // 500 ms / 30 gives 16, which ShowSettings later shows as 480 ms. The control's maximum of
    // 2000 ms gives 66, well inside a byte.
    s.removeDelay = static_cast<std::uint8_t>(form.removeDelayMs.value / kDetectionDelayUnit);
    // At 10 ms a unit, the maximum of 2000 ms gives 200 and still fits the byte; a finer unit or a
    // wider control range could overflow it.
    s.powerUpDelay = static_cast<std::uint8_t>(form.powerUpDelayMs.value / kPowerDelayUnit);
    s.powerDownDelay = static_cast<std::uint8_t>(form.powerDownDelayMs.value / kPowerDelayUnit);
    s.runShutTime = static_cast<std::uint16_t>(form.runTimeMs.value / kPowerDelayUnit);

    s.limitEnable = form.countLimitOn.checked ? kSwitchOn : kSwitchOff;
    // With the limit off the count is 0xFFFFFFFF, so the zero tested below can only come from a
    // checked limit with a count of 0.
    s.limitCount = form.countLimitOn.checked ? static_cast<std::uint32_t>(form.countLimit.value)
                                             : kNoCountLimit;
    if (s.limitCount == 0) {
        // A limit of no chips at all is taken as no limit from the next
        // refresh on; this operation carries limitEnable 0 and count 0.
        form.countLimitOn.checked = false;
        // Changing `checked` in code runs no reaction, so it is called here to disable the count
        // field and switch limitEnable off.
        CountLimitClicked(form, s);
        result.formChanged = true;
    }

    // Binds to the serial-number base of the record, so the assignment below leaves the other
    // settings alone.
    images::SerialNumberSettings& serial = s;
    const images::SerialNumberRefresh sn = images::RefreshSerialNumberSettings(form, serial);
    // Stored before the error is looked at, so fields read ahead of a bad text still reach the
    // record.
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

    form.interfaceLevel = settings.levelFlags & kLevelBits;

    // The stored bit has the opposite sense of the box: set means the power stays on.
    form.powerOffWhenDone.checked = (settings.signalFlags & kSignalPowerStaysOn) == 0;
    form.runWhenDone.checked = (settings.signalFlags & kSignalRunAfter) != 0;
    form.runThenShut.checked = (settings.signalFlags & kSignalRunThenShut) != 0;

    form.stopWhenNotBlank.checked = (settings.checkFlags & link::kCheckNotBlankIsError) != 0;
    form.readOutProtection.checked = (settings.checkFlags & link::kCheckEnableProtection) != 0;

    form.programOptionByte.checked = settings.writeOptionsLast;

    form.watchdog.checked = (settings.memoryFlags & kMemoryWatchdog) != 0;
    form.nvmData.checked = (settings.memoryFlags & link::kMemoryNvmBits) != 0;

    // Any nonzero value counts as on, not just kSwitchOn.
    form.autoDetection.checked = settings.autoDetect != 0;
    // Runs after the box is set, because the delays' enabling is taken from it.
    AutoDetectionClicked(form);

    form.insertDelayMs.value = settings.insertDelay * kDetectionDelayUnit;
    form.removeDelayMs.value = settings.removeDelay * kDetectionDelayUnit;
    form.powerUpDelayMs.value = settings.powerUpDelay * kPowerDelayUnit;
    form.powerDownDelayMs.value = settings.powerDownDelay * kPowerDelayUnit;
    form.runTimeMs.value = settings.runShutTime * kPowerDelayUnit;

    form.countLimitOn.checked = settings.limitEnable != 0;
    CountLimitClicked(form, scratch);
    // From here the count alone decides the box: 0 and kNoCountLimit uncheck it, while 250 checks
    // it even if limitEnable was 0.
    if (settings.limitCount == kNoCountLimit) {
        form.countLimit.value = 0;
        form.countLimitOn.checked = false;
    } else {
        // A stored count above the control's range shows as its maximum, as
        // the control itself would show it, not as a negative number.
        form.countLimit.value = settings.limitCount > kCountLimitMax
                                    ? static_cast<std::int32_t>(kCountLimitMax)
                                    : static_cast<std::int32_t>(settings.limitCount);
        form.countLimitOn.checked = settings.limitCount != 0;
    }
    // Repeated because the box may have changed since the first call; without it the count field's
    // enabling could contradict the box.
    CountLimitClicked(form, scratch);

    // Only the serial-number base is moved out and assigned again; the controls set above are
    // untouched.
    images::SerialNumberForm& serial = form;
    serial = images::ShowSerialNumberSettings(
        std::move(serial), settings, (settings.modeFlags & kModeBigEndian) != 0, decimalDisplay);
}

void SeedSettings(ProgramSettings& settings, const chips::ChipStartupState& reset) {
    settings.programmerModelCode = reset.programmerModelCode;
    PutSettingsBytes(settings, reset.settingsBytes);
    settings.snAddress = reset.snAddress;
}

// Leaves the model code, snAddress, delays and limits as they were.
void SeedSettings(ProgramSettings& settings, const chips::ChipModel& chip) {
    PutSettingsBytes(settings, chips::SeededSettingsBytes(chip));
}

} // namespace korvel::operations
