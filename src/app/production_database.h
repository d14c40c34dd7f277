#pragma once
// Where the window and the command line find the production database (the
// serial-number ledger and the chip records) when no --db names one:
// KORVEL_DB, else sqlite: and production.sqlite in the application-data
// folder ($XDG_DATA_HOME/Korvel200QMT, else ~/.local/share/Korvel200QMT on
// Linux; the application data on Windows).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "production/production_record.h"
#include "production/record_writer.h"

namespace korvel::app {

std::string ApplicationDataFolder();
std::string DefaultDatabaseUrl();

// What this process's chip records name besides the chip: the station, the
// operator (the login name), the program's version and the ledger's run.
production::RecordPlace ThisRecordPlace(std::string station, std::optional<std::int64_t> runId);

// A record writer for the database at `url`: its own connection, and its
// spool beside an SQLite file or in the application-data folder.
// `stopped`: see RecordWriterOptions.
production::RecordWriterOptions RecordWriterOptionsFor(const std::string& url,
                                                       std::function<bool()> stopped = {});

// The ledger spool of the database at `url`: beside its record spool.
std::string LedgerSpoolPathFor(const std::string& url);

// The lines a run says at its start when records for another database than
// `url`'s wait in a spool of the application-data folder.
std::vector<std::string> OtherDatabaseSpoolNotices(const std::string& url);

} // namespace korvel::app
