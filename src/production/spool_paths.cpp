/*
 * Names the spool files in which a database's records wait, labels them, counts their records and
 * reports those left for other databases. Names come from the database's identity where it can be
 * found, otherwise from the redacted URL text, and HashedName turns either into a file name for
 * the folder. The label written beside a spool is what WaitingSpools later reads back to tell
 * which database a hashed name stands for, since the hash cannot be reversed. Paths are compared
 * through Canonical, so two spellings of one file count as the same spool.
 */
#include "production/spool_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>

#include "images/sha256.h"
#include "production/record_spool.h"
#include "store/database_url.h"

namespace korvel::production {
namespace {

constexpr std::string_view kFolderSpoolPrefix = "records-";
constexpr std::string_view kSpoolSuffix = ".spool";
// Records read at a time when a spool is counted.
constexpr std::size_t kCountChunk = 500;

// Keeps the first 12 hex digits of the SHA-256 of the text, so the same text gives the same name
// in every run. Changing the length, the prefix or the hash would leave spools already on disk
// under names that are no longer looked up.
std::string HashedName(std::string_view text) {
    const std::string digest = images::HexDigest(images::Sha256Of(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    return std::string(kFolderSpoolPrefix) + digest.substr(0, 12) + std::string(kSpoolSuffix);
}

bool EndsWith(std::string_view text, std::string_view end) {
    // The size is tested first because the subtraction would wrap for a text shorter than the
    // ending, and substr would then throw.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The same file, whether or not it exists yet.
std::string Canonical(const std::string& path) {
    std::error_code ec;
    // Links are resolved for the part of the path that exists and the rest is only normalised, so
    // a spool not yet created can be compared too. On an error the path stays as given and
    // comparisons fall back to its text.
    const std::filesystem::path file = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : file.string();
}

// A word a shell takes as it is.
std::string ShellWord(const std::string& text) {
    // An empty text is not plain: it comes out as '' and still counts as one argument. The cast
    // matters because isalnum is undefined for negative char values.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
               std::string_view("@%+=:,./_-[]").find(c) != std::string_view::npos;
    });
    if (plain) return text;
    std::string quoted = "'";
    // A quote cannot be escaped inside single quotes, so each one closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string RecordCount(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " record" : " records");
}

// A missing or unreadable label gives an empty string, which OtherDatabaseSpoolNotices reports as
// a spool of an older version.
std::string ReadLabel(const std::string& spoolPath) {
    std::ifstream file(SpoolLabelPath(spoolPath));
    std::string line;
    std::getline(file, line);
    return line;
}

} // namespace

std::string DefaultSpoolPath(const std::string& databaseUrl, const std::string& fallbackFolder) {
    const std::optional<store::DatabaseIdentity> identity =
        store::ThisDatabaseIdentity(databaseUrl);
    // The seven characters cut from the key are the length of "sqlite:", the prefix WaitingSpools
    // puts before a path. What remains is used as the file's path, and the spool lies beside it.
    if (identity && identity->kind == store::DatabaseKind::sqlite)
        return identity->key.substr(7) + std::string(kSpoolSuffix);
    return FolderSpoolPath(databaseUrl, fallbackFolder);
}

std::string FolderSpoolPath(const std::string& databaseUrl, const std::string& folder) {
    const std::optional<store::DatabaseIdentity> identity =
        store::ThisDatabaseIdentity(databaseUrl);
    // A URL that names no database keeps the name its text gives.
    return folder + "/" + HashedName(identity ? identity->key : store::RedactUrl(databaseUrl));
}

std::vector<std::string> OlderSpoolPaths(const std::string& databaseUrl,
                                         const std::string& folder) {
    std::vector<std::string> older;
    const std::optional<store::DatabaseUrl> parsed = store::ParseDatabaseUrl(databaseUrl);
    // Uses the path as the URL spells it, where DefaultSpoolPath uses the identity's key; the two
    // differ when, for example, the path goes through a link.
    if (parsed && parsed->kind == store::DatabaseKind::sqlite)
        older.push_back(parsed->target + std::string(kSpoolSuffix));
    older.push_back(folder + "/" + HashedName(store::RedactUrl(databaseUrl)));
    const std::string current[] = {Canonical(DefaultSpoolPath(databaseUrl, folder)),
                                   Canonical(FolderSpoolPath(databaseUrl, folder))};
    // An older name that leads to a current spool is dropped, so the caller does not get the same
    // file under two headings.
    std::erase_if(older, [&current](const std::string& path) {
        return std::find(std::begin(current), std::end(current), Canonical(path)) !=
               std::end(current);
    });
    return older;
}

std::string SpoolLabelPath(const std::string& spoolPath) {
    return spoolPath + ".database";
}

bool WriteSpoolLabel(const std::string& spoolPath, const std::string& database) {
    const std::string path = SpoolLabelPath(spoolPath);
    // O_EXCL makes creation and the test for an existing label one step, so two processes cannot
    // both write it. A label already there counts as success and is left untouched, without
    // comparing its text.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST;
    const std::string line = database + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    // A partial label must not stay: the next call would meet EEXIST and report success for a
    // cut-off database name.
    if (!written) ::unlink(path.c_str());
    return written;
}

std::size_t SpoolRecordCount(const std::string& path) {
    RecordSpool spool(path);
    std::size_t count = 0;
    // Each further read starts at the size the last piece reported and gets that piece for
    // comparison. With pieces of at most 500, 1200 records take at least three reads. If a later
    // read gives nothing, or the spool was replaced meanwhile, the count so far is returned, so
    // the result can be lower than what the file holds.
    for (std::optional<SpoolContent> piece = spool.Read(0, kCountChunk); piece;) {
        count += piece->records.size();
        if (piece->atEnd || piece->replaced) break;
        piece = spool.Read(piece->size, kCountChunk, &*piece);
    }
    return count;
}

std::vector<WaitingSpool> WaitingSpools(const std::string& folder) {
    std::vector<WaitingSpool> waiting;
    std::error_code ec;
    // With the error code passed, a folder that does not exist gives an empty range instead of an
    // exception, and so an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // Label files end in ".spool.database" and so are passed over here.
        if (!EndsWith(name, kSpoolSuffix) || !entry.is_regular_file(ec)) continue;
        WaitingSpool spool{entry.path().string(), {}, 0};
        if (name.rfind(kFolderSpoolPrefix, 0) == 0) {
            spool.database = ReadLabel(spool.path);
        } else {
            // The spool beside an SQLite file of the folder; any other file
            // of that name is not ours to read.
            const std::string database =
                spool.path.substr(0, spool.path.size() - kSpoolSuffix.size());
            // For "/data/jobs.sqlite.spool" the file "/data/jobs.sqlite" must exist beside it.
            if (!std::filesystem::is_regular_file(database, ec)) continue;
            spool.database = "sqlite:" + database;
        }
        spool.records = SpoolRecordCount(spool.path);
        if (spool.records != 0) waiting.push_back(std::move(spool));
    }
    // Directory order is unspecified; sorting by path keeps the notices in the same order from run
    // to run.
    std::sort(waiting.begin(), waiting.end(),
              [](const WaitingSpool& a, const WaitingSpool& b) { return a.path < b.path; });
    return waiting;
}

std::vector<std::string> OtherDatabaseSpoolNotices(const std::string& folder,
                                                   const std::vector<std::string>& own) {
    std::vector<std::string> ownFiles;
    for (const std::string& path : own)
        ownFiles.push_back(Canonical(path));
    std::vector<std::string> lines;
    for (const WaitingSpool& spool : WaitingSpools(folder)) {
        if (std::find(ownFiles.begin(), ownFiles.end(), Canonical(spool.path)) != ownFiles.end())
            continue;
        // Without a label there is no URL to put into the command, so the user is asked for it.
        // Otherwise ShellWord quotes the name so that the command can be pasted as it stands.
        if (spool.database.empty())
            lines.push_back("Records of an older version wait for another database: " +
                            RecordCount(spool.records) + " in " + spool.path +
                            "; send them with: korvel-qmt-cli records flush --db URL (the URL "
                            "they were spooled under)");
        else
            lines.push_back("Records for another database wait: " + RecordCount(spool.records) +
                            " for " + spool.database + " in " + spool.path +
                            "; send them with: korvel-qmt-cli records flush --db " +
                            ShellWord(spool.database));
    }
    return lines;
}

} // namespace korvel::production
