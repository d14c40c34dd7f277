#include "store/database_url.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "store/postgres_connection.h"
#include "store/process_alive.h"

namespace korvel::store {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string Decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The keywords whose values the client library keeps secret.
bool IsSecretKeyword(std::string_view name) {
    const std::string key = Lower(Decoded(name));
    return key == "password" || key == "sslpassword" || key == "oauth_client_secret";
}

// The shown text and the secrets it leaves out, found by one reading.
struct Redaction {
    std::string shown;
    std::vector<std::string> secrets; // as written
};

// Drops every secret "key=value" of a query string (without its '?').
std::string RedactQuery(std::string_view query, std::vector<std::string>& secrets) {
    std::string kept;
    std::size_t begin = 0;
    while (begin <= query.size()) {
        std::size_t end = query.find('&', begin);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view pair = query.substr(begin, end - begin);
        const std::size_t eq = pair.find('=');
        if (IsSecretKeyword(pair.substr(0, eq))) {
            if (eq != std::string_view::npos) secrets.emplace_back(pair.substr(eq + 1));
        } else if (!pair.empty()) {
            if (!kept.empty()) kept += '&';
            kept += pair;
        }
        begin = end + 1;
    }
    return kept;
}

// `text` with the secret pairs of its query (after its first '?') dropped.
std::string WithoutSecretPairs(std::string_view text, std::vector<std::string>& secrets) {
    const std::size_t query = text.find('?');
    if (query == std::string_view::npos) return std::string(text);
    const std::string kept = RedactQuery(text.substr(query + 1), secrets);
    return std::string(text.substr(0, query)) + (kept.empty() ? "" : "?" + kept);
}

// A URI. Passwords are typed as they are, unescaped, so the user part is
// taken generously: up to the last '@' before the query that follows the
// first '@' (a '?', '/' or '@' in a password stays hidden; the client
// library itself stops at the first '@' or '/'). Hiding a little more than
// the library would is the safe side.
Redaction RedactUri(std::string_view url, std::size_t authorityBegin) {
    Redaction r;
    r.shown = url.substr(0, authorityBegin);
    const std::string_view rest = url.substr(authorityBegin);
    const std::size_t firstAt = rest.find('@');
    if (firstAt == std::string_view::npos) {
        r.shown += WithoutSecretPairs(rest, r.secrets);
        return r;
    }
    const std::size_t query = rest.find('?', firstAt);
    const std::size_t at = rest.rfind('@', query == std::string_view::npos ? rest.size() : query);
    const std::string_view userInfo = rest.substr(0, at);
    const std::size_t colon = userInfo.find(':');
    if (colon != std::string_view::npos) r.secrets.emplace_back(userInfo.substr(colon + 1));
    r.shown += WithoutSecretPairs(userInfo.substr(0, colon), r.secrets);
    r.shown += '@';
    r.shown += WithoutSecretPairs(rest.substr(at + 1), r.secrets);
    return r;
}

// The end of a keyword's value in a "key=value ..." string: single quotes
// and backslashes escape as the client library reads them.
std::size_t ValueEnd(std::string_view text, std::size_t i) {
    if (i < text.size() && text[i] == '\'') {
        for (++i; i < text.size() && text[i] != '\''; ++i)
            if (text[i] == '\\') ++i;
        return std::min(i + 1, text.size());
    }
    for (; i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])); ++i)
        if (text[i] == '\\') ++i;
    return std::min(i, text.size());
}

// A "key=value" string: every secret value becomes "***".
Redaction RedactKeyValues(std::string_view text) {
    Redaction r;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t begin = i;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        const std::size_t keyBegin = i;
        while (i < text.size() && text[i] != '=' &&
               !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        const std::string_view key = text.substr(keyBegin, i - keyBegin);
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i >= text.size() || text[i] != '=') {
            r.shown += text.substr(begin, i - begin);
            continue;
        }
        ++i;
        while (i < text.size() && text[i] == ' ')
            ++i;
        const std::size_t end = ValueEnd(text, i);
        r.shown += text.substr(begin, i - begin);
        if (IsSecretKeyword(key)) {
            r.secrets.emplace_back(text.substr(i, end - i));
            r.shown += "***";
        } else {
            r.shown += text.substr(i, end - i);
        }
        i = end;
    }
    return r;
}

Redaction Redact(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return RedactKeyValues(url);
    return RedactUri(url, scheme + 3);
}

// `text` %-encoded for a URI: only the unreserved characters stay.
std::string Encoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find(separator, begin)) != std::string::npos; begin = end + 1)
        parts.push_back(text.substr(begin, end - begin));
    parts.push_back(text.substr(begin));
    return parts;
}

// A host as the identity shows it: names in one case (they are looked up
// without one), a socket folder encoded, an IPv6 address in brackets.
std::string HostText(const std::string& host) {
    if (host.empty()) return host;
    if (host.front() == '/' || host.front() == '@') return Encoded(host);
    if (host.find(':') != std::string::npos) return "[" + Lower(host) + "]";
    return Lower(host);
}

// A port as a number is read ("05432" is 5432); none is the default.
std::string PortText(const std::string& port) {
    if (port.empty()) return "5432";
    if (!std::all_of(port.begin(), port.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; }))
        return port;
    const std::size_t first = port.find_first_not_of('0');
    return first == std::string::npos ? "0" : port.substr(first);
}

std::optional<DatabaseIdentity> PostgresIdentity(std::string_view url,
                                                 const ConnectionDefaults& defaults) {
    // The client library reads the URI as it will connect with it (our own
    // answer_timeout taken out), so every form it accepts names its parts.
    const std::string uri = PostgresTargetOf(url).uri;
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
    if (error != nullptr) PQfreemem(error);
    if (options == nullptr) return std::nullopt;
    std::map<std::string, std::string, std::less<>> given;
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o)
        if (o->val != nullptr && *o->val != '\0') given[o->keyword] = o->val;
    PQconninfoFree(options);
    const auto value = [&given](std::string_view keyword, const std::string& fallback) {
        const auto found = given.find(keyword);
        return found != given.end() ? found->second : fallback;
    };
    std::string host = value("host", defaults.host);
    if (host.empty()) host = value("hostaddr", "");
    const std::string user =
        value("user", defaults.user.empty() ? defaults.loginName : defaults.user);
    const std::string database =
        value("dbname", defaults.database.empty() ? user : defaults.database);
    const std::string service = value("service", defaults.service);
    const std::vector<std::string> hosts = Split(host, ',');
    const std::vector<std::string> ports = Split(value("port", defaults.port), ',');
    std::string key = "postgresql://" + Encoded(user) + "@";
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        // One port for every host, or one each.
        const std::string port = ports.size() == 1 ? ports[0] : i < ports.size() ? ports[i] : "";
        if (i != 0) key += ',';
        key += HostText(hosts[i]) + ":" + PortText(port);
    }
    key += "/" + Encoded(database);
    if (!service.empty()) key += "?service=" + Encoded(service);
    return DatabaseIdentity{DatabaseKind::postgres, key};
}

} // namespace

std::optional<DatabaseIdentity> IdentifyDatabase(std::string_view url,
                                                 const ConnectionDefaults& defaults) {
    const std::optional<DatabaseUrl> parsed = ParseDatabaseUrl(url);
    if (!parsed) return std::nullopt;
    if (parsed->kind == DatabaseKind::postgres) return PostgresIdentity(url, defaults);
    std::filesystem::path path(parsed->target);
    if (path.is_relative()) path = std::filesystem::path(defaults.workingFolder) / path;
    return DatabaseIdentity{DatabaseKind::sqlite, "sqlite:" + path.lexically_normal().string()};
}

ConnectionDefaults ThisConnectionDefaults() {
    const auto environment = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::string(value) : std::string();
    };
    ConnectionDefaults defaults;
    defaults.host = environment("PGHOST");
    defaults.port = environment("PGPORT");
    defaults.user = environment("PGUSER");
    defaults.database = environment("PGDATABASE");
    defaults.service = environment("PGSERVICE");
    defaults.loginName = ThisLoginName();
    std::error_code ec;
    defaults.workingFolder = std::filesystem::current_path(ec).string();
    return defaults;
}

std::optional<DatabaseIdentity> ThisDatabaseIdentity(std::string_view url) {
    std::optional<DatabaseIdentity> identity = IdentifyDatabase(url, ThisConnectionDefaults());
    if (identity && identity->kind == DatabaseKind::sqlite) {
        std::error_code ec;
        const std::filesystem::path file =
            std::filesystem::weakly_canonical(identity->key.substr(7), ec);
        if (!ec) identity->key = "sqlite:" + file.string();
    }
    return identity;
}

std::optional<DatabaseUrl> ParseDatabaseUrl(std::string_view url) {
    const std::string lower = Lower(url.substr(0, std::min<std::size_t>(url.size(), 16)));
    if (StartsWith(lower, "sqlite:")) {
        std::string_view path = url.substr(7);
        if (StartsWith(path, "//")) path.remove_prefix(2);
        if (path.empty()) return std::nullopt;
        return DatabaseUrl{DatabaseKind::sqlite, std::string(path)};
    }
    if (StartsWith(lower, "postgresql://") || StartsWith(lower, "postgres://"))
        return DatabaseUrl{DatabaseKind::postgres, std::string(url)};
    return std::nullopt;
}

std::string RedactUrl(std::string_view url) {
    return Redact(url).shown;
}

std::string ScrubPasswords(std::string text, std::string_view url) {
    std::vector<std::string> secrets = Redact(url).secrets;
    const std::size_t raw = secrets.size();
    for (std::size_t i = 0; i < raw; ++i) {
        std::string_view secret = secrets[i];
        // A quoted keyword value, as the library reads it.
        if (secret.size() >= 2 && secret.front() == '\'' && secret.back() == '\'')
            secrets.emplace_back(secret.substr(1, secret.size() - 2));
        secrets.push_back(Decoded(secrets[i]));
    }
    for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    return text;
}

} // namespace korvel::store
