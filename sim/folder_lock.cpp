#include "folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace korvel::sim {

namespace {

// An owner that ends removes the file; one who opened it just before then
// locks a file nobody else will ever see and must try again.
constexpr int kMaxAttempts = 16;

// The id a holder wrote, or 0 when there is none (yet).
long OwnerPid(int fd) {
    char text[32] = {};
    if (::pread(fd, text, sizeof text - 1, 0) <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return end != text && pid > 0 ? pid : 0;
}

bool IsFileAt(int fd, const std::filesystem::path& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

FolderLock::Result FolderLock::Acquire(const std::filesystem::path& dir) {
    Result result;
    const std::filesystem::path path = dir / kLockFileName;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        // Not through a link: in a shared folder it could point anywhere.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            result.error = errno == ELOOP
                               ? path.string() + " is a link; not using it as the lock file"
                               : "cannot open " + path.string() + ": " + std::strerror(errno);
            return result;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                result.outcome = Outcome::HeldByOther;
                const long pid = OwnerPid(fd);
                result.error = dir.string() + " is in use by another running simulator" +
                               (pid > 0 ? " (pid " + std::to_string(pid) + ")" : "") +
                               "; stop it first or choose another --dir";
            } else {
                result.error = "cannot lock " + path.string() + ": " + std::strerror(errno);
            }
            ::close(fd);
            return result;
        }
        if (!IsFileAt(fd, path)) {
            ::close(fd);
            continue;
        }
        // The id is only for the message a second simulator gives; a failed
        // write leaves that message without it and changes nothing else.
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
        }
        result.lock.reset(new FolderLock(fd, path));
        result.outcome = Outcome::Owned;
        return result;
    }
    result.error = "cannot lock " + path.string() + ": it keeps being replaced";
    return result;
}

FolderLock::~FolderLock() {
    // Removed while still locked, so that nobody takes over a file that is
    // about to go; and only while it is still this lock's file.
    if (IsFileAt(fd_, path_)) ::unlink(path_.c_str());
    ::close(fd_);
}

} // namespace korvel::sim
