#pragma once
// The only place the images room touches the disk: whole-file reads and
// all-or-nothing writes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace korvel::images {

// Object files larger than this are refused before they are read: a full
// 4 MiB image in one-byte HEX records stays well below it.
inline constexpr std::uint64_t kMaxObjectFileSize = 256ULL * 1024 * 1024;

struct FileReadResult {
    bool ok = false;
    std::vector<std::uint8_t> bytes;
    std::string error; // why it failed, for the message
};

// Reads the whole file; refuses files larger than maxSize.
FileReadResult ReadWholeFile(const std::string& path, std::uint64_t maxSize = kMaxObjectFileSize);

struct FileWriteResult {
    bool ok = false;
    std::string error;
};

// Writes the bytes to a temporary file in the same folder, flushes it to the
// disk and renames it over `path`: the file named `path` is either the old
// one or the complete new one, never a part. An existing file's permissions
// are kept. The temporary file is removed when anything fails.
//
// A symbolic link is followed to the file it finally names, which is the one
// replaced (the temporary file goes beside it, and the link stays a link); a
// dangling link gets the file it names. A path that leads to anything but a
// regular file or nothing (a folder, a device, a FIFO, a socket) is refused
// untouched: it is only looked at, never opened.
FileWriteResult WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

// Why a file this program writes cannot go to `path`, looked at without
// opening it (a FIFO would hold the program, a device swallow the data):
// it is a folder or anything but a regular file, cannot be written, or is
// absent in a folder that is missing or cannot be written. Empty when none.
std::string WriteTargetProblem(const std::string& path);

// The same, for content too large to hold whole: `produce` hands the bytes
// over in pieces through the writer it is given, and returns false (with a
// reason in `error`) when it cannot go on; the old file then stays as it was.
using ByteWriter = std::function<bool(std::span<const std::uint8_t>)>;
FileWriteResult
WriteFileAtomicallyFrom(const std::string& path,
                        const std::function<bool(const ByteWriter&, std::string& error)>& produce);

} // namespace korvel::images
