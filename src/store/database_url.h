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
