#pragma once
// Which folder holds "ZorOraV.cfg", the log files, the journal and the
// records: the program's own folder where it can be written, otherwise the
// user's application-data folder.

#include <string>
#include <string_view>

namespace korvel::logging {

struct LogFolders {
    std::string folder;         // where the configuration and the logs go
    std::string fallback;       // tried before a write is given up; empty: none
    bool usingFallback = false; // the program's folder could not be written
    bool operator==(const LogFolders&) const = default;
};

// The program's folder when it is writable, with the application-data folder
// as the fallback of a failed write; otherwise the application-data folder.
LogFolders ChooseLogFolders(std::string_view programDirectory, bool programDirectoryWritable,
                            std::string_view applicationDataFolder);

// Whether a file can be made in the folder: a probe file is created and
// removed again (permission bits alone do not tell: read-only mounts, ACLs).
bool IsFolderWritable(const std::string& folder);

// Makes the folder (and its parents) when missing; returns the reason of a
// failure, empty on success.
std::string EnsureFolder(const std::string& folder);

// The start-up line that says where the logs are kept, for example
// "Log files folder: /home/op/.local/share/korvel (the program's folder
// /usr/bin is read-only)".
std::string LogFolderLine(const LogFolders& folders, std::string_view programDirectory);

} // namespace korvel::logging
