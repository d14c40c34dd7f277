/*
 * Keeps ledger entries in a file between runs and applies them to the database later. Append
 * writes them as lines, Read returns them with the byte offset where each line ends, and Remove
 * cuts off the front up to such an offset. SettleLedgerSpool ties these together: read, set
 * unreadable lines aside, apply in order, remove what was dealt with. The lock is not held from
 * Read to Remove, so Remove first checks that the file is still the one read.
 */
#include "operations/ledger/ledger_spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "logging/locked_file.h"

namespace korvel::operations {

namespace {

using logging::LockedFile;
using logging::WriteAll;

std::string Reason() {
    return logging::SystemErrorText();
}

// The whole file: a ledger spool holds a run's end, a few lines.
bool ReadAll(int fd, std::uint64_t size, std::string& text) {
    text.assign(size, '\0');
    for (std::uint64_t at = 0; at < size;) {
        // pread may deliver less than asked, so the loop goes on from the offset reached. A result
        // of 0 means the file ended before `size` bytes and counts as failure.
        const ssize_t n = ::pread(fd, text.data() + at, size - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<std::uint64_t>(n);
    }
    return true;
}

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::string LedgerSpoolPath(const std::string& recordSpoolPath) {
    return recordSpoolPath + ".ledger";
}

bool LedgerSpool::Append(std::span<const LedgerEntry> entries) {
    if (entries.empty()) return true;
    std::string text;
    for (const LedgerEntry& entry : entries)
        text += LedgerEntryLine(entry) + "\n";
    return logging::AppendSynced(path_, std::move(text), error_);
}

std::optional<LedgerSpoolContent> LedgerSpool::Read() {
    error_.clear();
    LedgerSpoolContent content;
    LockedFile file(path_, false, error_);
    if (file.fd() < 0) {
        // No descriptor and no error text means there is no spool file, which gives an empty
        // result and not a failure.
        if (!error_.empty()) return std::nullopt;
        return content;
    }
    content.device = file.status().st_dev;
    content.inode = file.status().st_ino;
    content.size = static_cast<std::uint64_t>(file.status().st_size);
    std::string text;
    if (!ReadAll(file.fd(), content.size, text)) {
        error_ = path_ + ": " + Reason();
        return std::nullopt;
    }
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find('\n', begin);
        // The offset lies just past the line feed, or at the end of the text for an unfinished
        // last line: two letters, a line feed and two more letters give the ends 3 and 5.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(begin, end - begin);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        begin = end;
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        if (std::optional<LedgerEntry> entry = ReadLedgerEntryLine(line))
            content.entries.emplace_back(std::move(*entry), end);
        else
            content.unreadable.push_back(std::move(line));
    }
    return content;
}

bool LedgerSpool::Remove(const LedgerSpoolContent& read, std::uint64_t upTo) {
    if (upTo == 0) return true;
    error_.clear();
    LockedFile file(path_, false, error_);
    if (file.fd() < 0) return error_.empty();
    // Device and inode identify the file that Read saw; in a file that has taken its place, the
    // old offsets could cut away entries not yet applied.
    const struct stat& now = file.status();
    // Another process took these away already.
    if (static_cast<std::uint64_t>(now.st_dev) != read.device ||
        static_cast<std::uint64_t>(now.st_ino) != read.inode ||
        static_cast<std::uint64_t>(now.st_size) < upTo)
        return true;
    const auto size = static_cast<std::uint64_t>(now.st_size);
    // The size is at least upTo here, so the file goes only when nothing follows the removed part.
    // With upTo at 200 and 260 bytes now present, the last 60 are kept.
    if (upTo >= size) {
        if (::unlink(path_.c_str()) == 0) return true;
        error_ = path_ + ": " + Reason();
        return false;
    }
    return logging::DropHead(file, path_, upTo, error_);
}

std::vector<std::string> LedgerSpoolSettling::Lines(const std::string& spoolPath) const {
    std::vector<std::string> lines;
    if (applied + refused > 0) {
        std::string line =
            "Serial numbers: " + Count(applied + refused, "ledger entry", "ledger entries") +
            " of an earlier run taken from " + spoolPath;
        if (refused > 0) line += " (" + std::to_string(refused) + " no longer applied)";
        lines.push_back(std::move(line));
    }
    if (left > 0)
        lines.push_back(
            "Serial numbers: " + Count(left, "ledger entry waits", "ledger entries wait") + " in " +
            spoolPath + " (" + error + ")");
    else if (!error.empty())
        lines.push_back("Serial numbers: cannot empty the ledger spool " + error);
    return lines;
}

LedgerSpoolSettling SettleLedgerSpool(store::ProductionStore& db, LedgerSpool& spool) {
    LedgerSpoolSettling settling;
    const std::optional<LedgerSpoolContent> content = spool.Read();
    if (!content) {
        settling.error = spool.error();
        return settling;
    }
    // A line that is no entry is never dropped: it is kept aside, whole.
    if (!content->unreadable.empty()) {
        LedgerSpool refused(spool.refusedPath());
        std::string kept;
        for (const std::string& line : content->unreadable)
            kept += line + "\n";
        std::string error;
        // The lines must be synced to the refused file before anything leaves the spool; a failure
        // here returns with the spool unchanged.
        LockedFile file(refused.path(), true, error);
        if (file.fd() < 0 || !WriteAll(file.fd(), kept) || ::fsync(file.fd()) != 0) {
            settling.error = error.empty() ? refused.path() + ": " + Reason() : error;
            settling.left = content->entries.size();
            return settling;
        }
    }
    std::uint64_t upTo = 0;
    for (const auto& [entry, end] : content->entries) {
        const store::Status status = ApplyLedgerEntry(db, entry, true);
        if (!status && status.code == store::StoreErrc::unavailable) {
            settling.unreachable = true;
            settling.error = status.error;
            break;
        }
        ++(status ? settling.applied : settling.refused);
        // A final refusal moves the offset on just like a success, otherwise one such entry would
        // come up again in later runs.
        upTo = end;
    }
    settling.left = content->entries.size() - settling.applied - settling.refused;
    // Unreadable or blank lines may follow the last entry, so with nothing left the whole content
    // read is removed. If entries end at 100, 200 and 300 and the third gets no answer, upTo stays
    // at 200.
    if (settling.left == 0) upTo = content->size;
    if (!spool.Remove(*content, upTo) && settling.error.empty()) settling.error = spool.error();
    return settling;
}

} // namespace korvel::operations
