#include "app/cli/records_flush_command.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>

#include "app/cli/cli_session.h"
#include "app/cli/store_options.h"
#include "app/production_database.h"
#include "production/record_writer.h"
#include "production/spool_paths.h"
#include "store/database_url.h"

namespace korvel::app::cli {
namespace {

constexpr int kExitNotStored = 1;
// How often a flush looks for a signal while the records go.
constexpr std::chrono::milliseconds kSignalLook{100};

std::string RecordCount(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " record" : " records");
}

// Every spool whose records belong to the database: its own, the fallback
// and those an older version named after the URL's text.
std::vector<std::string> SpoolsOf(const production::RecordWriterOptions& options) {
    std::vector<std::string> spools{options.spoolPath, options.fallbackSpoolPath};
    spools.insert(spools.end(), options.olderSpoolPaths.begin(), options.olderSpoolPaths.end());
    std::sort(spools.begin(), spools.end());
    spools.erase(std::unique(spools.begin(), spools.end()), spools.end());
    return spools;
}

std::size_t Waiting(const std::vector<std::string>& spools) {
    std::size_t count = 0;
    for (const std::string& spool : spools)
        count += production::SpoolRecordCount(spool);
    return count;
}

} // namespace

int RunRecordsFlushCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    if (const auto usage = CheckDatabaseFile(arguments, io)) return *usage;
    const std::string url = DatabaseUrl(arguments);
    const std::string shown = store::RedactUrl(url);
    production::RecordWriterOptions options = RecordWriterOptionsFor(url);
    const std::vector<std::string> spools = SpoolsOf(options);
    if (Waiting(spools) == 0) {
        io.out << "No records wait for " << shown << ": 0 records sent" << std::endl;
        return kExitOk;
    }
    // The database is reached before anything moves: an outage is said as
    // the ledger's commands say it, and the records stay where they are.
    auto opened = store::OpenProductionStore(url);
    if (!opened) {
        io.err << "korvel-qmt-cli: records flush: " << opened.error() << std::endl;
        return kExitDatabaseUnreachable;
    }
    auto first = std::make_shared<std::unique_ptr<store::ProductionStore>>(std::move(opened.value));
    options.openStore = [first, url]() -> store::Result<std::unique_ptr<store::ProductionStore>> {
        if (*first) return std::move(*first);
        return store::OpenProductionStore(url);
    };
    options.connectAtStart = true;
    production::RecordWriter writer(std::move(options));
    // The writer sends the spools once and ends; a signal stops the wait.
    while (!writer.AwaitEnd(kSignalLook))
        if (run.signalStatus() != 0) break;
    writer.Drain(run.signalStatus() != 0 ? std::chrono::milliseconds(300)
                                         : std::chrono::milliseconds(10000));
    for (const std::string& line : writer.TakeNotices())
        io.err << "korvel-qmt-cli: records flush: " << line << "\n";
    const production::RecordWriter::Counts counts = writer.counts();
    io.out << RecordCount(counts.stored) << " sent to " << shown << std::endl;
    if (run.signalStatus() != 0) return run.signalStatus();
    const std::size_t left = Waiting(spools);
    if (left != 0)
        io.err << "korvel-qmt-cli: records flush: " << RecordCount(static_cast<std::int64_t>(left))
               << " still wait for " << shown << std::endl;
    if (counts.refused != 0)
        io.err << "korvel-qmt-cli: records flush: " << RecordCount(counts.refused)
               << " refused by the database, put aside" << std::endl;
    return left != 0 || counts.refused != 0 ? kExitNotStored : kExitOk;
}

} // namespace korvel::app::cli
