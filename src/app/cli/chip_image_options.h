#pragma once
// --chip, --load, --bin-offset, --load-more and --load-nvm, as the commands
// that select a chip and load files share them, and --project in their place.

#include <optional>

#include "app/cli/cli_command.h"
#include "app/cli/run_summary.h"
#include "operations/settings/program_settings.h"

namespace korvel::app::cli {

extern const CliOption kProjectOption;

// The usage errors found before anything is loaded (no --chip, a
// --bin-offset without a file or not an address). The exit status of the
// usage error, or nothing when the options are sound.
std::optional<int> CheckChipImageOptions(const CliArguments& arguments, CliIo& io);

// Resets the chip and images, selects --chip and loads the files in the
// window's order, leaving `form` as the window shows the settings after that
// chip choice; or loads --project, chip, images and settings (`form`
// included). An unknown chip exits 2; a refused file or project (its reason
// printed) exits `refusedExit`. Nothing when all was loaded.
std::optional<int> SelectChipAndLoad(const CliArguments& arguments, CliSession& run,
                                     int refusedExit, operations::SettingsForm& form);

// What the run loaded, as the records and the summary name it: the chip,
// the object file (or the project) as given, and its SHA-256.
JobSummary LoadedJob(const CliArguments& arguments, CliSession& run);

// Whether any option that selects a chip or loads a file was given.
bool ChipOrFilesGiven(const CliArguments& arguments);

} // namespace korvel::app::cli
