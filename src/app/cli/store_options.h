#pragma once
// Which production database a command-line run uses, one rule for the
// serial-number ledger and the chip records: --db, else the window's rule
// (KORVEL_DB, else production.sqlite in the application-data folder).

#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "app/cli/cli_command.h"
#include "store/production_store.h"

namespace korvel::app::cli {

extern const CliOption kDbOption;

// --db, else the default (see app/production_database.h).
std::string DatabaseUrl(const CliArguments& arguments);

// The command line as given, with the secrets of its database URL left out
// (--db URL, --db=URL): for anything that writes the arguments down.
std::vector<std::string> ShownArguments(std::span<const std::string> args);

// Opens the store at the run's URL for a command that reads it: a missing
// SQLite file is an error, never made. The error line names what was tried
// (without a password).
store::Result<std::unique_ptr<store::ProductionStore>> OpenStore(const CliArguments& arguments);

// For a command that will write records: a --db that cannot be a database
// (an SQLite path that is a folder, a device, a file of something else)
// stops it before anything is sent, with the usage status; an outage does
// not (its records wait in the spool).
std::optional<int> CheckDatabaseFile(const CliArguments& arguments, CliIo& io);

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
