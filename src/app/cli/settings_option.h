#pragma once
// --set CONTROL=VALUE and the `settings` command that lists the controls.

#include <optional>
#include <string>

#include "app/cli/cli_command.h"
#include "operations/settings/program_settings.h"

namespace korvel::app::cli {

extern const CliOption kSetOption;

// Applies every --set in order to `form`. A malformed option, an unknown
// control or a value it cannot take is a usage error: its exit status.
std::optional<int> ApplySetOptions(const CliArguments& arguments, CliIo& io,
                                   operations::SettingsForm& form);

// `settings`: every control --set takes, its kind, range and design default.
int RunSettingsCommand(const CliArguments& arguments, CliSession& run);

// The listing `settings` prints.
std::string SettingsListing();

} // namespace korvel::app::cli
