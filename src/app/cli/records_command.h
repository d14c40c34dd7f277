#pragma once
// records list, records find and records yield: the questions asked of the
// chip records in the production store, as a table for people or as CSV or
// JSON for scripts.

#include "app/cli/cli_command.h"

namespace korvel::app::cli {

class CliSession;

extern const CliOption kStationFilterOption;
extern const CliOption kUnitOption;
extern const CliOption kResultOption;
extern const CliOption kFailedOption;
extern const CliOption kJobOption;
extern const CliOption kRunOption;
extern const CliOption kRecordSeriesOption;
extern const CliOption kCsvOption;
extern const CliOption kJsonOption;
extern const CliOption kUidOption;
extern const CliOption kSerialOption;
extern const CliOption kByOption;

int RunRecordsListCommand(const CliArguments& arguments, CliSession& run);
int RunRecordsFindCommand(const CliArguments& arguments, CliSession& run);
int RunRecordsYieldCommand(const CliArguments& arguments, CliSession& run);

} // namespace korvel::app::cli
