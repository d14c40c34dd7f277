#pragma once
// The log files on disk: the logging room decides what to write, this does
// the writing. A file that replaces another is saved atomically (the old
// one stays whole until the new one is complete), and a write that fails in
// the log folder is tried in the fallback folder before it is reported.
//
// How the window uses it:
//   start-up:         StartLogging (configuration, recovered journals, this
//                     run's journal); write its lines to the panel
//   every panel line: journal.Append(line)
//   dialog closed:    SaveLogConfig
//   finished part:    CountFinishedPart, then RunFinishedPart
//   shutdown:         WriteShutdownLog after the ports are closed, then
//                     journal.Finish(result.ok)

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "logging/finished_part.h"
#include "logging/journal.h"
#include "logging/log_config.h"
#include "logging/log_folder.h"
#include "logging/log_lines.h"
#include "logging/shutdown_log.h"
#include "operations/engine/message_log.h"
#include "operations/engine/operator_surface.h"

namespace korvel::operations {

inline constexpr std::string_view kWriteSnapshotError = "Write Snapshot File error!";
inline constexpr std::string_view kWriteLogConfigError = "Write Log Config File error!";

struct LogWriteResult {
    bool ok = true;            // written, or nothing was due
    std::string path;          // the file written; empty when nothing was due
    bool usedFallback = false; // it went to the fallback folder
    std::string message;       // failed: what the operator is shown
    std::string detail;        // failed: each path tried and why, one per line
};

// Writes the lines as a plan says, below its own folder, then (for a failure) below
// `fallback` when that is not empty; a missing fallback folder is made.
LogWriteResult WriteLogFile(const logging::LogFilePlan& plan, const logging::LogLines& lines,
                            std::string_view fallback);

// Reads "ZorOraV.cfg" from the log folder. A missing, unreadable, empty or
// foreign file leaves the design defaults.
logging::LogConfigForm LoadLogConfig(const logging::LogFolders& folders);

// Rewrites "ZorOraV.cfg" in the log folder (when the dialog closes). A
// failure: message "Write Log Config File error!".
LogWriteResult SaveLogConfig(const logging::LogConfig& config, const logging::LogFolders& folders);

// The shutdown log of the run. A failure: message "Write Log File error!"
// (both modes); the caller then keeps the journal.
LogWriteResult WriteShutdownLog(const logging::LogConfig& config, const logging::LogLines& lines,
                                const logging::LogTime& time, const logging::LogFolders& folders);

// The snapshot of every panel line. A failure: message "Write Snapshot File error!".
LogWriteResult WriteSnapshot(const logging::LogLines& lines, const logging::LogTime& time,
                             const logging::LogFolders& folders);

// The finished-part hook, after the part was counted: the totals line goes
// to the panel, and every 2000 parts the whole panel goes to a snapshot
// file. A failed snapshot is shown in a message box (message, then the
// detail); the panel is left as it is.
void RunFinishedPart(MessageLog& log, logging::PartCounters& counters, Clock& clock,
                     const logging::LogFolders& folders, OperatorSurface& surface);

// The clock's date and time texts now, for a log file's name.
logging::LogTime LogTimeNow(Clock& clock);

// The panel line for a customer log file that cannot be written where it
// is named (a device, a folder, a missing folder): which file, why, and
// where the log goes instead. Empty when it can, or no customer file is set.
std::string CustomerLogLine(const logging::LogConfig& config, const logging::LogFolders& folders);

struct LogStartup {
    logging::LogConfigForm form;    // the dialog's controls
    std::string folderLine;         // "Log files folder: …"
    std::vector<std::string> lines; // recovered journals, a journal that cannot be kept
};

// At start-up, once the window is built: makes the log folder, recovers the journals that runs
// which did not end cleanly left in the log and fallback folders, reads the
// configuration, and opens this run's journal (in the fallback folder when
// the log folder refuses it) with the panel lines written so far.
LogStartup StartLogging(const logging::LogFolders& folders, std::string_view programDirectory,
                        const logging::LogTime& now, std::span<const std::string> linesSoFar,
                        logging::Journal& journal);

} // namespace korvel::operations
