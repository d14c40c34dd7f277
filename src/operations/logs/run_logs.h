#pragma once
// The log files of one run of the window: which folders they go to, this
// run's journal, the chip records file beside the logs, the finished-part
// counters, and the shutdown log that ends the run. The command line keeps
// none of them (its lines go to standard output; its records go where
// --records says).

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "logging/chip_record.h"
#include "logging/finished_part.h"
#include "logging/journal.h"
#include "logging/log_folder.h"
#include "operations/logs/log_files.h"

namespace korvel::operations {

class RunLogs {
public:
    RunLogs();
    ~RunLogs();
    RunLogs(const RunLogs&) = delete;
    RunLogs& operator=(const RunLogs&) = delete;

    // Start-up: the folders, the journals earlier runs left, the
    // configuration and this run's journal (StartLogging), then the records
    // file (in the fallback folder when the log folder refuses it). The
    // returned lines are for the panel: the folder line first, then what
    // recovery and the opening of the files had to say.
    LogStartup Start(const logging::LogFolders& folders, std::string_view programDirectory,
                     const logging::LogTime& now, std::span<const std::string> linesSoFar);
    bool started() const { return started_; }
    const logging::LogFolders& folders() const { return folders_; }
    const logging::Journal& journal() const { return journal_; }
    // The records file in use; empty when none could be opened.
    std::string recordsPath() const;
    // Good and failed parts, for the finished-part hook.
    logging::PartCounters& counters() { return counters_; }

    // Every panel line, into the journal. Returns the panel text for a
    // journal that has just stopped taking lines, else "" (said once, until
    // a line goes in again).
    std::string JournalLine(std::string_view line);

    // A finished chip, appended to the records file; a write the file
    // refuses is tried in the records file of the other folder.
    struct RecordOutcome {
        bool written = true;
        std::string text; // for the panel: the record went elsewhere, or nowhere
    };
    RecordOutcome Record(const logging::ChipRecord& record);

    // The end of the run: the shutdown log, then the journal, removed when
    // the log was written or was not due, kept for the next start otherwise
    // (the failure's detail then says where it stays).
    LogWriteResult Finish(const logging::LogConfig& config, const logging::LogLines& lines,
                          const logging::LogTime& time);

private:
    bool OpenRecords(const std::string& folder);

    bool started_ = false;
    logging::LogFolders folders_;
    logging::Journal journal_;
    bool journalFailing_ = false;
    std::unique_ptr<logging::RecordFile> records_;
    logging::PartCounters counters_;
};

// The text of a journal that stopped taking lines.
std::string JournalFailureText(const logging::Journal& journal);

// A failed log write as the operator is shown it: the message, then the
// detail.
std::string LogFailureText(const LogWriteResult& result);

} // namespace korvel::operations
