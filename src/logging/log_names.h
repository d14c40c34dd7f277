#pragma once
// Names and contents of the log files: the date-and-time part of a name,
// where a file goes below a folder, and the panel lines as file text.

#include <span>
#include <string>
#include <string_view>

namespace korvel::logging {

inline constexpr std::string_view kSystemLogFolder = "QMTxLogS";
inline constexpr std::string_view kSystemLogPrefix = "QMTx_";
inline constexpr std::string_view kSnapshotPrefix = "VozID_";
inline constexpr std::string_view kLogSuffix = ".log";
inline constexpr std::string_view kRecoveredSuffix = "_recovered";
inline constexpr std::string_view kJournalSuffix = ".journal";
inline constexpr std::string_view kRecordsFileName = "QMTx_records.jsonl";
inline constexpr std::string_view kLogLineEnd = "\r\n";

// The clock's texts at one moment: the date in the system's short date
// format, the time in its long time format.
struct LogTime {
    std::string date;
    std::string time;
};

// date + "_" + time with every "-", "/" and ":" turned into "_".
std::string LogStamp(const LogTime& time);

std::string SystemLogFileName(const LogTime& time); // QMTx_<stamp>.log
std::string SnapshotFileName(const LogTime& time);  // VozID_<stamp>.log
std::string JournalFileName(const LogTime& time);   // QMTx_<stamp>.journal

// `name` below `folder`; an empty folder leaves the name as it is (relative
// to the current directory), a trailing separator is not doubled.
std::string JoinPath(std::string_view folder, std::string_view name);

// The last component of a path, either separator counting.
std::string_view FileNamePart(std::string_view path);

// Every line followed by CR LF.
std::string LogText(std::span<const std::string> lines);

} // namespace korvel::logging
