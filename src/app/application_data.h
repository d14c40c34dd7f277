#pragma once
// The user's application-data folder, one for the window and the command
// line: the default production database lives there, and the logs when the
// program's own folder cannot be written.

#include <string>

namespace korvel::app {

// $XDG_DATA_HOME/Korvel200QMT (~/.local/share/Korvel200QMT) on Linux, the
// roaming application data on Windows.
std::string ApplicationDataFolder();

// KORVEL_DB when set, else sqlite: production.sqlite in that folder.
std::string DefaultDatabaseUrl();

} // namespace korvel::app
