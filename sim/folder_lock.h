#pragma once
// Ownership of the links folder: a lock file held for the simulator's whole
// run. A second simulator on the same folder would otherwise take the links
// over and remove them all when it ends. The kernel drops the lock however
// its holder ends (SIGKILL included), so a dead owner's folder is free again.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace korvel::sim {

inline constexpr std::string_view kLockFileName = ".korvel-unit-sim.lock";

class FolderLock {
public:
    enum class Outcome { Owned, HeldByOther, Failed };

    struct Result {
        std::unique_ptr<FolderLock> lock; // set when Owned
        Outcome outcome = Outcome::Failed;
        std::string error; // the reason when not Owned
    };

    // Takes the lock of `dir` (which must exist) without waiting, and writes
    // this process's id into the lock file for the message a second
    // simulator gives.
    static Result Acquire(const std::filesystem::path& dir);

    // Removes the lock file, then lets the lock go.
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    FolderLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

    int fd_ = -1;
    std::filesystem::path path_;
};

} // namespace korvel::sim
