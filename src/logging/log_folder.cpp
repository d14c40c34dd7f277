/*
 * Decides where the logs go and prepares that folder. ChooseLogFolders touches no disk: it takes
 * writability as an argument, the question IsFolderWritable answers by making a real file.
 * EnsureFolder creates what is missing, and LogFolderLine words the choice for the reader.
 */
#include "logging/log_folder.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace korvel::logging {
namespace {

namespace fs = std::filesystem;

fs::path PathFromUtf8(const std::string& text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

} // namespace

LogFolders ChooseLogFolders(std::string_view programDirectory, bool programDirectoryWritable,
                            std::string_view applicationDataFolder) {
    LogFolders folders;
    if (programDirectoryWritable) {
        folders.folder = programDirectory;
        // With both folders the same, fallback stays empty, since a second try in the same place
        // would gain nothing.
        if (applicationDataFolder != programDirectory) folders.fallback = applicationDataFolder;
    } else {
        folders.folder = applicationDataFolder;
        folders.usingFallback = true;
    }
    return folders;
}

bool IsFolderWritable(const std::string& folder) {
    std::random_device random;
    // The random number keeps two programs probing at once from sharing, and removing, one probe
    // file.
    const fs::path probe =
        PathFromUtf8(folder) / (".korvel-write-probe-" + std::to_string(random()));
    bool writable = false;
    {
        // The inner block closes the stream before the removal, because Windows does not delete an
        // open file.
        std::ofstream out(probe, std::ios::binary | std::ios::out);
        writable = out.good();
    }
    std::error_code ignored;
    if (writable) fs::remove(probe, ignored);
    return writable;
}

std::string EnsureFolder(const std::string& folder) {
    std::error_code ec;
    const fs::path path = PathFromUtf8(folder);
    if (fs::is_directory(path, ec)) return {};
    fs::create_directories(path, ec);
    if (ec) return ec.message();
    return {};
}

std::string LogFolderLine(const LogFolders& folders, std::string_view programDirectory) {
    std::string line = "Log files folder: " + folders.folder;
    if (folders.usingFallback)
        line += " (the program's folder " + std::string(programDirectory) + " is read-only)";
    return line;
}

} // namespace korvel::logging
