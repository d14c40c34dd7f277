/*
 * Keeps the state of one run's logs between Start and Finish: the folders, the journal and the
 * records file. Start must come first, as it stores the folders that the later calls use; until
 * then Record and Finish do nothing and report success, and JournalLine has no open journal.
 * Journal and records fail over separately, so they may end up in different folders. Finish ends
 * the run and turns Record off again.
 */
#include "operations/logs/run_logs.h"

#include <iostream>

#include "logging/log_names.h"

namespace korvel::operations {

RunLogs::RunLogs() = default;
RunLogs::~RunLogs() = default;

LogStartup RunLogs::Start(const logging::LogFolders& folders, std::string_view programDirectory,
                          const logging::LogTime& now, std::span<const std::string> linesSoFar) {
    folders_ = folders;
    started_ = true;
    LogStartup startup = StartLogging(folders_, programDirectory, now, linesSoFar, journal_);
    if (!OpenRecords(folders_.folder)) {
        // The text is read before the fallback attempt, because OpenRecords replaces `records_`
        // and the first file's error would be gone.
        std::string why = RecordFileErrorText(*records_);
        if (!folders_.fallback.empty() && logging::EnsureFolder(folders_.fallback).empty() &&
            OpenRecords(folders_.fallback)) {
            why += " (the records go to " + records_->path() + ")";
        } else {
            // Without a file, recordsPath is empty and Record tries both folders afresh for each
            // chip.
            records_.reset();
        }
        startup.lines.push_back(std::move(why));
    }
    return startup;
}

std::string RunLogs::recordsPath() const {
    return records_ ? records_->path() : std::string();
}

bool RunLogs::OpenRecords(const std::string& folder) {
    // The path is never "-", so standard output is never written.
    records_ = std::make_unique<logging::RecordFile>(
        logging::JoinPath(folder, logging::kRecordsFileName), std::cout);
    return records_->isOpen();
}

std::string RunLogs::JournalLine(std::string_view line) {
    // Before start-up opened it (or when it could not be opened, which
    // start-up said) there is no journal to write.
    if (!journal_.isOpen()) return {};
    if (journal_.Append(line)) {
        journalFailing_ = false;
        return {};
    }
    // If four lines in a row fail, fail, succeed and fail, the first and the last return the text
    // and the two between return "".
    if (journalFailing_) return {};
    journalFailing_ = true;
    return JournalFailureText(journal_);
}

RunLogs::RecordOutcome RunLogs::Record(const logging::ChipRecord& record) {
    if (!started_) return {};
    if (records_ && records_->Append(record)) return {};
    std::string failure = records_ ? RecordFileErrorText(*records_) : std::string();
    // Empty when no file is held, so that neither folder is skipped below; otherwise the file that
    // just refused is not tried again.
    const std::string failedPath = recordsPath();
    for (const std::string* folder : {&folders_.folder, &folders_.fallback}) {
        if (folder->empty()) continue;
        const std::string path = logging::JoinPath(*folder, logging::kRecordsFileName);
        if (path == failedPath) continue;
        if (folder == &folders_.fallback) logging::EnsureFolder(*folder);
        auto file = std::make_unique<logging::RecordFile>(path, std::cout);
        if (!file->isOpen() || !file->Append(record)) {
            if (failure.empty()) failure = RecordFileErrorText(*file);
            continue;
        }
        // Later records go to this file too. With no earlier failure to tell, the switch is
        // silent.
        records_ = std::move(file);
        if (failure.empty()) return {};
        return {true, failure + " (the records go to " + path + ")"};
    }
    return {false, "The record of channel " + std::to_string(record.channel) +
                       " was not written: " + failure};
}

LogWriteResult RunLogs::Finish(const logging::LogConfig& config, const logging::LogLines& lines,
                               const logging::LogTime& time) {
    if (!started_) return {};
    // Cleared first, so a second Finish returns at once and writes no second log.
    started_ = false;
    records_.reset();
    LogWriteResult result = WriteShutdownLog(config, lines, time, folders_);
    // Asked before journal_.Finish, which ends the journal, so the answer still tells whether this
    // run had one.
    const bool hadJournal = journal_.isOpen();
    journal_.Finish(result.ok);
    if (!result.ok && hadJournal)
        result.detail += "\nThe lines of this run stay in " + journal_.path() +
                         "; the next start makes a log file of them.";
    return result;
}

std::string JournalFailureText(const logging::Journal& journal) {
    return "The journal " + journal.path() + " cannot be written: " + journal.error();
}

std::string LogFailureText(const LogWriteResult& result) {
    if (result.detail.empty()) return result.message;
    return result.message + "\n" + result.detail;
}

} // namespace korvel::operations
