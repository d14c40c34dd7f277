/*
 * Keeps the panel's lines in three stages by age: text already in the temporary file, text waiting
 * in pending_, and whole lines in recent_. Append adds at the new end and, above the memory limit,
 * passes the oldest line to pending_, which WriteOut moves to the file once it is large enough.
 * WriteText reads the stages in that same order, so lines come out oldest first. spillBytes_ marks
 * where the valid file content ends, and both reading and appending rely on it.
 */
#include "operations/engine/message_log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "logging/log_names.h"

namespace korvel::operations {
namespace {

// Takes a 64-bit offset because plain fseek takes a long, which has 32 bits on Windows.
bool SeekTo(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

} // namespace

// Both references are kept, so the surface and the clock must outlive the log.
MessageLog::MessageLog(OperatorSurface& surface, Clock& clock, std::size_t linesInMemory)
    : surface_(surface), clock_(clock), linesInMemory_(linesInMemory) {}

MessageLog::~MessageLog() {
    CloseSpill();
}

void MessageLog::ChannelMessage(std::string_view text, int channel) {
    std::string line = "> " + clock_.timeText() + " Channel " + std::to_string(channel + 1) + ": ";
    line += text;
    Append(std::move(line));
}

void MessageLog::GeneralMessage(std::string_view text) {
    std::string line = "> " + clock_.timeText() + " ";
    line += text;
    Append(std::move(line));
}

void MessageLog::PlainLine(std::string_view text) {
    Append(std::string(text));
}

// CloseSpill also resets spillFailed_, so a cleared log may try a temporary file again.
void MessageLog::Clear() {
    recent_.clear();
    CloseSpill();
    surface_.linesCleared();
}

std::size_t MessageLog::count() const {
    return spillLines_ + pendingLines_ + recent_.size();
}

void MessageLog::Append(std::string line) {
    recent_.push_back(std::move(line));
    // The surface is told before anything moves: with a limit of 0, MoveOldestOut would remove
    // this very line.
    surface_.lineAppended(recent_.back());
    if (recent_.size() > linesInMemory_ && !spillFailed_) MoveOldestOut();
}

// One line per append is enough to hold the limit: with 2000, the 2001st line pushes out the
// first.
void MessageLog::MoveOldestOut() {
    pending_ += recent_.front();
    pending_ += logging::kLogLineEnd;
    ++pendingLines_;
    recent_.pop_front();
    if (pending_.size() >= logging::kLogPieceBytes) WriteOut();
}

// Moves the pending text into the file. A failure keeps it (and every line
// after it) in memory: the file then holds only what was written whole.
bool MessageLog::WriteOut() {
    if (pending_.empty()) return true;
    if (spill_ == nullptr && !spillFailed_) spill_ = std::tmpfile();
    if (spill_ == nullptr) {
        spillFailed_ = true;
        return false;
    }
    // The flush makes a late write error show up here, while pending_ still holds the text.
    const bool written =
        std::fwrite(pending_.data(), 1, pending_.size(), spill_) == pending_.size() &&
        std::fflush(spill_) == 0;
    if (!written) {
        spillFailed_ = true;
        std::clearerr(spill_);
        // Bytes of a partial write may lie beyond spillBytes_; they are not counted, so WriteText
        // does not read them.
        SeekTo(spill_, spillBytes_);
        return false;
    }
    spillBytes_ += pending_.size();
    spillLines_ += pendingLines_;
    pending_.clear();
    pendingLines_ = 0;
    return true;
}

void MessageLog::CloseSpill() {
    if (spill_ != nullptr) std::fclose(spill_); // an unnamed file: closing removes it
    spill_ = nullptr;
    spillBytes_ = 0;
    spillLines_ = 0;
    pending_.clear();
    pendingLines_ = 0;
    spillFailed_ = false;
}

bool MessageLog::WriteText(const logging::LogPieceWriter& write, std::string& error) const {
    if (spillBytes_ > 0) {
        std::array<char, logging::kLogPieceBytes> buffer{};
        errno = 0;
        // The seek is also what C requires when a stream changes from writing to reading.
        bool readOk = SeekTo(spill_, 0);
        std::uint64_t left = spillBytes_;
        bool refused = false;
        while (readOk && left > 0) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            const std::size_t got = std::fread(buffer.data(), 1, want, spill_);
            if (got != want) {
                readOk = false;
                break;
            }
            left -= got;
            if (!write(std::string_view(buffer.data(), got))) {
                refused = true;
                break;
            }
        }
        // Saved now because the calls below may change errno.
        const int readErrno = errno;
        std::clearerr(spill_);
        // Appending goes on at the end of what was written whole.
        SeekTo(spill_, spillBytes_);
        if (!readOk) {
            error = std::string("the panel's older lines cannot be read back: ") +
                    (readErrno != 0 ? std::strerror(readErrno) : "the file is shorter");
            return false;
        }
        // A refusal by the writer leaves error untouched; only a failed read back fills it.
        if (refused) return false;
    }
    if (!pending_.empty() && !write(pending_)) return false;
    std::string piece;
    piece.reserve(logging::kLogPieceBytes);
    for (const std::string& line : recent_) {
        piece += line;
        piece += logging::kLogLineEnd;
        // A piece is passed on only after a whole line, so it can exceed kLogPieceBytes by part of
        // a line.
        if (piece.size() >= logging::kLogPieceBytes) {
            if (!write(piece)) return false;
            piece.clear();
        }
    }
    return piece.empty() || write(piece);
}

std::vector<std::string> MessageLog::lines() const {
    if (spillBytes_ == 0 && pending_.empty()) return {recent_.begin(), recent_.end()};
    std::vector<std::string> all;
    all.reserve(count());
    std::string text;
    std::string error;
    WriteText(
        [&text](std::string_view piece) {
            text += piece;
            return true;
        },
        error);
    const std::string_view end = logging::kLogLineEnd;
    std::size_t start = 0;
    // Each stored line carries its end, so nothing is left over after the last match. With CR LF,
    // the text "ab" CR LF "c" CR LF matches at 2 and 5 and gives "ab" and "c".
    for (std::size_t at = text.find(end); at != std::string::npos; at = text.find(end, start)) {
        all.push_back(text.substr(start, at - start));
        start = at + end.size();
    }
    return all;
}

} // namespace korvel::operations
