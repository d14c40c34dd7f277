/*
 * Keeps a run's panel lines in a journal file and turns journals left behind into log files. Open,
 * Append and Finish serve the current run. RecoverJournals lists the folder, claims each journal
 * and passes it to Recover, which scans, trims and renames it while the claim is held; a journal
 * that is busy is skipped. RecoveryText then tells the outcome from which fields of the result are
 * set.
 */
#include "logging/journal.h"

#include <algorithm>
#include <array>
#include <filesystem>

namespace korvel::logging {
namespace {

namespace fs = std::filesystem;

fs::path PathFromUtf8(const std::string& text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string PathToUtf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

// `name` or, when a file of that name exists, name + "_2", "_3", ... before
// the suffix.
std::string FreePath(const std::string& folder, std::string_view stem, std::string_view suffix) {
    std::string path;
    for (int n = 1;; ++n) {
        std::string name(stem);
        if (n > 1) name += "_" + std::to_string(n);
        name += suffix;
        path = JoinPath(folder, name);
        std::error_code ec;
        // symlink_status looks at the name itself, so a dangling link also counts as taken.
        if (!fs::exists(fs::symlink_status(PathFromUtf8(path), ec)) || n >= 1000) return path;
    }
}

bool IsJournalName(std::string_view name) {
    // The strict size test asks for at least one character between the prefix and the suffix.
    return name.size() > kSystemLogPrefix.size() + kJournalSuffix.size() &&
           name.starts_with(kSystemLogPrefix) && name.ends_with(kJournalSuffix);
}

// Where the whole lines end (just past the last line feed), and how many
// there are.
struct WholeLines {
    std::uint64_t end = 0;
    std::uint64_t count = 0;
    bool ok = true;
};

WholeLines ScanWholeLines(FileClaim& claim, std::uint64_t size) {
    WholeLines whole;
    std::array<char, 64 * 1024> buffer{};
    for (std::uint64_t offset = 0; offset < size;) {
        const long long n = claim.ReadAt(offset, buffer.data(), buffer.size());
        if (n <= 0) {
            whole.ok = false;
            return whole;
        }
        for (long long i = 0; i < n; ++i) {
            if (buffer[static_cast<std::size_t>(i)] != '\n') continue;
            ++whole.count;
            // For "ab\r\ncd" the scan leaves count 1 and end 4; the torn "cd" lies past the end.
            whole.end = offset + static_cast<std::uint64_t>(i) + 1;
        }
        offset += static_cast<std::uint64_t>(n);
    }
    return whole;
}

RecoveredJournal Recover(const std::string& folder, const std::string& path, std::string_view name,
                         FileClaim& claim) {
    RecoveredJournal result;
    result.journalPath = path;
    const std::uint64_t size = claim.Size();
    const WholeLines whole = ScanWholeLines(claim, size);
    if (!whole.ok) {
        result.error = claim.error();
        return result;
    }
    // With no line feed there is no whole line to keep. When the removal succeeds, logPath and
    // error both stay empty, which RecoveryText answers with an empty text.
    if (whole.count == 0) {
        if (!claim.Remove(path)) result.error = claim.error();
        return result;
    }
    // A line cut short by the end of the run is no line of the log.
    if (whole.end < size && !claim.Truncate(whole.end)) {
        result.error = claim.error();
        return result;
    }
    const std::string_view stem = name.substr(0, name.size() - kJournalSuffix.size());
    const std::string target =
        FreePath(folder, std::string(stem) + std::string(kRecoveredSuffix), kLogSuffix);
    // The move comes after the cut, so that the log's name goes only to a file of whole lines. If
    // it fails, the result carries no logPath, and a later recovery can start from the trimmed
    // journal.
    if (!claim.MoveTo(path, target)) {
        result.error = claim.error();
        return result;
    }
    result.logPath = target;
    result.lines = whole.count;
    return result;
}

} // namespace

bool Journal::Open(const std::string& folder, const LogTime& start) {
    const std::string name = JournalFileName(start);
    const std::string_view stem =
        std::string_view(name).substr(0, name.size() - kJournalSuffix.size());
    for (int n = 1; n <= 100; ++n) {
        std::string candidate(stem);
        if (n > 1) candidate += "_" + std::to_string(n);
        candidate += kJournalSuffix;
        path_ = JoinPath(folder, candidate);
        file_ = AppendFile(path_, AppendFile::Open::CreateNew, true);
        if (file_.isOpen()) {
            error_.clear();
            buffer_.reserve(256);
            return true;
        }
        error_ = file_.error();
        std::error_code ec;
        // Nothing stands under this name, so the open failed for another reason, such as a missing
        // folder, and further numbers would not help.
        if (!fs::exists(fs::symlink_status(PathFromUtf8(path_), ec))) break; // not a name clash
    }
    // An empty path goes with the failure, while error_ keeps the reason of the last try.
    path_.clear();
    return false;
}

bool Journal::Append(std::string_view line) {
    if (!file_.isOpen()) {
        if (error_.empty()) error_ = "the journal is not open";
        return false;
    }
    buffer_.assign(line);
    buffer_ += kLogLineEnd;
    if (file_.Append(buffer_)) return true;
    error_ = file_.error();
    return false;
}

bool Journal::Finish(bool remove) {
    // Having nothing open counts as success, so a run whose Open failed can still call this at its
    // end.
    if (!file_.isOpen()) return true;
    const bool done = remove ? file_.CloseAndRemove(path_) : file_.Close();
    if (!done) error_ = file_.error();
    return done;
}

std::vector<RecoveredJournal> RecoverJournals(const std::string& folder) {
    std::vector<RecoveredJournal> results;
    // The names are gathered before any file is touched: recovery renames and removes entries, and
    // whether a directory iterator sees such changes is unspecified.
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(PathFromUtf8(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        // A link is never followed: the file it names is not ours to cut short.
        std::error_code typeError;
        if (it->symlink_status(typeError).type() != fs::file_type::regular) continue;
        std::string name = PathToUtf8(it->path().filename());
        if (IsJournalName(name)) names.push_back(std::move(name));
    }
    // Directory order is unspecified; sorting makes the order of recovery and of the results
    // repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = JoinPath(folder, name);
        FileClaim claim(path);
        if (!claim.held()) {
            // A journal that cannot be claimed for a reason other than being in use is reported
            // and left in place.
            if (!claim.busy()) results.push_back({path, {}, 0, claim.error()});
            continue; // busy: the journal of a program that is running
        }
        if (claim.Size() == 0) continue; // maybe just made by a program starting now
        results.push_back(Recover(folder, path, name, claim));
    }
    return results;
}

std::string RecoveryText(const RecoveredJournal& recovered) {
    if (!recovered.error.empty())
        return "The log of a run that did not end cleanly stays in " + recovered.journalPath +
               ": " + recovered.error;
    if (recovered.logPath.empty()) return {};
    return "Recovered the log of a run that did not end cleanly: " + recovered.logPath + " (" +
           std::to_string(recovered.lines) + (recovered.lines == 1 ? " line)" : " lines)");
}

} // namespace korvel::logging
