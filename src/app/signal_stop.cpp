#include "app/signal_stop.h"

#include <fcntl.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <csignal>

namespace korvel::app {

namespace {

// The handler's only state: where to write, and whether a signal came
// already. A signal handler cannot reach an object, so these are file-wide.
// Lock-free atomics: safe in a handler, and read by other threads.
std::atomic<int> gWriteFd{-1};
std::atomic<int> gSignalled{0};
std::atomic<long long> gSignalledMs{0}; // CLOCK_MONOTONIC, when it came
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<long long>::is_always_lock_free);

// clock_gettime may be called in a signal handler.
long long MonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

extern "C" void OnSignal(int signo) {
    if (gSignalled.load() != 0) ::_exit(kExitSignalBase + signo); // the second one: at once
    gSignalledMs.store(MonotonicMs());
    gSignalled.store(signo);
    const unsigned char byte = static_cast<unsigned char>(signo);
    const int fd = gWriteFd;
    if (fd >= 0) {
        const ssize_t written = ::write(fd, &byte, 1);
        (void)written; // nothing to do about a full pipe: one byte is enough
    }
}

void Handle(int signo, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signo, &action, nullptr);
}

} // namespace

bool StopSignalCame(std::chrono::milliseconds grace) {
    return gSignalled.load() != 0 && MonotonicMs() - gSignalledMs.load() >= grace.count();
}

const char* SignalName(int exitStatus) {
    switch (exitStatus - kExitSignalBase) {
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "SIGTERM";
    }
}

SignalStop::SignalStop(std::function<void()> stop, std::initializer_list<int> stopSignals)
    : stop_(std::move(stop)), signals_(stopSignals) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { onReadable(); });
    gSignalled = 0;
    gWriteFd = pipe_[1];
    for (const int signo : signals_)
        Handle(signo, OnSignal);
}

SignalStop::~SignalStop() {
    for (const int signo : signals_)
        Handle(signo, SIG_DFL);
    gWriteFd = -1;
    notifier_.reset();
    for (int fd : pipe_)
        if (fd >= 0) ::close(fd);
}

int SignalStop::exitStatus() const {
    if (status_ != 0) return status_;
    const int signo = gSignalled.load();
    return signo != 0 ? kExitSignalBase + signo : 0;
}

void SignalStop::onReadable() {
    unsigned char byte = 0;
    while (::read(pipe_[0], &byte, 1) == 1) {
        if (status_ != 0) continue;
        status_ = kExitSignalBase + byte;
        if (stop_) stop_();
    }
}

} // namespace korvel::app
