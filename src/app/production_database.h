#pragma once
// Where the window and the command line find the production database (the
// serial-number ledger and the chip records) when no --db names one:
// KORVEL_DB, else sqlite: and production.sqlite in the application-data
// folder ($XDG_DATA_HOME/Korvel200QMT, else ~/.local/share/Korvel200QMT on
// Linux; the application data on Windows).

#include <string>

namespace korvel::app {

std::string ApplicationDataFolder();
std::string DefaultDatabaseUrl();

} // namespace korvel::app
