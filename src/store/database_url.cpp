#include "store/database_url.h"

#include <algorithm>
#include <cctype>
#include <vector>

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

// Drops every "password=..." of a query string (without its '?').
std::string RedactQuery(std::string_view query) {
    std::string kept;
    std::size_t begin = 0;
    while (begin <= query.size()) {
        std::size_t end = query.find('&', begin);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view pair = query.substr(begin, end - begin);
        const std::string_view name = pair.substr(0, pair.find('='));
        if (!pair.empty() && Lower(Decoded(name)) != "password") {
            if (!kept.empty()) kept += '&';
            kept += pair;
        }
        begin = end + 1;
    }
    return kept;
}

// Anything that is not a URL of ours may still be a libpq "key=value" string
// typed by mistake: blank out every password value in it.
std::string RedactKeyValues(std::string_view text) {
    std::string out(text);
    std::size_t at = 0;
    while ((at = Lower(out).find("password", at)) != std::string::npos) {
        std::size_t i = at + 8;
        at = i;
        while (i < out.size() && out[i] == ' ')
            ++i;
        if (i >= out.size() || out[i] != '=') continue;
        ++i;
        while (i < out.size() && out[i] == ' ')
            ++i;
        std::size_t end = i;
        if (end < out.size() && out[end] == '\'') {
            ++end;
            while (end < out.size() && out[end] != '\'')
                end += out[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, out.size());
        } else {
            while (end < out.size() && !std::isspace(static_cast<unsigned char>(out[end])) &&
                   out[end] != '&')
                ++end;
        }
        out.replace(i, end - i, "***");
        at = i + 3;
    }
    return out;
}

} // namespace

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
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return RedactKeyValues(url);
    const std::size_t authorityBegin = scheme + 3;
    const std::size_t query = url.find('?', authorityBegin);
    const std::size_t authorityEnd = std::min(url.find('/', authorityBegin),
                                              query == std::string_view::npos ? url.size() : query);
    std::string_view authority = url.substr(
        authorityBegin,
        (authorityEnd == std::string_view::npos ? url.size() : authorityEnd) - authorityBegin);
    std::string out(url.substr(0, authorityBegin));
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        out += userInfo.substr(0, userInfo.find(':'));
        out += authority.substr(at);
    } else {
        out += authority;
    }
    const std::size_t rest = authorityBegin + authority.size();
    if (query == std::string_view::npos) {
        out += url.substr(rest);
        return out;
    }
    out += url.substr(rest, query - rest);
    const std::string kept = RedactQuery(url.substr(query + 1));
    if (!kept.empty()) out += "?" + kept;
    return out;
}

std::string ScrubPasswords(std::string text, std::string_view url) {
    std::vector<std::string> secrets;
    const std::size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) {
        const std::string_view rest = url.substr(scheme + 3);
        const std::size_t at = rest.substr(0, rest.find_first_of("/?")).rfind('@');
        if (at != std::string_view::npos) {
            const std::string_view userInfo = rest.substr(0, at);
            const std::size_t colon = userInfo.find(':');
            if (colon != std::string_view::npos) secrets.emplace_back(userInfo.substr(colon + 1));
        }
    }
    const std::size_t query = url.find('?');
    if (query != std::string_view::npos) {
        const std::string_view pairs = url.substr(query + 1);
        std::size_t begin = 0;
        while (begin < pairs.size()) {
            std::size_t end = pairs.find('&', begin);
            if (end == std::string_view::npos) end = pairs.size();
            const std::string_view pair = pairs.substr(begin, end - begin);
            const std::size_t eq = pair.find('=');
            if (eq != std::string_view::npos && Lower(Decoded(pair.substr(0, eq))) == "password")
                secrets.emplace_back(pair.substr(eq + 1));
            begin = end + 1;
        }
    }
    const std::size_t raw = secrets.size();
    for (std::size_t i = 0; i < raw; ++i)
        secrets.push_back(Decoded(secrets[i]));
    for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    return text;
}

} // namespace korvel::store
