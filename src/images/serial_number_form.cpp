#include "images/serial_number_form.h"

#include <utility>

#include "images/serial_number_text.h"

namespace korvel::images {

CheckBoxSNClickResult CheckBoxSNClick(SerialNumberForm form) {
    const bool on = form.CheckBoxSN.checked;
    form.AddrEdit.enabled = on;
    form.SNEdit1.enabled = on;
    form.GainEdit.enabled = on;
    form.SNOrderChk.enabled = on;
    form.ChkBoxPCSN.enabled = on;
    return {std::move(form), on ? kSnEnabled : kSnDisabled};
}

FormResult ChkBoxSNDPClick(SerialNumberForm form) {
    const auto value = ReadIntegerText(form.SNEdit1.text);
    if (!value) {
        std::string error = ConversionErrorText(form.SNEdit1.text);
        return {std::move(form), std::move(error)};
    }
    form.SNEdit1.text =
        FormatSerialNumber(static_cast<std::uint32_t>(*value), form.ChkBoxSNDP.checked);
    return {std::move(form), {}};
}

SerialNumberRefresh RefreshSerialNumberSettings(const SerialNumberForm& form,
                                                SerialNumberSettings settings) {
    settings.snLength = kSnLength;
    settings.snEnable = form.CheckBoxSN.checked ? kSnEnabled : kSnDisabled;

    const auto increment = ReadInteger32Text(form.GainEdit.text);
    if (!increment) return {settings, ConversionErrorText(form.GainEdit.text)};
    settings.snIncrement = static_cast<std::uint16_t>(*increment);

    if (!form.CheckBoxSN.checked) {
        settings.snValue = 0;
        return {settings, {}};
    }
    const auto value = ReadIntegerText(form.SNEdit1.text);
    if (!value) return {settings, ConversionErrorText(form.SNEdit1.text)};
    settings.snValue = static_cast<std::uint32_t>(*value);

    const auto address = ReadInteger32Text(form.AddrEdit.text);
    if (!address) return {settings, ConversionErrorText(form.AddrEdit.text)};
    settings.snAddress = *address;
    return {settings, {}};
}

SerialNumberForm ShowSerialNumberSettings(SerialNumberForm form,
                                          const SerialNumberSettings& settings, bool bigEndian,
                                          bool decimalDisplay) {
    // Setting a check box runs its click reaction, as the operator's click does.
    form.CheckBoxSN.checked = settings.snEnable != 0;
    form = CheckBoxSNClick(std::move(form)).form;
    form.GainEdit.text = FormatIncrement(settings.snIncrement);
    form.SNOrderChk.checked = bigEndian;
    form.ChkBoxSNDP.checked = decimalDisplay;
    if (settings.snEnable != 0) {
        form.SNEdit1.text = FormatSerialNumber(settings.snValue, decimalDisplay);
        form.AddrEdit.text = FormatAddress(settings.snAddress);
    } else {
        form.SNEdit1.text = std::string(kSNEdit1DesignText);
        form.AddrEdit.text = std::string(kAddrEditDesignText);
    }
    return form;
}

AdvanceSerialResult AdvanceSerial(SerialNumberForm form, std::uint32_t snValue,
                                  std::uint16_t snIncrement) {
    if (!form.ChkBoxPCSN.checked || !form.CheckBoxSN.checked) return {std::move(form), snValue};
    const std::uint32_t next = NextSerialNumber(snValue, snIncrement);
    form.SNEdit1.text = FormatSerialNumber(next, form.ChkBoxSNDP.checked);
    return {std::move(form), next};
}

} // namespace korvel::images
