/*
 * Does the raw file work for logging on Windows and POSIX: both halves of the platform block
 * define the same small set of calls, and the classes below are written against those. An
 * AppendFile opened as exclusive and a FileClaim on the same path keep each other out, by share
 * modes on Windows and by flock elsewhere. AppendFile counts its own writes in size_, which is how
 * a failed Append knows what to undo. AppendToLogFile strings the steps together: check the path,
 * open, choose a lead, append the pieces, sync, close.
 */
#include "logging/log_file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvel::logging {
namespace {

namespace fs = std::filesystem;

// The char8_t string makes fs::path read the bytes as UTF-8; from a plain char string, Windows
// would take them in its narrow code page.
fs::path PathFromUtf8(const std::string& text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string ErrnoText(int error) {
    return std::strerror(error);
}

#ifdef _WIN32
// An exclusive opening denies others write access but still allows reading. FileClaim asks for
// both, so its opening fails while such a file is open here. _O_BINARY keeps "\r\n" from becoming
// "\r\r\n".
int OpenFile(const std::string& path, int flags, bool exclusive) {
    int fd = -1;
    const int share = exclusive ? _SH_DENYWR : _SH_DENYNO;
    if (_wsopen_s(&fd, PathFromUtf8(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, share,
                  _S_IREAD | _S_IWRITE) != 0)
        return -1;
    return fd;
}
constexpr int kCreate = _O_CREAT;
constexpr int kExcl = _O_EXCL;
constexpr int kWriteAppend = _O_WRONLY | _O_APPEND;
constexpr int kReadWriteAppend = _O_RDWR | _O_APPEND;
constexpr int kNoBlock = 0;
bool Lock(int) {
    return true; // the share mode of the opening is the lock
}
// _write returns an int, so one call is capped at 1U << 30 bytes; WriteAll loops over whatever is
// left.
long long WriteSome(int fd, const char* data, std::size_t size) {
    return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, 1U << 30)));
}
long long ReadSomeAt(int fd, std::uint64_t offset, char* buffer, std::size_t size) {
    if (_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) return -1;
    return _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1U << 30)));
}
bool FileSize(int fd, std::uint64_t& size, bool& regular) {
    struct _stat64 st {};
    if (_fstat64(fd, &st) != 0) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    return true;
}
bool TruncateTo(int fd, std::uint64_t size) {
    return _chsize_s(fd, static_cast<long long>(size)) == 0;
}
bool Sync(int fd) {
    return _commit(fd) == 0;
}
int CloseFd(int fd) {
    return _close(fd);
}
int OpenClaim(const std::string& path) {
    int fd = -1;
    if (_wsopen_s(&fd, PathFromUtf8(path).c_str(), _O_RDWR | _O_BINARY | _O_NOINHERIT, _SH_DENYRW,
                  _S_IREAD | _S_IWRITE) != 0)
        return -1;
    return fd;
}
#else
// The bool is ignored, since Lock supplies the exclusion after the opening. O_CLOEXEC keeps an
// executed child from inheriting the descriptor, which would hold an flock beyond this program's
// own close.
int OpenFile(const std::string& path, int flags, bool) {
    int fd = -1;
    do {
        fd = ::open(PathFromUtf8(path).c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
constexpr int kCreate = O_CREAT;
constexpr int kExcl = O_EXCL;
constexpr int kWriteAppend = O_WRONLY | O_APPEND;
constexpr int kReadWriteAppend = O_RDWR | O_APPEND;
constexpr int kNoBlock = O_NONBLOCK; // a FIFO without a reader must not hang the program
// Waits for a claimer that looks at the file in the moment it is made.
bool Lock(int fd) {
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}
long long WriteSome(int fd, const char* data, std::size_t size) {
    long long n = 0;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}
long long ReadSomeAt(int fd, std::uint64_t offset, char* buffer, std::size_t size) {
    long long n = 0;
    do {
        n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}
bool FileSize(int fd, std::uint64_t& size, bool& regular) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    regular = S_ISREG(st.st_mode);
    return true;
}
bool TruncateTo(int fd, std::uint64_t size) {
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}
bool Sync(int fd) {
    return ::fsync(fd) == 0;
}
int CloseFd(int fd) {
    return ::close(fd);
}
// There is no O_CREAT, so claiming a missing file fails instead of making one. O_NOFOLLOW refuses
// a symbolic link as the last component, and LOCK_NB turns a held lock into EWOULDBLOCK at once.
int OpenClaim(const std::string& path) {
    const int fd = OpenFile(path, O_RDWR | O_NONBLOCK | O_NOFOLLOW, false);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may change errno, and the FileClaim constructor needs flock's value to tell a busy
        // file from other failures.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
#endif

} // namespace

AppendFile::AppendFile(const std::string& path, Open how, bool exclusive) : exclusive_(exclusive) {
    // RegularFile needs read access as well, because EndsWithLineFeed reads the last byte back.
    const int access = how == Open::RegularFile ? kReadWriteAppend | kNoBlock : kWriteAppend;
    if (how == Open::CreateNew) {
        fd_ = OpenFile(path, access | kCreate | kExcl, exclusive);
        created_ = fd_ >= 0;
    } else {
        // Made here or found: which of the two decides a log file's header.
        for (int attempt = 0; attempt < 3 && fd_ < 0; ++attempt) {
            // kExcl lets the system decide in one step whether this call made the file. If the
            // file exists, the call fails with EEXIST, created_ stays false and the plain opening
            // takes over.
            fd_ = OpenFile(path, access | kCreate | kExcl, exclusive);
            created_ = fd_ >= 0;
            if (fd_ < 0 && errno == EEXIST) fd_ = OpenFile(path, access, exclusive);
            if (fd_ < 0 && errno != ENOENT) break; // ENOENT: removed in between, try again
        }
    }
    if (fd_ < 0) {
        Fail(errno);
        return;
    }
    bool regular = false;
    if (!FileSize(fd_, size_, regular)) {
        Fail(errno);
        Close();
        return;
    }
    if (how == Open::RegularFile && !regular) {
        error_ = "it is not a regular file";
        // CloseFd instead of Close, because a failing Close would overwrite the message just set.
        CloseFd(std::exchange(fd_, -1));
        return;
    }
    if (exclusive && !Lock(fd_)) {
        Fail(errno);
        Close();
    }
}

AppendFile::~AppendFile() {
    Close();
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), created_(other.created_), exclusive_(other.exclusive_),
      torn_(other.torn_), size_(other.size_), error_(std::move(other.error_)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        created_ = other.created_;
        exclusive_ = other.exclusive_;
        torn_ = other.torn_;
        size_ = other.size_;
        error_ = std::move(other.error_);
    }
    return *this;
}

void AppendFile::Fail(int error) {
    error_ = ErrnoText(error);
}

// A write may take only part of the bytes, so the loop goes on with the rest. size_ grows with
// each partial write, so that Append can compare it with its starting value. A write of 0 bytes
// counts as a full disk, since repeating it might never end.
bool AppendFile::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const long long n = WriteSome(fd_, bytes.data(), bytes.size());
        if (n <= 0) {
            Fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        size_ += static_cast<std::uint64_t>(n);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool AppendFile::Append(std::string_view bytes) {
    if (fd_ < 0) {
        if (error_.empty()) error_ = "the file is not open";
        return false;
    }
    // Example with size_ at 100: 6 of 10 bytes land before an error, so size_ is 106. An exclusive
    // file is cut back to 100; a shared one keeps the 6 bytes, because others may have appended
    // behind them, and torn_ makes the next call begin with a line feed.
    const std::uint64_t before = size_;
    if (torn_) {
        if (!WriteAll("\n")) return false;
        torn_ = false;
    }
    if (WriteAll(bytes)) return true;
    if (exclusive_ && size_ != before) {
        // Nobody else writes here: the file is cut back to its last whole piece.
        if (TruncateTo(fd_, before)) {
            size_ = before;
            return false;
        }
    }
    torn_ = size_ != before;
    return false;
}

bool AppendFile::EndsWithLineFeed() {
    if (fd_ < 0 || size_ == 0) return true;
    char last = 0;
    if (ReadSomeAt(fd_, size_ - 1, &last, 1) != 1) {
        Fail(errno);
        return true; // unknown: an extra line break would be harmless, a missing one is not
    }
    return last == '\n';
}

bool AppendFile::SyncToDisk() {
    if (fd_ < 0) return false;
    if (Sync(fd_)) return true;
    Fail(errno);
    return false;
}

// fd_ becomes -1 before the result is known, so a descriptor is not closed twice even after a
// failure; its number may by then belong to another file. A repeated call returns true.
bool AppendFile::Close() {
    if (fd_ < 0) return true;
    if (CloseFd(std::exchange(fd_, -1)) == 0) return true;
    Fail(errno);
    return false;
}

bool AppendFile::CloseAndRemove(const std::string& path) {
    std::error_code ec;
#ifdef _WIN32
    const bool closed = Close(); // an open file cannot be deleted there
    fs::remove(PathFromUtf8(path), ec);
#else
    fs::remove(PathFromUtf8(path), ec);
    const bool closed = Close();
#endif
    if (ec) error_ = ec.message();
    return closed && !ec;
}

FileClaim::FileClaim(const std::string& path) : fd_(OpenClaim(path)) {
    if (fd_ >= 0) return;
    const int error = errno;
#ifdef _WIN32
    busy_ = error == EACCES; // a sharing violation: its writer has it open
#else
    busy_ = error == EWOULDBLOCK;
#endif
    error_ = ErrnoText(error);
}

FileClaim::~FileClaim() {
    Release();
}

std::uint64_t FileClaim::Size() {
    std::uint64_t size = 0;
    bool regular = false;
    if (fd_ < 0 || !FileSize(fd_, size, regular)) return 0;
    return size;
}

long long FileClaim::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
    if (fd_ < 0) return -1;
    const long long n = ReadSomeAt(fd_, offset, buffer, size);
    if (n < 0) error_ = ErrnoText(errno);
    return n;
}

bool FileClaim::Truncate(std::uint64_t size) {
    if (fd_ >= 0 && TruncateTo(fd_, size)) return true;
    error_ = ErrnoText(errno);
    return false;
}

void FileClaim::Release() {
    if (fd_ >= 0) CloseFd(std::exchange(fd_, -1));
}

// Outside Windows the claim is kept across the rename, so no other FileClaim can take the file
// before it has its new name. The second Release does nothing if the claim is already gone.
bool FileClaim::MoveTo(const std::string& from, const std::string& to) {
#ifdef _WIN32
    Release(); // an open file cannot be renamed there
#endif
    std::error_code ec;
    fs::rename(PathFromUtf8(from), PathFromUtf8(to), ec);
    if (ec) error_ = ec.message();
    Release();
    return !ec;
}

bool FileClaim::Remove(const std::string& path) {
#ifdef _WIN32
    Release();
#endif
    std::error_code ec;
    fs::remove(PathFromUtf8(path), ec);
    if (ec) error_ = ec.message();
    Release();
    return !ec;
}

std::string AppendToLogFile(const std::string& path, std::string_view newFileHeader,
                            const LogLines& lines) {
    // Only looked at first: opening a FIFO or a device could block or do harm.
    std::error_code ec;
    const fs::file_status status = fs::status(PathFromUtf8(path), ec);
    if (!ec && status.type() != fs::file_type::not_found && status.type() != fs::file_type::regular)
        return "it is not a regular file";

    // RegularFile repeats the type check on the opened descriptor, as the path may have changed
    // since fs::status looked.
    AppendFile file(path, AppendFile::Open::RegularFile);
    if (!file.isOpen()) return file.error();
    std::string lead;
    if (file.created())
        lead = newFileHeader;
    else if (!file.EndsWithLineFeed())
        lead = "\r\n";
    bool first = true;
    std::string readError;
    const bool written = lines.WriteText(
        [&](std::string_view piece) {
            if (!first) return file.Append(piece);
            first = false;
            return file.Append(lead + std::string(piece));
        },
        readError);
    if (!written) return file.error().empty() ? readError : file.error();
    // No piece came, so the lead is still owed: a new file gets its header even when there are no
    // lines.
    if (first && !lead.empty() && !file.Append(lead)) return file.error();
    // Close is called here for its result, which the destructor would drop.
    if (!file.SyncToDisk() || !file.Close()) return file.error();
    return {};
}

} // namespace korvel::logging
