#include "production/record_spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "logging/locked_file.h"

namespace korvel::production {
namespace {

// Bytes read from the file at a time.
constexpr std::size_t kReadBlock = 64 * 1024;
using logging::CopyBytes;
using logging::LockedFile;
using logging::ReadAt;
using logging::WriteAll;

std::string Reason() {
    return logging::SystemErrorText();
}

// Copies one line to the end of `to`; a line without its line feed gets one, so that
// the next line stays whole.
bool CopyLine(int from, std::uint64_t begin, std::uint64_t end, int to) {
    if (end <= begin) return true;
    char last = '\n';
    if (!CopyBytes(from, begin, end, to) || ReadAt(from, &last, 1, end - 1) != 1) return false;
    return last == '\n' || WriteAll(to, "\n");
}

// Sorts the lines of a piece as they end: a record (with a key, one derived
// from its content when the line has none), a refused line, or nothing for
// a blank line. Only the first kMaxSpoolLineBytes of a line are held.
class LineSorter {
public:
    explicit LineSorter(SpoolContent& content) : content_(content) {}

    void Take(std::string_view piece) {
        if (tooLong_) return;
        if (line_.size() + piece.size() > kMaxSpoolLineBytes) {
            tooLong_ = true;
            line_.clear();
            line_.shrink_to_fit();
            return;
        }
        line_.append(piece);
    }
    // The line that began at `start` ends before `end`.
    void End(std::uint64_t start, std::uint64_t end) {
        const bool blank = !tooLong_ && line_.find_first_not_of(" \t\r") == std::string::npos;
        if (!blank) {
            std::optional<store::ChipRecord> record;
            std::optional<store::DownloadRecord> download;
            if (!tooLong_) record = ReadSpoolLine(line_);
            if (!tooLong_ && !record) download = ReadDownloadSpoolLine(line_);
            if (record) {
                if (!record->recordKey) record->recordKey = ContentRecordKey(*record);
                content_.records.push_back(std::move(*record));
            } else if (download) {
                content_.downloads.push_back(std::move(*download));
            } else {
                content_.refused.emplace_back(start, end);
            }
        }
        content_.size = end;
        line_.clear();
        tooLong_ = false;
    }
    std::size_t count() const {
        return content_.records.size() + content_.downloads.size() + content_.refused.size();
    }

private:
    SpoolContent& content_;
    std::string line_;
    bool tooLong_ = false;
};

} // namespace

bool RecordSpool::Append(std::span<const store::ChipRecord> records) {
    return Append({}, records);
}

bool RecordSpool::Append(std::span<const store::DownloadRecord> downloads,
                         std::span<const store::ChipRecord> records) {
    if (records.empty() && downloads.empty()) return true;
    std::string text;
    for (const store::DownloadRecord& d : downloads)
        text += SpoolLine(d);
    for (const store::ChipRecord& r : records)
        text += SpoolLine(r);
    return logging::AppendSynced(path_, std::move(text), error_);
}

std::optional<SpoolContent> RecordSpool::Read(std::uint64_t begin, std::size_t limit,
                                              const SpoolContent* from) {
    error_.clear();
    SpoolContent content;
    content.begin = content.size = begin;
    LockedFile file(path_, false, error_);
    if (file.fd() < 0) {
        if (!error_.empty()) return std::nullopt;
        content.replaced = from != nullptr;
        return content;
    }
    content.device = file.status().st_dev;
    content.inode = file.status().st_ino;
    if (from != nullptr && (from->device != content.device || from->inode != content.inode)) {
        content.replaced = true;
        return content;
    }
    const auto fileSize = static_cast<std::uint64_t>(file.status().st_size);
    LineSorter sorter(content);
    std::string block(kReadBlock, '\0');
    std::uint64_t lineStart = begin;
    std::uint64_t at = begin;
    while (at < fileSize && sorter.count() < limit) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, fileSize - at));
        const ssize_t n = ReadAt(file.fd(), block.data(), want, at);
        if (n <= 0) {
            error_ = path_ + ": " + (n < 0 ? Reason() : "the file became shorter");
            return std::nullopt;
        }
        std::string_view rest(block.data(), static_cast<std::size_t>(n));
        while (!rest.empty() && sorter.count() < limit) {
            const std::size_t feed = rest.find('\n');
            if (feed == std::string_view::npos) {
                sorter.Take(rest);
                at += rest.size();
                rest = {};
                break;
            }
            sorter.Take(rest.substr(0, feed));
            at += feed + 1;
            sorter.End(lineStart, at);
            lineStart = at;
            rest.remove_prefix(feed + 1);
        }
    }
    // A last line without its line feed (a crash cut it) is a line too.
    if (at == fileSize && lineStart < fileSize && sorter.count() < limit)
        sorter.End(lineStart, fileSize);
    content.atEnd = content.size >= fileSize;
    return content;
}

bool RecordSpool::Remove(const SpoolContent& read) {
    if (read.size == 0) return true;
    error_.clear();
    LockedFile file(path_, false, error_);
    if (file.fd() < 0) return error_.empty();
    const struct stat& now = file.status();
    // Another writer emptied or rewrote it since: what is there was not
    // all ours to take.
    if (static_cast<std::uint64_t>(now.st_dev) != read.device ||
        static_cast<std::uint64_t>(now.st_ino) != read.inode ||
        static_cast<std::uint64_t>(now.st_size) < read.size)
        return true;
    if (!read.refused.empty()) {
        LockedFile refused(refusedPath(), true, error_);
        if (refused.fd() < 0) return false;
        for (const auto& [first, end] : read.refused)
            if (!CopyLine(file.fd(), first, end, refused.fd())) {
                error_ = refusedPath() + ": " + Reason();
                return false;
            }
        if (::fsync(refused.fd()) != 0) {
            error_ = refusedPath() + ": " + Reason();
            return false;
        }
    }
    // The lines added since go to a new file that replaces this one whole.
    return logging::DropHead(file, path_, read.size, error_);
}

} // namespace korvel::production
