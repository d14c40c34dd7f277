#include "production/record_spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace korvel::production {
namespace {

using Json = nlohmann::json;

template <typename T> void Put(Json& json, const char* key, const std::optional<T>& value) {
    if (value) json[key] = *value;
}
template <typename T> void Take(const Json& json, const char* key, std::optional<T>& value) {
    if (const auto it = json.find(key); it != json.end() && !it->is_null()) value = it->get<T>();
}

std::string Reason() {
    return std::strerror(errno);
}

// The spool's file, locked for this writer alone. A file replaced while we
// waited for its lock is opened again, so the lock is on the file the path
// names.
class LockedFile {
public:
    LockedFile(const std::string& path, bool create, std::string& error) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            fd_ =
                ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
            if (fd_ < 0) {
                if (errno != ENOENT || create) error = path + ": " + Reason();
                return;
            }
            while (::flock(fd_, LOCK_EX) != 0)
                if (errno != EINTR) {
                    error = path + ": " + Reason();
                    Close();
                    return;
                }
            struct stat held {};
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
    ~LockedFile() { Close(); }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    int fd() const { return fd_; }
    const struct stat& status() const { return stat_; }

private:
    void Close() {
        if (fd_ >= 0) ::close(fd_); // the lock goes with it
        fd_ = -1;
    }
    int fd_ = -1;
    struct stat stat_ {};
};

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

std::optional<std::string> ReadAll(int fd, std::uint64_t size) {
    std::string text(size, '\0');
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + at, text.size() - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        at += static_cast<std::size_t>(n);
    }
    return text;
}

} // namespace

std::string SpoolLine(const store::ChipRecord& r) {
    Json json;
    json["time"] = r.timeUtcMs;
    Put(json, "utcOffset", r.utcOffsetMinutes);
    json["station"] = r.station;
    Put(json, "operator", r.operatorName);
    Put(json, "version", r.programVersion);
    Put(json, "run", r.runId);
    json["operation"] = r.operation;
    json["channel"] = r.channel;
    Put(json, "port", r.port);
    Put(json, "unit", r.unitIdentity);
    Put(json, "unitSerial", r.unitSerial);
    Put(json, "chip", r.chipModel);
    Put(json, "uid", r.chipUid);
    Put(json, "job", r.jobHash);
    Put(json, "image", r.imagePath);
    Put(json, "imageSha256", r.imageSha256);
    Put(json, "flashCrc", r.flashCrc);
    Put(json, "flashAcc", r.flashAcc);
    Put(json, "nvmCrc", r.nvmCrc);
    Put(json, "nvmAcc", r.nvmAcc);
    Put(json, "optionCrc", r.optionCrc);
    Put(json, "serial", r.serialNumber);
    Put(json, "series", r.series);
    json["good"] = r.good;
    Put(json, "result", r.resultCode);
    Put(json, "message", r.message);
    Put(json, "durationMs", r.durationMs);
    Put(json, "retries", r.retries);
    Put(json, "key", r.recordKey);
    std::string line = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    line += '\n';
    return line;
}

std::optional<store::ChipRecord> ReadSpoolLine(std::string_view line) {
    const Json json = Json::parse(line, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    try {
        store::ChipRecord r;
        r.timeUtcMs = json.at("time").get<std::int64_t>();
        Take(json, "utcOffset", r.utcOffsetMinutes);
        r.station = json.at("station").get<std::string>();
        Take(json, "operator", r.operatorName);
        Take(json, "version", r.programVersion);
        Take(json, "run", r.runId);
        r.operation = json.at("operation").get<std::string>();
        r.channel = json.at("channel").get<int>();
        Take(json, "port", r.port);
        Take(json, "unit", r.unitIdentity);
        Take(json, "unitSerial", r.unitSerial);
        Take(json, "chip", r.chipModel);
        Take(json, "uid", r.chipUid);
        Take(json, "job", r.jobHash);
        Take(json, "image", r.imagePath);
        Take(json, "imageSha256", r.imageSha256);
        Take(json, "flashCrc", r.flashCrc);
        Take(json, "flashAcc", r.flashAcc);
        Take(json, "nvmCrc", r.nvmCrc);
        Take(json, "nvmAcc", r.nvmAcc);
        Take(json, "optionCrc", r.optionCrc);
        Take(json, "serial", r.serialNumber);
        Take(json, "series", r.series);
        r.good = json.at("good").get<bool>();
        Take(json, "result", r.resultCode);
        Take(json, "message", r.message);
        Take(json, "durationMs", r.durationMs);
        Take(json, "retries", r.retries);
        Take(json, "key", r.recordKey);
        return r;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

bool RecordSpool::Append(std::span<const store::ChipRecord> records) {
    if (records.empty()) return true;
    std::string text;
    for (const store::ChipRecord& r : records)
        text += SpoolLine(r);
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    error_.clear();
    LockedFile file(path_, true, error_);
    if (file.fd() < 0) return false;
    // A line torn by a crash is ended, so that the new ones stay whole.
    if (file.status().st_size > 0) {
        char last = '\n';
        if (::pread(file.fd(), &last, 1, file.status().st_size - 1) == 1 && last != '\n')
            text.insert(text.begin(), '\n');
    }
    if (!WriteAll(file.fd(), text) || ::fsync(file.fd()) != 0) {
        error_ = path_ + ": " + Reason();
        return false;
    }
    return true;
}

std::optional<SpoolContent> RecordSpool::Read() {
    error_.clear();
    LockedFile file(path_, false, error_);
    if (file.fd() < 0) {
        if (!error_.empty()) return std::nullopt;
        return SpoolContent{};
    }
    SpoolContent content;
    content.device = file.status().st_dev;
    content.inode = file.status().st_ino;
    content.size = static_cast<std::uint64_t>(file.status().st_size);
    const std::optional<std::string> text = ReadAll(file.fd(), content.size);
    if (!text) {
        error_ = path_ + ": " + Reason();
        return std::nullopt;
    }
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        if (auto r = ReadSpoolLine(std::string_view(*text).substr(start, end - start)))
            content.records.push_back(std::move(*r));
        start = end + 1;
    }
    return content;
}

bool RecordSpool::Remove(const SpoolContent& read) {
    if (read.size == 0) return true;
    error_.clear();
    LockedFile file(path_, false, error_);
    if (file.fd() < 0) return error_.empty();
    const struct stat& now = file.status();
    // Another writer emptied or rewrote it since: what is there was not
    // all ours to take.
    if (static_cast<std::uint64_t>(now.st_dev) != read.device ||
        static_cast<std::uint64_t>(now.st_ino) != read.inode ||
        static_cast<std::uint64_t>(now.st_size) < read.size)
        return true;
    const std::uint64_t rest = static_cast<std::uint64_t>(now.st_size) - read.size;
    std::string tail;
    if (rest != 0) {
        tail.resize(rest);
        if (::pread(file.fd(), tail.data(), rest, static_cast<off_t>(read.size)) !=
            static_cast<ssize_t>(rest)) {
            error_ = path_ + ": " + Reason();
            return false;
        }
    }
    // The lines added since go to a new file that replaces this one whole.
    const std::string temporary = path_ + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error_ = temporary + ": " + Reason();
        return false;
    }
    const bool written = WriteAll(fd, tail) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || std::rename(temporary.c_str(), path_.c_str()) != 0) {
        error_ = path_ + ": " + Reason();
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace korvel::production
