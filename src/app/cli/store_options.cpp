#include "app/cli/store_options.h"

#include "app/production_database.h"

namespace korvel::app::cli {

const CliOption kDbOption{
    "--db", "URL",
    "The production database: sqlite:PATH or a postgresql://[user@]host[:port]/db URI "
    "(default: KORVEL_DB, else sqlite: production.sqlite in the application-data folder). "
    "Every chip record goes there (waiting in a spool file while it cannot be reached); the "
    "serial-number ledger uses it while serial numbers are given on line (CheckBoxSN and "
    "ChkBoxPCSN checked)"};

std::string DatabaseUrl(const CliArguments& arguments) {
    if (arguments.has(kDbOption.name)) return arguments.last(kDbOption.name);
    return DefaultDatabaseUrl();
}

store::Result<std::unique_ptr<store::ProductionStore>> OpenStore(const CliArguments& arguments) {
    return store::OpenProductionStore(DatabaseUrl(arguments));
}

std::unique_ptr<store::ProductionStore> OpenStoreOrSay(const CliArguments& arguments, CliIo& io) {
    auto opened = OpenStore(arguments);
    if (StoreFailed(opened, io)) return nullptr;
    return std::move(opened.value);
}

} // namespace korvel::app::cli
