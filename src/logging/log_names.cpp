/*
 * Builds log file names from the clock's texts, and joins and splits paths as plain strings
 * without touching the disk. The three name functions share LogStamp, so files named from the same
 * LogTime carry the same stamp.
 */
#include "logging/log_names.h"

namespace korvel::logging {
namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

} // namespace

// For example, "2021/3/5" and "14:07:09" give "2021_3_5_14_07_09"; the replaced characters would
// act as separators or be refused in a Windows file name.
std::string LogStamp(const LogTime& time) {
    std::string stamp = time.date + "_" + time.time;
    for (char& c : stamp)
        if (c == '-' || c == '/' || c == ':') c = '_';
    return stamp;
}

std::string SystemLogFileName(const LogTime& time) {
    return std::string(kSystemLogPrefix) + LogStamp(time) + std::string(kLogSuffix);
}

std::string SnapshotFileName(const LogTime& time) {
    return std::string(kSnapshotPrefix) + LogStamp(time) + std::string(kLogSuffix);
}

std::string JournalFileName(const LogTime& time) {
    return std::string(kSystemLogPrefix) + LogStamp(time) + std::string(kJournalSuffix);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && !IsSeparator(path.back())) path += '/';
    path += name;
    return path;
}

// A path that ends in a separator gives an empty name.
std::string_view FileNamePart(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string LogText(std::span<const std::string> lines) {
    std::size_t size = 0;
    for (const std::string& line : lines)
        size += line.size() + kLogLineEnd.size();
    std::string text;
    text.reserve(size);
    for (const std::string& line : lines) {
        text += line;
        text += kLogLineEnd;
    }
    return text;
}

} // namespace korvel::logging
