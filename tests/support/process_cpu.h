#pragma once
// CPU time this process has used so far: how tests tell a busy loop from an
// idle wait without timing anything.

#include <sys/resource.h>

namespace korvel::testing {

inline double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace korvel::testing
