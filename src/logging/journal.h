#pragma once
// The journal: every information-panel line, appended as it is written, so
// that a crash, a kill or a power cut loses nothing of the run's log. Each
// line goes to the system in one write (no buffer of our own), so it is in
// the journal whole or not at all. A clean shutdown removes the journal; the
// next start turns a journal left behind into a log file of its own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log_file_io.h"
#include "logging/log_names.h"

namespace korvel::logging {

class Journal {
public:
    Journal() = default; // closed: Append does nothing and says so

    // Makes this run's journal in `folder` (which must exist): named after
    // the start of the run, QMTx_<stamp>.journal, with "_2", "_3", ... when
    // the name is taken. It is held for the whole run, so that another
    // program's recovery never takes it.
    bool Open(const std::string& folder, const LogTime& start);
    bool isOpen() const { return file_.isOpen(); }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; } // why the last call failed

    // One panel line, followed by CR LF.
    bool Append(std::string_view line);

    // The end of the run: closes the journal, and deletes it when `remove`
    // (after the shutdown log was written or was not due). A journal kept is
    // recovered by the next start.
    bool Finish(bool remove);

private:
    AppendFile file_;
    std::string path_;
    std::string buffer_; // the line and its CR LF, so that one write carries both
    std::string error_;
};

// What became of one journal left behind.
struct RecoveredJournal {
    std::string journalPath;
    std::string logPath;     // the log file it became; empty when nothing was kept
    std::uint64_t lines = 0; // whole lines kept
    std::string error;       // set: the journal stays where it is, for the next start
};

// Turns every journal in `folder` that no running program holds (its run
// ended without a clean shutdown) into <journal name>_recovered.log beside
// it (QMTx_<stamp>_recovered.log; "_2", "_3", ... when taken): the whole
// lines, a torn last line dropped. A journal without a whole line is
// removed. A journal being made by a program starting at the same moment
// (still empty) is left alone.
std::vector<RecoveredJournal> RecoverJournals(const std::string& folder);

// The information-panel text for a recovery, or "" when there is nothing to
// say (an empty journal removed):
//   Recovered the log of a run that did not end cleanly: PATH (N lines)
//   The log of a run that did not end cleanly stays in PATH: REASON
std::string RecoveryText(const RecoveredJournal& recovered);

} // namespace korvel::logging
