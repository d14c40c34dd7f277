#pragma once
#include "app/cli/cli_command.h"

namespace korvel::app::cli {

extern const CliOption kChipOption;
extern const CliOption kLoadOption;
extern const CliOption kBinOffsetOption;
extern const CliOption kLoadMoreOption;
extern const CliOption kLoadNvmOption;
extern const CliOption kSaveOption;
extern const CliOption kFormatOption;
extern const CliOption kSaveNvmOption;

// `image`: selects a chip, loads object files into the images, prints the
// window's information lines (ranges, checksums) and saves. Exits 1 when a
// file is refused or a save fails.
int RunImageCommand(const CliArguments& arguments, CliSession& run);

} // namespace korvel::app::cli
