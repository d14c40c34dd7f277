#pragma once
// `project save` writes the job a command line sets up as a project file;
// `project show` prints what a project file holds.

#include "app/cli/cli_command.h"

namespace korvel::app::cli {

extern const CliOption kOutOption;

int RunProjectSaveCommand(const CliArguments& arguments, CliSession& run);
int RunProjectShowCommand(const CliArguments& arguments, CliSession& run);

} // namespace korvel::app::cli
