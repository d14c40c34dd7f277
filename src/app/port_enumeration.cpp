/*
 * Finds the serial ports that can be opened right now. Candidates are gathered first, from the USB
 * device globs, Qt's port list and the operator's own paths and patterns; each distinct name is
 * then probed by really opening it and lands in the returned list or, with a reason, in the
 * skipped list. On Linux the probe is an open, a terminal test and an advisory lock, with errno
 * mapped to a PortProblem; elsewhere QSerialPort does the opening. The result is a snapshot: the
 * probe lets go of the port before it returns, so a later open can still fail.
 */
#include "app/port_enumeration.h"

#include <QSerialPortInfo>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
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
// Paths matching a glob pattern.
std::vector<std::string> Glob(const std::string& pattern) {
    std::vector<std::string> matches;
    // Zeroed so that globfree has a valid structure to release even when glob fails.
    glob_t found{};
    // No match and a failed search both return non-zero and give an empty list.
    if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i)
            matches.emplace_back(found.gl_pathv[i]);
    }
    ::globfree(&found);
    return matches;
}

bool IsPattern(const std::string& text) {
    return text.find_first_of("*?[") != std::string::npos;
}

PortStatus StatusOf(PortProblem problem, std::string reason = {}) {
    // An empty reason falls back to the standard text of the problem.
    return {problem, reason.empty() ? PortProblemText(problem) : std::move(reason)};
}

// Takes the errno of the open as well as that of the flock in CheckPort.
PortStatus StatusForError(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return StatusOf(PortProblem::NoSuchFile);
    case EACCES:
    case EPERM:
        return StatusOf(PortProblem::PermissionDenied);
    case EBUSY: // held with TIOCEXCL by another program
    // What flock with LOCK_NB reports while another open handle holds the lock.
    case EWOULDBLOCK:
        return StatusOf(PortProblem::InUse);
    // Opening a directory for writing fails with this, so isatty is never asked about it.
    case EISDIR:
        return StatusOf(PortProblem::NotATerminal);
    default:
        return StatusOf(PortProblem::CannotOpen, PortProblemText(PortProblem::CannotOpen) + ": " +
                                                     std::generic_category().message(error));
    }
}
#endif

// A name to check, or a pattern that matched nothing (kept in its place so
// that the operator hears of the patterns in the order given).
struct Candidate {
    std::string name;
    bool matchesNothing = false;
};

// May name a port more than once, since the globs, Qt's list and the operator's patterns overlap;
// usablePorts drops the repeats. The order here becomes the order of both of its lists.
std::vector<Candidate> CandidatesFor(const std::vector<std::string>& extraPatterns) {
    std::vector<Candidate> found;
    auto add = [&found](const std::vector<std::string>& names) {
        for (const std::string& name : names)
            found.push_back({name});
    };
#ifdef Q_OS_LINUX
    for (const char* pattern : {"/dev/ttyUSB*", "/dev/ttyACM*"})
        add(Glob(pattern));
#endif
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        // A port without a USB vendor identifier is left out here, so an on-board port is looked
        // at only if the operator names it.
        if (info.hasVendorIdentifier()) found.push_back({info.systemLocation().toStdString()});
    }
    for (const std::string& pattern : extraPatterns) {
        if (pattern.empty()) continue;
#ifdef Q_OS_LINUX
        // A plain path is a candidate even when missing, so that the check
        // can say why it is not used.
        if (!IsPattern(pattern)) {
            found.push_back({pattern});
            continue;
        }
        const auto matched = Glob(pattern);
        // The pattern itself stands in as the candidate, marked so that usablePorts reports it
        // instead of trying to open it.
        if (matched.empty()) found.push_back({pattern, true});
        add(matched);
#else
        found.push_back({pattern});
#endif
    }
    return found;
}

} // namespace

LinuxPortSource::LinuxPortSource(std::vector<std::string> extraPatterns)
    : extraPatterns_(std::move(extraPatterns)) {}

std::vector<std::string> LinuxPortSource::usablePorts() {
    skipped_.clear();
    std::vector<std::string> usable;
    std::unordered_set<std::string> seen;
    for (Candidate& candidate : CandidatesFor(extraPatterns_)) {
        // The first occurrence wins. With /dev/ttyUSB0 plugged in and also named by the operator,
        // the glob's entry is probed and the named one dropped, so the port is neither opened
        // twice nor listed twice.
        if (!seen.insert(candidate.name).second) continue;
        PortStatus status = candidate.matchesNothing
                                ? PortStatus{PortProblem::PatternMatchesNothing,
                                             PortProblemText(PortProblem::PatternMatchesNothing)}
                                : CheckPort(candidate.name);
        if (status.usable())
            usable.push_back(std::move(candidate.name));
        else
            skipped_.push_back(
                {std::move(candidate.name), status.problem, std::move(status.reason)});
    }
    return usable;
}

PortStatus CheckPort(const std::string& path) {
#ifdef Q_OS_LINUX
    // Without O_NONBLOCK a modem port would wait for its carrier here, and
    // without O_NOCTTY the port could become our controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return StatusForError(errno);
    // Starts out usable and stays so unless one of the two tests below fails.
    PortStatus status;
    // Only terminals are serial ports; a stray file matched by a pattern is not.
    if (::isatty(fd) != 1) status = StatusOf(PortProblem::NotATerminal);
    // A lock held by another program (our other instance, even as root).
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        status = StatusForError(errno);
    ::close(fd); // releases our lock with it
    return status;
#else
    QSerialPort port(QString::fromStdString(path));
    if (port.open(QIODevice::ReadWrite)) {
        port.close();
        return {};
    }
    // Only a missing device gets its own problem here; other refusals, a busy port or a denied
    // permission included, become CannotOpen with Qt's text as the reason.
    if (port.error() == QSerialPort::DeviceNotFoundError)
        return {PortProblem::NoSuchFile, PortProblemText(PortProblem::NoSuchFile)};
    return {PortProblem::CannotOpen,
            PortProblemText(PortProblem::CannotOpen) + ": " + port.errorString().toStdString()};
#endif
}

std::string PortProblemText(PortProblem problem) {
    switch (problem) {
    case PortProblem::None:
        return "usable";
    case PortProblem::NoSuchFile:
        return "no such file";
    case PortProblem::NotATerminal:
        return "not a serial port (not a terminal)";
    case PortProblem::InUse:
        return "in use by another program";
    case PortProblem::PermissionDenied:
        return "permission denied (add your user to the dialout group)";
    case PortProblem::PatternMatchesNothing:
        return "pattern matches nothing";
    case PortProblem::CannotOpen:
        return "cannot be opened";
    }
    // Reached only by a value outside the enum; without a default label the compiler can warn of
    // an enumerator that has no text.
    return {};
}

std::vector<std::string> SplitPortPatterns(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        // With no comma left, find gives npos and min cuts it to the text's size, so the last item
        // runs to the end. For "a, b" (size 4) the first pass takes "a" and sets start to 2; the
        // second has comma 4, trims " b" to "b" and sets start to 5, which ends the loop.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string item = text.substr(start, comma - start);
        const auto first = item.find_first_not_of(" \t");
        const auto last = item.find_last_not_of(" \t");
        // An item of nothing but blanks has no first character to keep and is dropped, as in
        // "a,,b".
        if (first != std::string::npos) items.push_back(item.substr(first, last - first + 1));
        start = comma + 1;
    }
    return items;
}

std::vector<std::string> PortPatternsFromEnvironment() {
    const char* value = std::getenv("KORVEL_PORTS");
    // An unset variable must be caught here, because a std::string cannot be built from a null
    // pointer.
    return value == nullptr ? std::vector<std::string>{} : SplitPortPatterns(value);
}

} // namespace korvel::app
