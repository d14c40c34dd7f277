#pragma once
// The programming commands run on the units found: auto, download,
// blank-check, erase, program, verify, write-options and the reads.

#include <memory>
#include <optional>

#include "app/cli/cli_command.h"
#include "logging/chip_record.h"

namespace korvel::app::cli {

extern const CliOption kAddressOption;
extern const CliOption kLengthOption;
extern const CliOption kRecordsOption;

inline constexpr int kExitUnitFailed = 1;
inline constexpr int kExitNoUnit = 3;
inline constexpr int kDefaultOperationWaitMs = 60000;

// --records, opened before anything is sent: a run whose records cannot be
// kept does not start (the exit status then). Left null without --records.
std::optional<int> OpenRecordsFile(const CliArguments& arguments, CliIo& io,
                                   std::unique_ptr<logging::RecordFile>& records);

int RunAutoCommand(const CliArguments& arguments, CliSession& run);
int RunDownloadCommand(const CliArguments& arguments, CliSession& run);
int RunBlankCheckCommand(const CliArguments& arguments, CliSession& run);
int RunEraseCommand(const CliArguments& arguments, CliSession& run);
int RunProgramCommand(const CliArguments& arguments, CliSession& run);
int RunVerifyCommand(const CliArguments& arguments, CliSession& run);
int RunWriteOptionsCommand(const CliArguments& arguments, CliSession& run);
int RunReadNvmCommand(const CliArguments& arguments, CliSession& run);
int RunReadIdCommand(const CliArguments& arguments, CliSession& run);
int RunReadFlashCommand(const CliArguments& arguments, CliSession& run);
int RunReadAddressCommand(const CliArguments& arguments, CliSession& run);

} // namespace korvel::app::cli
