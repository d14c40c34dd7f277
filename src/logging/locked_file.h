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
#include <sys/types.h>

#include <cstdint>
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

// Reads at most `size` bytes at offset `at` (a read cut short by a signal
// is tried again): the count read, 0 at the end, negative on an error.
ssize_t ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t at);

// Copies bytes [begin, end) of `from` to the end of `to`, a block at a time.
bool CopyBytes(int from, std::uint64_t begin, std::uint64_t end, int to);

// Appends `text` (whole lines) to the spool at `path`, made with its folder
// when missing, under the lock, synced before it returns. A last line torn
// by a crash is ended first, so that the new ones stay whole. False with
// `error` set when it cannot.
bool AppendSynced(const std::string& path, std::string text, std::string& error);

// Takes bytes [0, upTo) away from the locked spool at `path`: what follows
// goes to a new file of the same mode that replaces it whole, so that a
// writer never cuts away lines another added meanwhile. False with `error`
// set when it cannot.
bool DropHead(const LockedFile& file, const std::string& path, std::uint64_t upTo,
              std::string& error);

// The last system error, in words.
std::string SystemErrorText();

} // namespace korvel::logging
