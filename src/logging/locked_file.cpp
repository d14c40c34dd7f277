#include "logging/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

} // namespace korvel::logging
