/*
 * Asks the operating system for the host name, process id and login name, and probes a pid for
 * life, with one implementation for Windows and one for POSIX. A name that cannot be had falls
 * back to another source or a fixed value instead of an error.
 */
#include "store/process_alive.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fstream>
#include <pwd.h>
#include <unistd.h>
#endif
#include <cstdlib>

namespace korvel::store {

#ifdef _WIN32

std::string ThisHostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string("localhost");
}

std::int64_t ThisProcessId() {
    return static_cast<std::int64_t>(GetCurrentProcessId());
}

bool ProcessAlive(std::int64_t pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // Access denied still proves that the process exists, so it counts as alive.
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

#else

std::string ThisHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

std::int64_t ThisProcessId() {
    return static_cast<std::int64_t>(getpid());
}

bool ProcessAlive(std::int64_t pid) {
    // kill takes 0 and negative pids as process groups, so they must not reach it.
    if (pid <= 0) return false;
    // Signal 0 only checks; EPERM means the process exists under another user.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
#ifdef __linux__
    // A process killed but not yet reaped by its parent is over for us.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (std::getline(stat, text)) {
        // The state letter follows the bracket that closes the command name, and the name may
        // itself hold brackets, so only the last one counts.
        const std::size_t close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z')
            return false;
    }
#endif
    return true;
}

#endif

std::string ThisLoginName() {
#ifndef _WIN32
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_name != nullptr)
        return found->pw_name;
#endif
    for (const char* name : {"USER", "LOGNAME", "USERNAME"})
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
    return {};
}

} // namespace korvel::store
