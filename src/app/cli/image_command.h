#pragma once
#include <optional>
#include <string>

#include "app/cli/cli_command.h"
#include "images/image_save.h"

namespace korvel::app::cli {

extern const CliOption kChipOption;
extern const CliOption kLoadOption;
extern const CliOption kBinOffsetOption;
extern const CliOption kLoadMoreOption;
extern const CliOption kLoadNvmOption;
extern const CliOption kSaveOption;
extern const CliOption kFormatOption;
extern const CliOption kSaveNvmOption;

// The --format names: bin, hex, srec.
std::optional<images::SaveFormat> SaveFormatNamed(const std::string& name);

// `image`: selects a chip, loads object files into the images, prints the
// window's information lines (ranges, checksums) and saves. Exits 1 when a
// file is refused or a save fails.
int RunImageCommand(const CliArguments& arguments, CliSession& run);

} // namespace korvel::app::cli
