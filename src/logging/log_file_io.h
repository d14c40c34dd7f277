#pragma once
// The system-specific file calls of the logging room: files that are only
// ever appended to (the journal, the records, a log in append mode) and the
// claim of a journal that no running program holds. Paths are UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "logging/log_lines.h"

namespace korvel::logging {

class AppendFile {
public:
    enum class Open {
        CreateOrAppend, // made when missing; anything that can be written to
        CreateNew,      // must not exist yet
        RegularFile,    // made when missing; anything but a regular file is refused
    };
    // `exclusive`: while it is open, no other program may claim the file (see
    // FileClaim), and a failed write is cut back off the file.
    AppendFile(const std::string& path, Open how, bool exclusive = false);
    AppendFile() = default; // not open
    ~AppendFile();
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    bool created() const { return created_; }           // this opening made the file
    const std::string& error() const { return error_; } // why the last call failed
    std::uint64_t size() const { return size_; }        // at opening, plus what was appended

    // Appends all of `bytes` at the end. A failure leaves no part of them in
    // an exclusive file; in a shared one the next piece starts on a new line.
    bool Append(std::string_view bytes);
    // Whether the last byte is a line feed or the file is empty (RegularFile only).
    bool EndsWithLineFeed();
    bool SyncToDisk();
    bool Close();
    // Deletes the file at `path` (the one opened) and closes it; where the
    // system allows, the file is gone before its lock is let go, so no other
    // program sees it unheld.
    bool CloseAndRemove(const std::string& path);

private:
    bool WriteAll(std::string_view bytes);
    void Fail(int error);

    int fd_ = -1;
    bool created_ = false;
    bool exclusive_ = false;
    bool torn_ = false; // a failed write may have left part of a piece
    std::uint64_t size_ = 0;
    std::string error_;
};

// A file opened for reading and writing under a lock taken without waiting:
// it fails while another process holds the file (the journal of a running
// program), and holds it until released.
class FileClaim {
public:
    explicit FileClaim(const std::string& path);
    ~FileClaim();
    FileClaim(const FileClaim&) = delete;
    FileClaim& operator=(const FileClaim&) = delete;

    bool held() const { return fd_ >= 0; }
    bool busy() const { return busy_; } // not held because another process holds it
    const std::string& error() const { return error_; }
    std::uint64_t Size();
    // Reads up to `size` bytes at `offset`; returns how many, or -1.
    long long ReadAt(std::uint64_t offset, char* buffer, std::size_t size);
    bool Truncate(std::uint64_t size);
    // Renames the claimed file `from` to `to` (an existing `to` is replaced:
    // the caller picks a free name), or removes it; the claim ends either way.
    bool MoveTo(const std::string& from, const std::string& to);
    bool Remove(const std::string& path);
    void Release();

private:
    int fd_ = -1;
    bool busy_ = false;
    std::string error_;
};

// Appends the lines' text to the file at `path` and flushes it to the disk. A file
// that did not exist gets `newFileHeader` first; an existing one whose last
// line is unterminated gets CR LF first, so that no two lines run together.
// Anything but a regular file is refused untouched (a FIFO would block).
// Returns the reason of a failure, empty on success.
std::string AppendToLogFile(const std::string& path, std::string_view newFileHeader,
                            const LogLines& lines);

} // namespace korvel::logging
