/*
 * Opens spool files under an exclusive lock and appends to them or cuts their head off. LockedFile
 * does the opening and locking; AppendSynced writes through it, and DropHead copies the tail to a
 * new file and renames that over the path. The rename puts another inode under the path, which is
 * why the constructor compares the locked file with the named one and starts over when they
 * differ. The lock lasts until the LockedFile is destroyed.
 */
#include "logging/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace korvel::logging {

std::string SystemErrorText() {
    return std::strerror(errno);
}

LockedFile::LockedFile(const std::string& path, bool create, std::string& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        do {
            fd_ = ::open(path.c_str(),
                         O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0),
                         kOwnerOnlyMode);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) {
            // A missing file without `create` leaves `error` as the caller passed it; only the
            // negative fd tells.
            if (errno != ENOENT || create) error = path + ": " + SystemErrorText();
            return;
        }
        struct stat held {};
        if (::fstat(fd_, &held) != 0 || !S_ISREG(held.st_mode)) {
            error = path + ": it is not a regular file";
            Close();
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) {
                error = path + ": " + SystemErrorText();
                Close();
                return;
            }
        // A DropHead by another writer may have replaced the file during the wait for the lock.
        // The lock would then be on a file no longer under this name, and lines appended to it
        // would be lost.
        struct stat named {};
        if (::fstat(fd_, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            stat_ = held;
            return;
        }
        Close();
    }
    error = path + ": the file keeps being replaced";
}

void LockedFile::Close() {
    if (fd_ >= 0) ::close(fd_); // the lock goes with it
    fd_ = -1;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

ssize_t ReadAt(int fd, char* buffer, std::size_t size, std::uint64_t at) {
    ssize_t n = 0;
    do {
        n = ::pread(fd, buffer, size, static_cast<off_t>(at));
    } while (n < 0 && errno == EINTR);
    return n;
}

bool CopyBytes(int from, std::uint64_t begin, std::uint64_t end, int to) {
    constexpr std::size_t kBlock = 64 * 1024;
    std::string block(kBlock, '\0');
    for (std::uint64_t at = begin; at < end;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end - at));
        const ssize_t n = ReadAt(from, block.data(), want, at);
        // Meeting the end of the file before `end` is a failure too, so a short copy is not taken
        // for a whole one.
        if (n <= 0) return false;
        if (!WriteAll(to, std::string_view(block.data(), static_cast<std::size_t>(n))))
            return false;
        at += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool AppendSynced(const std::string& path, std::string text, std::string& error) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A failure here is left to the open below, which reports it.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    error.clear();
    LockedFile file(path, true, error);
    if (file.fd() < 0) return false;
    if (file.status().st_size > 0) {
        // A spool holding "a\nb" and the text "c\n" give "a\nb\nc\n": the torn "b" becomes a line
        // of its own.
        char last = '\n';
        if (ReadAt(file.fd(), &last, 1, static_cast<std::uint64_t>(file.status().st_size) - 1) ==
                1 &&
            last != '\n')
            text.insert(text.begin(), '\n');
    }
    if (!WriteAll(file.fd(), text) || ::fsync(file.fd()) != 0) {
        error = path + ": " + SystemErrorText();
        return false;
    }
    return true;
}

// The size used is the one recorded when the lock was taken, so bytes the caller appended through
// `file` since then would be missing from the copy. After success `file` still refers to the
// replaced file.
bool DropHead(const LockedFile& file, const std::string& path, std::uint64_t upTo,
              std::string& error) {
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                          kOwnerOnlyMode);
    if (fd < 0) {
        error = temporary + ": " + SystemErrorText();
        return false;
    }
    // The file that replaces the spool keeps the spool's mode.
    if (::fchmod(fd, file.status().st_mode & 07777) != 0) {
        error = temporary + ": " + SystemErrorText();
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    const auto size = static_cast<std::uint64_t>(file.status().st_size);
    // The sync comes before the rename, so that the new file's contents are on disk before the
    // path names it. With upTo at or past the size the new file is empty.
    const bool written = (upTo >= size || CopyBytes(file.fd(), upTo, size, fd)) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + SystemErrorText();
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace korvel::logging
