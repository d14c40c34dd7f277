/*
 * Settles which database URL a run uses and opens or checks the store behind it. The functions
 * that take a run's arguments get the URL from DatabaseUrl, so commands that read and commands
 * that write records agree on the database. ShownArguments stands apart: it prepares the argument
 * list for display, passing database URLs through store::RedactUrl.
 */
#include "app/cli/store_options.h"

#include "app/production_database.h"
#include "app/signal_stop.h"
#include "store/database_url.h"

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

std::vector<std::string> ShownArguments(std::span<const std::string> args) {
    const std::string withValue = std::string(kDbOption.name) + "=";
    std::vector<std::string> shown;
    bool urlNext = false;
    for (const std::string& arg : args) {
        if (urlNext)
            shown.push_back(store::RedactUrl(arg));
        else if (arg.rfind(withValue, 0) == 0)
            shown.push_back(withValue + store::RedactUrl(arg.substr(withValue.size())));
        else
            shown.push_back(arg);
        // The flag marks the argument after a bare --db as its URL. Clearing it after one argument
        // matters: in "--db", "--db", "x" the second item is treated as the URL, and "x" is then
        // shown unchanged.
        urlNext = !urlNext && arg == kDbOption.name;
    }
    return shown;
}

store::Result<std::unique_ptr<store::ProductionStore>> OpenStore(const CliArguments& arguments) {
    // Every command that opens the store itself only reads it: a mistyped
    // path is said, not made into an empty database.
    store::StoreOptions options;
    options.create = false;
    options.stopped = [] { return StopSignalCame(kStopGrace); };
    return store::OpenProductionStore(DatabaseUrl(arguments), options);
}

std::optional<int> CheckDatabaseFile(const CliArguments& arguments, CliIo& io) {
    const store::Status s = store::CheckDatabaseFile(DatabaseUrl(arguments));
    if (s) return std::nullopt;
    io.err << "korvel-qmt-cli: " << s.error << std::endl;
    return kExitUsage;
}

std::unique_ptr<store::ProductionStore> OpenStoreOrSay(const CliArguments& arguments, CliIo& io) {
    auto opened = OpenStore(arguments);
    // StoreFailed prints the error line itself, so a caller that gets a null pointer has nothing
    // more to report.
    if (StoreFailed(opened, io)) return nullptr;
    return std::move(opened.value);
}

} // namespace korvel::app::cli
