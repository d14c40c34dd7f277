#pragma once
// Which production database a command-line run uses, one rule for the
// serial-number ledger and the chip records: --db, else the window's rule
// (KORVEL_DB, else production.sqlite in the application-data folder).

#include <memory>
#include <string>

#include "app/cli/cli_command.h"
#include "store/production_store.h"

namespace korvel::app::cli {

extern const CliOption kDbOption;

// --db, else the default (see app/production_database.h).
std::string DatabaseUrl(const CliArguments& arguments);

// Opens the store at the run's URL; the error line names what was tried
// (without a password).
store::Result<std::unique_ptr<store::ProductionStore>> OpenStore(const CliArguments& arguments);

} // namespace korvel::app::cli
