#pragma once
// A spool file held under an exclusive lock by one writer at a time (threads
// or processes of a station), for the append-and-sync spools of records and
// ledger entries. The lock is on the file the path names: one replaced while
// we waited for its lock is opened again. Anything but a regular file is
// refused at once: opening does not wait for a FIFO's other end, and nothing
// is read from or written to a device or a folder. A new file is its owner's
// alone (the spools name operators, stations and units); one that exists
// keeps its mode.

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace korvel::logging {

// The mode of a new spool file (and of any file replacing one).
inline constexpr mode_t kOwnerOnlyMode = 0600;

class LockedFile {
public:
    // On failure fd() is negative and `error` says why ("PATH: reason"); a
    // missing file is no error unless `create`.
    LockedFile(const std::string& path, bool create, std::string& error);
    ~LockedFile() { Close(); }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    int fd() const { return fd_; }
    const struct stat& status() const { return stat_; }

private:
    void Close();
    int fd_ = -1;
    struct stat stat_ {};
};

// Writes all of `text` (a write cut short by a signal goes on).
bool WriteAll(int fd, std::string_view text);

// The last system error, in words.
std::string SystemErrorText();

} // namespace korvel::logging
