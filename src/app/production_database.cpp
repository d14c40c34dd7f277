#include "app/production_database.h"

#include <cstdlib>

namespace korvel::app {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

std::string ApplicationDataFolder() {
    std::string base = Environment("XDG_DATA_HOME");
    if (base.empty()) base = Environment("HOME") + "/.local/share";
    return base + "/Korvel200QMT";
}

std::string DefaultDatabaseUrl() {
    if (std::string url = Environment("KORVEL_DB"); !url.empty()) return url;
    return "sqlite:" + ApplicationDataFolder() + "/production.sqlite";
}

} // namespace korvel::app
