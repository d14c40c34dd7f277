/*
 * Reads and writes the log settings as lines of text between [ConfigLog] and [EndCfg], and sets
 * which of the form's controls are enabled. ReadLogConfig replays the lines through the click
 * handlers, so a setting read from text has the same side effects as a click. The order of the
 * lines therefore matters, and WriteLogConfig puts the creation line ahead of the customer mode.
 */
#include "logging/log_config.h"

namespace korvel::logging {
namespace {

constexpr std::string_view kBegin = "[ConfigLog]";
constexpr std::string_view kEnd = "[EndCfg]";
constexpr std::string_view kEnabled = "EnLog";
constexpr std::string_view kDisabled = "DnLog";
constexpr std::string_view kSystem = "System";
constexpr std::string_view kCustomer = "Customer";
// The index is the customerMode value, for reading and writing alike.
constexpr std::string_view kCustomerModes[] = {"CusDef0", "CusDef1", "CusDef2"};
constexpr std::string_view kFilePrefix = "SpcFile=";
constexpr std::string_view kLineEnd = "\r\n";

// Splits off the next line; any of CR LF, LF or CR ends it.
std::string_view NextLine(std::string_view& text) {
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) {
        const std::string_view line = text;
        text = {};
        return line;
    }
    const std::string_view line = text.substr(0, end);
    // CR LF is taken as one line end; LF CR would count as two, with an empty line between them.
    const std::size_t skip = text.compare(end, 2, kLineEnd) == 0 ? 2 : 1;
    text.remove_prefix(end + skip);
    return line;
}

void SetChecked(LogConfigForm& form, bool checked) {
    // A line that repeats the current state is no click, so it leaves the controls' enabled states
    // alone.
    if (form.config.logEnabled != checked) CheckBoxLogClick(form, checked);
}

void SetCreation(LogConfigForm& form, int item) {
    // The handler also resets customerMode, so a repeated creation line must not reach it:
    // Customer, CusDef1, Customer keeps mode 1.
    if (form.config.creationMode != item) RadioGrpCreatClick(form, item);
}

} // namespace

void CheckBoxLogClick(LogConfigForm& form, bool checked) {
    form.config.logEnabled = checked;
    form.radioGrpCreatEnabled = checked;
    form.radioGrpModEnabled = checked;
    form.speedButtonOPEnabled = checked;
    form.editLogNameEnabled = checked;
}

void RadioGrpCreatClick(LogConfigForm& form, int item) {
    form.config.creationMode = item;
    const bool customer = item == kCustomerCreation;
    form.radioGrpModEnabled = customer;
    form.speedButtonOPEnabled = customer;
    form.editLogNameEnabled = customer;
    // A CusDef line read before a line that changes the creation mode is undone here.
    form.config.customerMode = kCustomerNew;
}

LogConfigForm ReadLogConfig(std::string_view text) {
    LogConfigForm form;
    // Without the exact opening line the form keeps its defaults and the rest of the text is not
    // read.
    if (text.empty() || NextLine(text) != kBegin) return form;
    while (!text.empty()) {
        const std::string_view line = NextLine(text);
        if (line == kEnd) break;
        if (line == kEnabled) {
            SetChecked(form, true);
        } else if (line == kDisabled) {
            SetChecked(form, false);
        } else if (line == kSystem) {
            SetCreation(form, kSystemCreation);
        } else if (line == kCustomer) {
            SetCreation(form, kCustomerCreation);
        } else if (line.starts_with(kFilePrefix)) {
            form.config.customerFile = std::string(line.substr(kFilePrefix.size()));
        } else {
            // A line that matches no mode either is ignored.
            for (int mode = 0; mode < 3; ++mode)
                if (line == kCustomerModes[mode]) form.config.customerMode = mode;
        }
    }
    return form;
}

std::string WriteLogConfig(const LogConfig& config) {
    std::string text;
    const auto line = [&text](std::string_view part, std::string_view rest = {}) {
        text += part;
        text += rest;
        text += kLineEnd;
    };
    line(kBegin);
    line(config.logEnabled ? kEnabled : kDisabled);
    if (config.creationMode == kCustomerCreation) {
        line(kCustomer);
        const int mode = config.customerMode;
        // A mode outside 0..2 is written as kCustomerNew instead of indexing past the table.
        line(kCustomerModes[mode >= 0 && mode < 3 ? mode : kCustomerNew]);
        line(kFilePrefix, config.customerFile);
    } else {
        // In system creation the customer mode and file name are not written, so a later read does
        // not bring them back.
        line(kSystem);
    }
    line(kEnd);
    return text;
}

std::optional<std::string_view> CheckLogConfig(const LogConfig& config) {
    if (config.creationMode == kCustomerCreation && config.customerFile.empty())
        return kEmptyLogNameMessage;
    return std::nullopt;
}

} // namespace korvel::logging
