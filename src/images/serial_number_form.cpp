/*
 * Moves serial-number settings between the form's controls and the settings record. The functions
 * keep no state: they work on the form and values passed in, and the caller must carry the
 * returned ones on. Refreshing reads the texts into the settings, showing writes them back, and
 * advancing steps the value together with its text.
 */
#include "images/serial_number_form.h"

#include <utility>

#include "images/serial_number_text.h"

namespace korvel::images {

SerialNumbersClickResult SerialNumbersClicked(SerialNumberForm form) {
    const bool on = form.serialNumbersOn.checked;
    form.serialAddress.enabled = on;
    form.serialStart.enabled = on;
    form.serialIncrement.enabled = on;
    form.serialBigEndian.enabled = on;
    form.onlineSerial.enabled = on;
    return {std::move(form), on ? kSnEnabled : kSnDisabled};
}

FormResult SerialDecimalClicked(SerialNumberForm form) {
    const auto value = ReadIntegerText(form.serialStart.text);
    if (!value) {
        // The message must be built before the form is moved from, since it quotes the form's own
        // text.
        std::string error = ConversionErrorText(form.serialStart.text);
        return {std::move(form), std::move(error)};
    }
    // Only the low 32 bits are written back, so "-1" becomes 0xffffffff, or 4294967295 in decimal.
    form.serialStart.text =
        FormatSerialNumber(static_cast<std::uint32_t>(*value), form.serialDecimal.checked);
    return {std::move(form), {}};
}

SerialNumberRefresh RefreshSerialNumberSettings(const SerialNumberForm& form,
                                                SerialNumberSettings settings) {
    settings.snLength = kSnLength;
    settings.snEnable = form.serialNumbersOn.checked ? kSnEnabled : kSnDisabled;

    const auto increment = ReadInteger32Text(form.serialIncrement.text);
    if (!increment) return {settings, ConversionErrorText(form.serialIncrement.text)};
    // Keeps the low 16 bits of a 32-bit reading: 0x10001 becomes an increment of 1.
    settings.snIncrement = static_cast<std::uint16_t>(*increment);

    if (!form.serialNumbersOn.checked) {
        settings.snValue = 0;
        return {settings, {}};
    }
    const auto value = ReadIntegerText(form.serialStart.text);
    if (!value) return {settings, ConversionErrorText(form.serialStart.text)};
    settings.snValue = static_cast<std::uint32_t>(*value);

    const auto address = ReadInteger32Text(form.serialAddress.text);
    if (!address) return {settings, ConversionErrorText(form.serialAddress.text)};
    settings.snAddress = *address;
    return {settings, {}};
}

SerialNumberForm ShowSerialNumberSettings(SerialNumberForm form,
                                          const SerialNumberSettings& settings, bool bigEndian,
                                          bool decimalDisplay) {
    // Setting a check box runs its click reaction, as the operator's click does.
    form.serialNumbersOn.checked = settings.snEnable != 0;
    // Must follow the assignment to checked, from which the click reaction derives the enabled
    // flags. Only its form is needed here, as the settings already hold snEnable.
    form = SerialNumbersClicked(std::move(form)).form;
    form.serialIncrement.text = FormatIncrement(settings.snIncrement);
    form.serialBigEndian.checked = bigEndian;
    form.serialDecimal.checked = decimalDisplay;
    // While serial numbers are off, the design texts appear even if the settings hold another
    // address; that stored address is not shown.
    if (settings.snEnable != 0) {
        form.serialStart.text = FormatSerialNumber(settings.snValue, decimalDisplay);
        form.serialAddress.text = FormatAddress(settings.snAddress);
    } else {
        form.serialStart.text = std::string(kSerialStartDesignText);
        form.serialAddress.text = std::string(kSerialAddressDesignText);
    }
    return form;
}

AdvanceSerialResult AdvanceSerial(SerialNumberForm form, std::uint32_t snValue,
                                  std::uint16_t snIncrement) {
    if (!form.onlineSerial.checked || !form.serialNumbersOn.checked)
        return {std::move(form), snValue};
    const std::uint32_t next = NextSerialNumber(snValue, snIncrement);
    // The text has to advance along with the value, because RefreshSerialNumberSettings takes
    // snValue from this text and would otherwise bring the old number back. The sum wraps:
    // 0xFFFFFFFF plus 1 shows zero.
    form.serialStart.text = FormatSerialNumber(next, form.serialDecimal.checked);
    return {std::move(form), next};
}

} // namespace korvel::images
