#include "app/application_data.h"

#include <QStandardPaths>
#include <QString>

namespace korvel::app {

std::string ApplicationDataFolder() {
    // The generic location with our own name, so that the command line (no
    // application object) and the window agree.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return (base + QStringLiteral("/Korvel200QMT")).toStdString();
}

std::string DefaultDatabaseUrl() {
    const QByteArray url = qgetenv("KORVEL_DB");
    if (!url.isEmpty()) return url.toStdString();
    return "sqlite:" + ApplicationDataFolder() + "/production.sqlite";
}

} // namespace korvel::app
