#pragma once
// The database URL: which adapter it names, and its text with the password
// taken out, for every message and log line that shows it.

#include <optional>
#include <string>
#include <string_view>

namespace korvel::store {

enum class DatabaseKind { sqlite, postgres };

struct DatabaseUrl {
    DatabaseKind kind = DatabaseKind::sqlite;
    std::string target; // the file path (sqlite) or the libpq URI as given (postgres)
};

// Which database a URL names, whatever the options, deadlines or password
// it carries: two URLs with the same identity reach the same database.
struct DatabaseIdentity {
    DatabaseKind kind = DatabaseKind::sqlite;
    // A URL of that database, every default filled in and nothing secret:
    // "sqlite:/abs/path" or "postgresql://user@host:port/dbname" (a socket
    // folder as host is %-encoded; no host: the default socket, "user@:5432").
    std::string key;
    bool operator==(const DatabaseIdentity&) const = default;
};

// What the client library takes from the environment for what a URL leaves
// out (PGHOST, PGPORT, PGUSER, PGDATABASE, PGSERVICE; empty when unset), the
// login name (the user when no PGUSER) and the folder a relative SQLite path
// starts from.
struct ConnectionDefaults {
    std::string host;
    std::string port;
    std::string user;
    std::string database;
    std::string service;
    std::string loginName;
    std::string workingFolder;
};

// The identity of the database `url` names, defaults filled in as the client
// library would: host, port (5432), database (the user's name) and user (the
// login name) for PostgreSQL, a named service kept as part of it; the
// absolute, normalised path for SQLite (symbolic links are not followed:
// see ThisDatabaseIdentity). Nothing for a URL that is not a database's.
std::optional<DatabaseIdentity> IdentifyDatabase(std::string_view url,
                                                 const ConnectionDefaults& defaults);

// This process's defaults: its environment, login name and working folder.
ConnectionDefaults ThisConnectionDefaults();

// IdentifyDatabase with this process's defaults, an SQLite path through its
// symbolic links to the file itself.
std::optional<DatabaseIdentity> ThisDatabaseIdentity(std::string_view url);

// "sqlite:PATH" (also "sqlite://PATH") or "postgresql://..." / "postgres://...";
// nothing for anything else.
std::optional<DatabaseUrl> ParseDatabaseUrl(std::string_view url);

// The URL without its secrets: the password of the user part
// (postgresql://user:secret@host -> postgresql://user@host, a '?', '/' or
// '@' in the password included), any "password", "sslpassword" or
// "oauth_client_secret" parameter whatever its case or encoding, and in a
// "key=value" string their values ("password=***").
std::string RedactUrl(std::string_view url);

// `text` with every password of `url` (as written and %-decoded) replaced by
// "***": for messages of a library that may quote the URL back.
std::string ScrubPasswords(std::string text, std::string_view url);

} // namespace korvel::store
