#include "app/production_database.h"

#include <QByteArray>
#include <QStandardPaths>
#include <QString>

namespace korvel::app {

std::string ApplicationDataFolder() {
    // The generic location with the program's own name, so that the command
    // line (no application object) and the window agree on every system.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return (base + QStringLiteral("/Korvel200QMT")).toStdString();
}

std::string DefaultDatabaseUrl() {
    const QByteArray url = qgetenv("KORVEL_DB");
    if (!url.isEmpty()) return url.toStdString();
    return "sqlite:" + ApplicationDataFolder() + "/production.sqlite";
}

} // namespace korvel::app
