#pragma once
// Which production database a command-line run uses, one rule for the
// serial-number ledger and the chip records: --db, else the window's rule
// (KORVEL_DB, else production.sqlite in the application-data folder).

#include <memory>
#include <ostream>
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

// The same for a command that stops on any failure: nothing when the store
// cannot be opened, with the error line on stderr.
std::unique_ptr<store::ProductionStore> OpenStoreOrSay(const CliArguments& arguments, CliIo& io);

// Whether the store refused a request; its error line then went to stderr.
template <typename T> bool StoreFailed(const store::Result<T>& result, CliIo& io) {
    if (result) return false;
    io.err << "korvel-qmt-cli: " << result.error() << std::endl;
    return true;
}

} // namespace korvel::app::cli
