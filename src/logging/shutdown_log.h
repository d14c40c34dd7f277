#pragma once
// The log file written once at shutdown, decided without touching the disk:
// which file, and whether it replaces a file or is appended. The panel lines
// that go in it are handed to the writer separately (see LogLines).

#include <cstddef>
#include <string>
#include <string_view>

#include "logging/log_config.h"
#include "logging/log_names.h"

namespace korvel::logging {

inline constexpr std::string_view kAppendHeader = "Dantek Log File!";
inline constexpr std::string_view kWriteLogFileError = "Write Log File error!";
// A system-mode log is written only for a panel of more lines than this.
inline constexpr std::size_t kSystemLogMinimumLines = 6;

struct LogFilePlan {
    enum class Action {
        None,    // nothing to write
        Replace, // a new file; an existing one of the name is replaced
        Append,  // added after the file's last line; a new file starts with newFileHeader
    };
    Action action = Action::None;
    std::string folder;    // the file's folder; empty: the current directory
    std::string subfolder; // made (one level) below folder when missing; may be empty
    std::string fileName;
    std::string newFileHeader; // Append only: the header line and CR LF

    // The file's path.
    std::string path() const;
    // The same file below another folder (the fallback of a failed write).
    LogFilePlan MovedTo(std::string_view otherFolder) const;
};

// The shutdown log for the configuration, the number of panel lines and the moment of
// shutdown. System mode: QMTxLogS/QMTx_<stamp>.log below `logFolder`,
// written only for more than 6 lines. Customer mode: the customer file as
// typed (a relative name from the current directory), new or overwritten,
// or appended to; nothing when its name is empty.
LogFilePlan PlanShutdownLog(const LogConfig& config, std::size_t lineCount, const LogTime& time,
                            std::string_view logFolder);

// The snapshot of the whole panel: VozID_<stamp>.log in `logFolder`.
LogFilePlan PlanSnapshot(const LogTime& time, std::string_view logFolder);

} // namespace korvel::logging
