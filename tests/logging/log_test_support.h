/*
 * Gives a test a scratch folder that lives as long as one object, with helpers that write, read
 * and list whole files in it.
 */
#pragma once
// Temporary folders and whole-file reads for the log tests.

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace korvel::testing {

class LogTempDir {
public:
    LogTempDir() {
        // Two random numbers in the name keep tests that run at the same time out of each other's
        // folders.
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("korvel-logs-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~LogTempDir() {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same folder on destruction while the other object still uses it.
    LogTempDir(const LogTempDir&) = delete;
    LogTempDir& operator=(const LogTempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string ReadFileText(const std::filesystem::path& p) {
    // Binary mode keeps CR LF as it is on Windows, so tests can compare exact line ends.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFileText(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// The names in a folder.
inline std::set<std::string> FolderNames(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace korvel::testing
