/*
 * Decides what the constant-data dialog shows and does, without touching widgets or images. The
 * two area handlers return an updated form, while OK runs the text through reading and placement,
 * stops at the first failure, and otherwise returns a placement for the caller to write.
 */
#include "images/constant_data_form.h"

#include <utility>

#include "images/constant_data_messages.h"
#include "images/serial_number_text.h"

namespace korvel::images {

std::string ButtonCfgSNClick(bool chipSelected, bool imageLoaded) {
    if (!chipSelected || !imageLoaded) return std::string(kSelectChipAndLoadFirst);
    return {};
}

ConfigSNForm FormShow(ConfigSNForm form, const ConstantDataChip& chip) {
    // The proposal follows the area item: the item now decides where the data
    // go, so proposing the other area's start would be refused at OK.
    form.AddrEditSN = FormatAddress(AreaStart(form.RadioGrpSN, chip));
    return form;
}

ConfigSNForm RadioGrpSNClick(ConfigSNForm form, const ConstantDataChip& chip) {
    form.AddrEditSN = FormatAddress(AreaStart(form.RadioGrpSN, chip));
    return form;
}

ConfigSNOkResult BitBtnOKClick(const ConfigSNForm& form, const ConstantDataChip& chip) {
    ConfigSNOkResult result;
    // Comes before the address is read: with both fields unusable the dialog stays open instead of
    // closing on the address error.
    if (form.EditDataSN.empty()) {
        result.message = std::string(kEnterValidData);
        result.focus = ConfigSNFocus::EditDataSN;
        return result;
    }
    const auto address = ReadInteger32Text(form.AddrEditSN);
    if (!address) {
        result.message = ConversionErrorText(form.AddrEditSN);
        result.closeDialog = true;
        return result;
    }
    ConstantDataBytes data = ReadConstantData(form.EditDataSN, form.RadioGroupFM);
    if (!data.error.empty()) {
        result.message = std::move(data.error);
        result.focus = ConfigSNFocus::EditDataSN;
        return result;
    }
    // The bytes are moved into the call, so data.bytes must not be relied on afterwards.
    PlacementResult placed =
        PlaceConstantData(form.RadioGrpSN, chip, *address, std::move(data.bytes));
    if (!placed.error.empty()) {
        result.message = std::move(placed.error);
        result.focus = ConfigSNFocus::AddrEditSN;
        return result;
    }
    // Reached only when each step succeeded; the other closing path, a bad address, leaves
    // placement empty.
    result.closeDialog = true;
    result.placement = std::move(placed.placement);
    return result;
}

} // namespace korvel::images
