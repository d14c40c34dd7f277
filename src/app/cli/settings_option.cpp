/*
 * Writes --set values into a settings form and prints the table of controls that can be set. Both
 * directions go through the operations layer by control name: ApplySetOptions hands it a name and
 * a text and gets back an error line or nothing, and SettingsListing asks it for a control's value
 * in a default form.
 */
#include "app/cli/settings_option.h"

#include <string>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_session.h"
#include "operations/settings/settings_controls.h"

namespace korvel::app::cli {

const CliOption kSetOption{"--set", "CONTROL=VALUE",
                           "Set a settings control by its window name before the run: check "
                           "boxes 0 or 1, spin edits an integer in range, radio groups an item "
                           "number, edits text (see `settings`); may be repeated",
                           true};

std::optional<int> ApplySetOptions(const CliArguments& arguments, CliIo& io,
                                   operations::SettingsForm& form) {
    for (const std::string& option : arguments.all(kSetOption.name)) {
        // The first equals sign divides name from value, so a value may hold more of them: "A=b=c"
        // sets A to "b=c".
        const std::size_t equals = option.find('=');
        if (equals == std::string::npos)
            return UsageError(io, "--set '" + option + "' is not CONTROL=VALUE");
        const std::string error =
            operations::SetControl(form, option.substr(0, equals), option.substr(equals + 1));
        // The first error ends the loop with the usage status. Settings from earlier options are
        // already in the form by then, so a caller must not go on with it.
        if (!error.empty()) return UsageError(io, "--set: " + error);
    }
    return std::nullopt;
}

std::string SettingsListing() {
    using operations::ControlKind;
    // A form fresh from its default constructor supplies the default column below.
    const operations::SettingsForm design;
    std::string text;
    for (const operations::SettingsControl& control : operations::SettingsControls()) {
        std::string takes;
        switch (control.kind) {
        case ControlKind::CheckBox:
            takes = "0|1";
            break;
        case ControlKind::Edit:
            takes = "text";
            break;
        case ControlKind::SpinEdit:
        case ControlKind::RadioGroup:
            takes = std::to_string(control.minimum) + ".." + std::to_string(control.maximum);
            break;
        }
        text += std::string(control.name) + "\t" + takes + "\t" +
                operations::ControlValue(design, control.name) + "\t" + std::string(control.help) +
                "\n";
    }
    return text;
}

int RunSettingsCommand(const CliArguments&, CliSession& run) {
    run.io().out << SettingsListing();
    run.io().out.flush();
    return kExitOk;
}

} // namespace korvel::app::cli
