#include "images/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvel::images {
namespace {

namespace fs = std::filesystem;

std::string ErrnoText(int error) {
    return std::strerror(error);
}

// Paths arrive as UTF-8 on every platform.
fs::path PathFromUtf8(const std::string& text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string PathToUtf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

int ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

#ifdef _WIN32
int OpenNew(const fs::path& p, int mode) {
    return _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, mode);
}
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1U << 30));
        const int n = _write(fd, data, chunk);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
bool FlushToDisk(int fd) {
    return _commit(fd) == 0;
}
int CloseFile(int fd) {
    return _close(fd);
}
void SyncFolder(const fs::path&) {} // the rename is durable once it returns
#else
int OpenNew(const fs::path& p, int mode) {
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
bool FlushToDisk(int fd) {
    return ::fsync(fd) == 0;
}
int CloseFile(int fd) {
    return ::close(fd);
}
// Makes the rename itself durable.
void SyncFolder(const fs::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
#endif

// What a node that is not a regular file is, for the refusal.
std::string_view KindOf(fs::file_type type) {
    switch (type) {
    case fs::file_type::directory:
        return "a folder";
    case fs::file_type::character:
        return "a character device";
    case fs::file_type::block:
        return "a block device";
    case fs::file_type::fifo:
        return "a FIFO (named pipe)";
    case fs::file_type::socket:
        return "a socket";
    default:
        return "an entry of an unknown kind";
    }
}

// The file a save replaces: `path` itself, or where its symbolic links lead
// in the end. Replacing the link instead would cut it from its target.
struct SaveTarget {
    fs::path path;
    bool exists = false; // a regular file is there (its permissions are kept)
    std::string error;   // set: the save is refused
};

// Longer chains are taken for a loop, as the system does.
constexpr int kMaxSymlinkHops = 40;

// Why `path` (reached from the name given after `hops` links) cannot be
// replaced: it is there but not a regular file.
std::string NotRegularText(const fs::path& path, int hops, fs::file_type type) {
    std::string text = hops == 0 ? "it is " : "it is a link to \"" + PathToUtf8(path) + "\", ";
    text += KindOf(type);
    text += ", not a regular file";
    return text;
}

// A new file needs its folder; said plainly rather than as the system's
// "No such file or directory", which would not say which part is missing.
std::string MissingFolderText(const fs::path& path) {
    const fs::path folder = path.parent_path();
    if (folder.empty()) return {};
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (status.type() == fs::file_type::not_found)
        return "the folder \"" + PathToUtf8(folder) + "\" does not exist";
    if (!ec && status.type() != fs::file_type::directory)
        return "\"" + PathToUtf8(folder) + "\" is not a folder";
    return {};
}

SaveTarget ResolveSaveTarget(fs::path path) {
    SaveTarget target;
    for (int hops = 0; hops <= kMaxSymlinkHops; ++hops) {
        if (!path.has_filename()) {
            target.error = "no file name";
            return target;
        }
        // Only the entry is looked at: a FIFO or a device is never opened.
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(path, ec);
        if (status.type() == fs::file_type::not_found) {
            // A new file; for a dangling link, the file it names.
            target.error = MissingFolderText(path);
            target.path = std::move(path);
            return target;
        }
        if (ec) {
            target.error = ec.message();
            return target;
        }
        if (status.type() == fs::file_type::symlink) {
            const fs::path next = fs::read_symlink(path, ec);
            if (ec) {
                target.error = ec.message();
                return target;
            }
            path = path.parent_path() / next; // a relative link counts from its own folder
            continue;
        }
        if (status.type() != fs::file_type::regular) {
            target.error = NotRegularText(path, hops, status.type());
            return target;
        }
        target.path = std::move(path);
        target.exists = true;
        return target;
    }
    target.error = "too many levels of symbolic links";
    return target;
}

} // namespace

namespace {

bool Writable(const fs::path& path) {
#ifdef _WIN32
    (void)path;
    return true; // the write itself says why not
#else
    return ::access(path.c_str(), W_OK) == 0;
#endif
}

} // namespace

std::string WriteTargetProblem(const std::string& path) {
    if (path.empty()) return "no file name";
    std::error_code ec;
    const fs::path p = PathFromUtf8(path);
    const fs::file_status status = fs::status(p, ec); // follows links
    if (status.type() == fs::file_type::regular) {
        if (!Writable(p)) return "the file cannot be written";
        return {};
    }
    if (status.type() != fs::file_type::not_found)
        return fs::is_directory(status) ? "it is a folder" : "it is not a regular file";
    fs::path folder = p.parent_path();
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, ec))
        return "the folder \"" + PathToUtf8(folder) + "\" does not exist";
    if (!Writable(folder)) return "the folder \"" + PathToUtf8(folder) + "\" cannot be written";
    return {};
}

FileReadResult ReadWholeFile(const std::string& path, std::uint64_t maxSize) {
    FileReadResult result;
    std::error_code ec;
    const fs::path p = PathFromUtf8(path);
    if (!fs::is_regular_file(p, ec)) {
        result.error = ec ? ec.message() : "not a file that can be read";
        return result;
    }
    const std::uintmax_t size = fs::file_size(p, ec);
    if (ec) {
        result.error = ec.message();
        return result;
    }
    if (size > maxSize) {
        result.error = "the file is too large";
        return result;
    }
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        result.error = ErrnoText(errno);
        return result;
    }
    result.bytes.resize(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(result.bytes.data()),
                             static_cast<std::streamsize>(size))) {
        result.bytes.clear();
        result.error = "the file could not be read to its end";
        return result;
    }
    result.ok = true;
    return result;
}

FileWriteResult WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
    return WriteFileAtomicallyFrom(
        path, [bytes](const ByteWriter& write, std::string&) { return write(bytes); });
}

FileWriteResult
WriteFileAtomicallyFrom(const std::string& path,
                        const std::function<bool(const ByteWriter&, std::string& error)>& produce) {
    FileWriteResult result;
    const SaveTarget resolved = ResolveSaveTarget(PathFromUtf8(path));
    if (!resolved.error.empty()) {
        result.error = resolved.error;
        return result;
    }
    const fs::path& target = resolved.path;
    const fs::path folder = target.parent_path();

    std::error_code ec;
    int mode = 0666; // the umask applies, as for any new file
    const bool keepMode = resolved.exists;
    if (keepMode) {
        const fs::file_status existing = fs::status(target, ec);
        if (!ec) mode = static_cast<int>(existing.permissions() & fs::perms::mask);
    }

    // A hidden name beside the target, unique for this process and attempt.
    std::u8string stem = u8".";
    stem.append(target.filename().u8string());
    stem.append(u8".tmp-");
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const std::string suffix = std::to_string(ProcessId()) + "-" + std::to_string(attempt);
        std::u8string name = stem;
        name.append(suffix.begin(), suffix.end());
        temp = folder / fs::path(name);
        fd = OpenNew(temp, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        result.error = ErrnoText(errno);
        return result;
    }

#ifndef _WIN32
    // Keep the permissions of the file being replaced, whatever the umask.
    if (keepMode) ::fchmod(fd, static_cast<mode_t>(mode));
#else
    (void)keepMode;
#endif
    int writeErrno = 0;
    const ByteWriter write = [fd, &writeErrno](std::span<const std::uint8_t> piece) {
        if (WriteAll(fd, piece.data(), piece.size())) return true;
        writeErrno = errno;
        return false;
    };
    std::string produceError;
    const bool produced = produce(write, produceError);
    const bool written = produced && FlushToDisk(fd);
    if (produced && !written) writeErrno = errno;
    const bool closed = CloseFile(fd) == 0;
    if (!written || !closed) {
        if (!produced && writeErrno == 0)
            result.error = produceError.empty() ? "the content could not be made" : produceError;
        else
            result.error = ErrnoText(written ? errno : writeErrno);
        fs::remove(temp, ec);
        return result;
    }
    fs::rename(temp, target, ec);
    if (ec) {
        result.error = ec.message();
        std::error_code ignored;
        fs::remove(temp, ignored);
        return result;
    }
    SyncFolder(folder);
    result.ok = true;
    return result;
}

} // namespace korvel::images
