/*
 * Settles where this process keeps its production data: the data folder, the database URL, and the
 * spool paths and writer options that follow from the two. Nothing is cached; each call works the
 * paths out again from the URL, so the record writer, the ledger spool and the start-up notices
 * fit together only when they are given the same URL.
 */
#include "app/production_database.h"

#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <string_view>
#include <utility>

#include "app/program_version.h"
#include "operations/ledger/ledger_spool.h"
#include "store/database_url.h"
#include "store/process_alive.h"

namespace korvel::app {

std::string ApplicationDataFolder() {
    // The generic location with the program's own name, so that the command
    // line (no application object) and the window agree on every system.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return (base + QStringLiteral("/Korvel200QMT")).toStdString();
}

std::string DefaultDatabaseUrl() {
    const QByteArray url = qgetenv("KORVEL_DB");
    // A variable set to an empty value counts as unset.
    if (!url.isEmpty()) return url.toStdString();
    return "sqlite:" + ApplicationDataFolder() + "/production.sqlite";
}

production::RecordPlace ThisRecordPlace(std::string station, std::optional<std::int64_t> runId) {
    production::RecordPlace place;
    place.station = std::move(station);
    // An unknown login or version leaves its field as the record's default instead of storing an
    // empty string.
    if (std::string login = store::ThisLoginName(); !login.empty())
        place.operatorName = std::move(login);
    if (const std::string_view version = ProgramVersion(); !version.empty())
        place.programVersion = std::string(version);
    place.runId = runId;
    return place;
}

production::RecordWriterOptions RecordWriterOptionsFor(const std::string& url,
                                                       std::function<bool()> stopped) {
    production::RecordWriterOptions options;
    // The function is called after this one has returned, so it holds its own copies of url and
    // stopped. The copy of stopped has to be taken before the move below empties it.
    options.openStore = [url, stopped] {
        store::StoreOptions storeOptions;
        storeOptions.stopped = stopped;
        return store::OpenProductionStore(url, storeOptions);
    };
    options.stopped = std::move(stopped);
    options.spoolPath = production::DefaultSpoolPath(url, ApplicationDataFolder());
    options.fallbackSpoolPath = production::FolderSpoolPath(url, ApplicationDataFolder());
    options.olderSpoolPaths = production::OlderSpoolPaths(url, ApplicationDataFolder());
    // If no identity can be worked out for the URL, database keeps its default.
    if (const auto identity = store::ThisDatabaseIdentity(url)) options.database = identity->key;
    return options;
}

std::vector<std::string> OtherDatabaseSpoolNotices(const std::string& url) {
    const production::RecordWriterOptions options = RecordWriterOptionsFor(url);
    // Every spool path the writer for this URL may use, older and fallback ones included, counts
    // as its own, so that its waiting records are not announced as another database's.
    std::vector<std::string> own = options.olderSpoolPaths;
    own.push_back(options.spoolPath);
    own.push_back(options.fallbackSpoolPath);
    return production::OtherDatabaseSpoolNotices(ApplicationDataFolder(), own);
}

std::string LedgerSpoolPathFor(const std::string& url) {
    // Derived from the default record spool path, not from the fallback one.
    return operations::LedgerSpoolPath(production::DefaultSpoolPath(url, ApplicationDataFolder()));
}

} // namespace korvel::app
