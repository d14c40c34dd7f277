#include "app/port_enumeration.h"

#include <QSerialPortInfo>
#include <QtGlobal>
#include <algorithm>
#include <cstdlib>
#include <unordered_set>
#include <utility>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <glob.h>
#include <sys/file.h>
#include <unistd.h>
#else
#include <QSerialPort>
#endif

namespace korvel::app {

namespace {

#ifdef Q_OS_LINUX
// Paths matching a glob pattern; a plain path matches itself when it exists.
std::vector<std::string> Glob(const std::string& pattern) {
    std::vector<std::string> matches;
    glob_t found{};
    if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i)
            matches.emplace_back(found.gl_pathv[i]);
    }
    ::globfree(&found);
    return matches;
}
#endif

std::vector<std::string> Candidates(const std::vector<std::string>& extraPatterns) {
    std::vector<std::string> names;
#ifdef Q_OS_LINUX
    for (const char* pattern : {"/dev/ttyUSB*", "/dev/ttyACM*"}) {
        auto matched = Glob(pattern);
        names.insert(names.end(), matched.begin(), matched.end());
    }
#endif
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (info.hasVendorIdentifier()) names.push_back(info.systemLocation().toStdString());
    }
    for (const std::string& pattern : extraPatterns) {
#ifdef Q_OS_LINUX
        auto matched = Glob(pattern);
        names.insert(names.end(), matched.begin(), matched.end());
#else
        names.push_back(pattern);
#endif
    }
    return names;
}

} // namespace

LinuxPortSource::LinuxPortSource(std::vector<std::string> extraPatterns)
    : extraPatterns_(std::move(extraPatterns)) {}

std::vector<std::string> LinuxPortSource::usablePorts() {
    std::vector<std::string> usable;
    std::unordered_set<std::string> seen;
    for (std::string& name : Candidates(extraPatterns_)) {
        if (!seen.insert(name).second) continue;
        if (IsPortFree(name)) usable.push_back(std::move(name));
    }
    return usable;
}

bool IsPortFree(const std::string& path) {
#ifdef Q_OS_LINUX
    // Without O_NONBLOCK a modem port would wait for its carrier here, and
    // without O_NOCTTY the port could become our controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false; // EBUSY: held with TIOCEXCL by another program
    // Only terminals are serial ports; a stray file matched by a pattern is not.
    bool usable = ::isatty(fd) == 1;
    // A lock held by another program (our other instance, even as root).
    if (usable) usable = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd); // releases our lock with it
    return usable;
#else
    QSerialPort port(QString::fromStdString(path));
    const bool usable = port.open(QIODevice::ReadWrite);
    if (usable) port.close();
    return usable;
#endif
}

std::vector<std::string> SplitPortPatterns(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string item = text.substr(start, comma - start);
        const auto first = item.find_first_not_of(" \t");
        const auto last = item.find_last_not_of(" \t");
        if (first != std::string::npos) items.push_back(item.substr(first, last - first + 1));
        start = comma + 1;
    }
    return items;
}

std::vector<std::string> PortPatternsFromEnvironment() {
    const char* value = std::getenv("KORVEL_PORTS");
    return value == nullptr ? std::vector<std::string>{} : SplitPortPatterns(value);
}

} // namespace korvel::app
