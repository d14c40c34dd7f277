/*
 * Carries out log file plans on disk and ties the configuration, the journal and the snapshots to
 * the log and fallback folders. Shutdown logs and snapshots are planned first, then go through
 * WriteOrReport to WriteLogFile, which tries the plan in its own folder and then in the fallback.
 * Failures travel as text: an empty string means success, and the reasons collect in `detail`
 * while `message` holds the fixed operator text. The configuration file has no fallback and is
 * read and written in the log folder alone.
 */
#include "operations/logs/log_files.h"

#include <filesystem>

#include "images/file_io.h"
#include "logging/log_file_io.h"

namespace korvel::operations {
namespace {

namespace fs = std::filesystem;

// The bytes are passed on as char8_t so that the path is read as UTF-8 on every platform, not in
// the local code page that a plain char string would mean on Windows.
fs::path PathFromUtf8(const std::string& text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One try of a plan; returns the reason of a failure, empty on success.
std::string TryPlan(const logging::LogFilePlan& plan, const logging::LogLines& lines) {
    if (!plan.subfolder.empty()) {
        // One level only: the folder above is the log folder, which exists.
        std::error_code ec;
        const fs::path sub = PathFromUtf8(logging::JoinPath(plan.folder, plan.subfolder));
        // An existing subfolder is used as it is. A lookup that fails also leads to the create
        // call, whose own error then decides, since it overwrites `ec`.
        if (!fs::is_directory(sub, ec)) {
            fs::create_directory(sub, ec);
            if (ec)
                return "the folder " + logging::JoinPath(plan.folder, plan.subfolder) +
                       " cannot be made: " + ec.message();
        }
    }
    const std::string path = plan.path();
    if (plan.action == logging::LogFilePlan::Action::Append)
        return logging::AppendToLogFile(path, plan.newFileHeader, lines);
    // The text is handed to the atomic writer piece by piece, so the whole log need not be built
    // as one string first. A refused piece returns false to WriteText, and `error` carries the
    // reason out.
    const images::FileWriteResult written = images::WriteFileAtomicallyFrom(
        path, [&lines](const images::ByteWriter& write, std::string& error) {
            return lines.WriteText([&write](std::string_view piece) { return write(Bytes(piece)); },
                                   error);
        });
    return written.ok ? std::string() : written.error;
}

LogWriteResult WriteOrReport(const logging::LogFilePlan& plan, const logging::LogLines& lines,
                             std::string_view fallback, std::string_view message) {
    // Only a failure of both folders sets `message`; a log saved in the fallback folder counts as
    // success.
    LogWriteResult result = WriteLogFile(plan, lines, fallback);
    if (!result.ok) result.message = message;
    return result;
}

} // namespace

LogWriteResult WriteLogFile(const logging::LogFilePlan& plan, const logging::LogLines& lines,
                            std::string_view fallback) {
    LogWriteResult result;
    // Nothing was due: `ok` stays true and `path` empty, which callers can tell from a written
    // file.
    if (plan.action == logging::LogFilePlan::Action::None) return result;
    std::string error = TryPlan(plan, lines);
    if (error.empty()) {
        result.path = plan.path();
        return result;
    }
    result.detail = plan.path() + ": " + error;
    // A fallback equal to the plan's own folder is skipped, since it would only repeat the attempt
    // that just failed.
    if (!fallback.empty() && fallback != plan.folder) {
        const logging::LogFilePlan moved = plan.MovedTo(fallback);
        error = logging::EnsureFolder(std::string(fallback));
        // The plan is tried there only once the folder exists; otherwise `error` keeps the reason
        // the folder could not be made, and that is what gets reported for this path.
        if (error.empty()) error = TryPlan(moved, lines);
        if (error.empty()) {
            result.path = moved.path();
            result.usedFallback = true;
            // The first failure was noted above in case both fail; a successful result must not
            // carry it.
            result.detail.clear();
            return result;
        }
        result.detail += "\n" + moved.path() + ": " + error;
    }
    result.ok = false;
    return result;
}

logging::LogConfigForm LoadLogConfig(const logging::LogFolders& folders) {
    const std::string path = logging::JoinPath(folders.folder, logging::kLogConfigFileName);
    const images::FileReadResult file = images::ReadWholeFile(path);
    if (!file.ok) return {};
    return logging::ReadLogConfig(
        std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
}

LogWriteResult SaveLogConfig(const logging::LogConfig& config, const logging::LogFolders& folders) {
    LogWriteResult result;
    const std::string path = logging::JoinPath(folders.folder, logging::kLogConfigFileName);
    const std::string text = logging::WriteLogConfig(config);
    const images::FileWriteResult written = images::WriteFileAtomically(path, Bytes(text));
    if (written.ok) {
        result.path = path;
        return result;
    }
    result.ok = false;
    result.message = kWriteLogConfigError;
    result.detail = path + ": " + written.error;
    return result;
}

LogWriteResult WriteShutdownLog(const logging::LogConfig& config, const logging::LogLines& lines,
                                const logging::LogTime& time, const logging::LogFolders& folders) {
    return WriteOrReport(logging::PlanShutdownLog(config, lines.count(), time, folders.folder),
                         lines, folders.fallback, logging::kWriteLogFileError);
}

LogWriteResult WriteSnapshot(const logging::LogLines& lines, const logging::LogTime& time,
                             const logging::LogFolders& folders) {
    return WriteOrReport(logging::PlanSnapshot(time, folders.folder), lines, folders.fallback,
                         kWriteSnapshotError);
}

void RunFinishedPart(MessageLog& log, logging::PartCounters& counters, Clock& clock,
                     const logging::LogFolders& folders, OperatorSurface& surface) {
    const logging::FinishedPartStep step = logging::FinishedPart(counters);
    // The totals line goes in before the snapshot is taken, so the snapshot includes it.
    log.PlainLine(step.totalsLine);
    if (!step.snapshotDue) return;
    const LogWriteResult snapshot = WriteSnapshot(log, LogTimeNow(clock), folders);
    if (!snapshot.ok) surface.messageBox(snapshot.message + "\n" + snapshot.detail);
}

logging::LogTime LogTimeNow(Clock& clock) {
    return {clock.dateText(), clock.timeText()};
}

std::string CustomerLogLine(const logging::LogConfig& config, const logging::LogFolders& folders) {
    if (config.creationMode != logging::kCustomerCreation) return {};
    // This plan is only asked for its action and paths and is never written, so a line count of 0
    // and an empty time are enough here.
    const logging::LogFilePlan plan = logging::PlanShutdownLog(config, 0, {}, folders.folder);
    if (plan.action == logging::LogFilePlan::Action::None) return {};
    const std::string problem = images::WriteTargetProblem(plan.path());
    if (problem.empty()) return {};
    std::string line = "The log file " + plan.path() + " cannot be written (" + problem + "): ";
    // The same test as in WriteLogFile, so the line foretells what the shutdown write will do:
    // with no separate fallback there is no second file to name.
    if (folders.fallback.empty() || folders.fallback == plan.folder)
        return line + "the log of this run stays in its journal";
    return line + "the log goes to " + plan.MovedTo(folders.fallback).path() + " instead";
}

LogStartup StartLogging(const logging::LogFolders& folders, std::string_view programDirectory,
                        const logging::LogTime& now, std::span<const std::string> linesSoFar,
                        logging::Journal& journal) {
    LogStartup startup;
    logging::EnsureFolder(folders.folder); // the application-data folder may be new
    startup.folderLine = logging::LogFolderLine(folders, programDirectory);
    for (const std::string* folder : {&folders.folder, &folders.fallback}) {
        if (folder->empty()) continue;
        // Recovery comes before this run's journal is opened, so the journals found here are from
        // other runs. A journal whose recovery text is empty adds no line.
        for (const logging::RecoveredJournal& recovered : logging::RecoverJournals(*folder)) {
            std::string text = logging::RecoveryText(recovered);
            if (!text.empty()) startup.lines.push_back(std::move(text));
        }
    }
    startup.form = LoadLogConfig(folders);
    if (std::string line = CustomerLogLine(startup.form.config, folders); !line.empty())
        startup.lines.push_back(std::move(line));

    bool open = journal.Open(folders.folder, now);
    // Taken before the fallback attempt, because a second Open can change the journal's error. The
    // line below names the log folder and so needs the reason that belongs to it.
    std::string error = journal.error();
    if (!open && !folders.fallback.empty() && logging::EnsureFolder(folders.fallback).empty())
        open = journal.Open(folders.fallback, now);
    if (!open) {
        startup.lines.push_back("The journal of this run cannot be written in " + folders.folder +
                                ": " + error);
        return startup;
    }
    // The panel already showed these lines before a journal existed. They are added in their old
    // order, ahead of any later line, so that a recovered journal reads like the panel.
    for (const std::string& line : linesSoFar)
        journal.Append(line);
    return startup;
}

} // namespace korvel::operations
