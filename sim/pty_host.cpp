#include "pty_host.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "request_log.h"

namespace korvel::sim {

namespace {

using Clock = LinePacer::Clock;

// A paced unit wakes for this many bytes at a time rather than for each one.
constexpr std::size_t kPaceChunk = 64;
constexpr std::size_t kReadSize = 4096;
constexpr int kMaxReadsPerRound = 16; // keeps one busy unit from starving the others
// How long a disconnecting unit waits for the program to read its last replies,
// and how often it looks.
constexpr auto kDisconnectGrace = std::chrono::seconds(2);
constexpr auto kDisconnectSettle = std::chrono::milliseconds(50);
constexpr auto kDisconnectPoll = std::chrono::milliseconds(5);

constexpr std::size_t kReportsPerRound = 512;

// The units keep time as a plain duration on the host's clock.
std::chrono::nanoseconds UnitTime(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
}

Clock::time_point HostTime(std::chrono::nanoseconds t) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(t));
}

std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

std::unique_ptr<PtyHost> PtyHost::Open(const SimOptions& options, OpenError& error) {
    std::error_code ec;
    std::filesystem::create_directories(options.dir, ec);
    if (ec) {
        error.text = "cannot create " + options.dir.string() + ": " + ec.message();
        return nullptr;
    }
    FolderLock::Result locked = FolderLock::Acquire(options.dir);
    if (!locked.lock) {
        error.text = locked.error;
        error.folderInUse = locked.outcome == FolderLock::Outcome::HeldByOther;
        return nullptr;
    }
    std::unique_ptr<PtyHost> host(new PtyHost());
    host->lock_ = std::move(locked.lock);
    if (options.log) {
        host->log_ = std::fopen(options.log->c_str(), "a");
        if (!host->log_) {
            error.text = ErrnoText(("cannot open log file " + options.log->string()).c_str());
            return nullptr;
        }
    }
    host->inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (host->inotify_ < 0) {
        error.text = ErrnoText("inotify_init1");
        return nullptr;
    }
    const auto byteTime = options.pace ? kLineByteTime : std::chrono::nanoseconds(0);
    const auto configs = BuildUnitConfigs(options);
    host->ports_.reserve(configs.size());
    for (std::size_t i = 0; i < configs.size(); ++i) {
        host->ports_.emplace_back(configs[i], byteTime);
        if (host->log_) {
            std::FILE* log = host->log_;
            const int number = configs[i].unitNumber;
            host->ports_.back().unit.SetRecorder([log, number](const RequestRecord& record) {
                RequestRecord stamped = record;
                stamped.receivedUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count();
                const std::string line = FormatRecord(number, stamped) + "\n";
                std::fwrite(line.data(), 1, line.size(), log);
                std::fflush(log); // readable while the simulator runs
            });
        }
        if (!host->OpenPort(host->ports_.back(), static_cast<int>(i + 1), options.dir, error.text))
            return nullptr; // the destructor undoes the ports made so far
    }
    // Links of units beyond this run's count, left by an earlier simulator
    // that did not end cleanly, point at terminals that other programs may
    // have been given since.
    for (int number = options.units + 1; number <= kMaxUnits; ++number) {
        const auto stale = options.dir / ("unit" + std::to_string(number));
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(stale, ec)))
            std::filesystem::remove(stale, ec);
    }
    return host;
}

bool PtyHost::OpenPort(Port& port, int number, const std::filesystem::path& dir,
                       std::string& error) {
    if (::openpty(&port.master, &port.slave, nullptr, nullptr, nullptr) != 0) {
        error = ErrnoText("openpty");
        return false;
    }
    ::fcntl(port.master, F_SETFD, FD_CLOEXEC);
    ::fcntl(port.slave, F_SETFD, FD_CLOEXEC);
    ::fcntl(port.master, F_SETFL, ::fcntl(port.master, F_GETFL) | O_NONBLOCK);

    // Raw, so that no byte of a packet is translated, echoed or taken as a
    // control character before the program sets up the port itself.
    termios tio{};
    if (::tcgetattr(port.slave, &tio) != 0) {
        error = ErrnoText("tcgetattr");
        return false;
    }
    ::cfmakeraw(&tio);
    if (::tcsetattr(port.slave, TCSANOW, &tio) != 0) {
        error = ErrnoText("tcsetattr");
        return false;
    }
    std::array<char, 256> name{};
    if (::ttyname_r(port.slave, name.data(), name.size()) != 0) {
        error = ErrnoText("ttyname_r");
        return false;
    }
    port.ptyName = name.data();
    // Opened after openpty: the simulator's own slave is already counted.
    port.watch = ::inotify_add_watch(inotify_, port.ptyName.c_str(), IN_OPEN | IN_CLOSE);
    if (port.watch < 0) {
        error = ErrnoText(("inotify_add_watch " + port.ptyName).c_str());
        return false;
    }

    port.link = dir / ("unit" + std::to_string(number));
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(port.link, ec);
    if (std::filesystem::is_symlink(status)) {
        // Left by a simulator that is gone: the folder's lock is ours.
        std::filesystem::remove(port.link, ec);
    } else if (std::filesystem::exists(status)) {
        error = port.link.string() + " exists and is not a link; not replacing it";
        return false;
    }
    std::filesystem::create_symlink(port.ptyName, port.link, ec);
    if (ec) {
        error = "cannot create " + port.link.string() + ": " + ec.message();
        return false;
    }
    port.linked = true;
    return true;
}

PtyHost::~PtyHost() {
    for (Port& port : ports_) {
        if (port.linked) {
            std::error_code ec;
            // Leave a link that was replaced by hand since.
            if (std::filesystem::read_symlink(port.link, ec) == port.ptyName && !ec)
                std::filesystem::remove(port.link, ec);
        }
        CloseFd(port.slave);
        CloseFd(port.master);
    }
    if (log_) std::fclose(log_);
    CloseFd(inotify_);
}

int PtyHost::Serve(int stopFd) {
    for (;;) {
        switch (ServeOnce(stopFd, std::chrono::nanoseconds(-1))) {
        case Round::Stop:
            return 0;
        case Round::Error:
            std::fprintf(stderr, "korvel-unit-sim: %s\n", ErrnoText("poll").c_str());
            return 1;
        case Round::Activity:
        case Round::Timeout:
            break;
        }
    }
}

PtyHost::Round PtyHost::ServeOnce(int stopFd, std::chrono::nanoseconds maxWait) {
    auto now = Clock::now();
    std::vector<pollfd> fds;
    std::vector<Port*> polled;
    if (stopFd >= 0) fds.push_back({stopFd, POLLIN, 0});
    fds.push_back({inotify_, POLLIN, 0});
    const std::size_t firstPort = fds.size();

    bool limited = maxWait.count() >= 0;
    auto deadline = limited ? now + maxWait : Clock::time_point::max();
    for (Port& port : ports_) {
        if (port.dead) continue;
        short events = POLLIN;
        if (port.pending() == 0 && port.unit.disconnected()) {
            limited = true;
            deadline = std::min(deadline, now + kDisconnectPoll);
        }
        if (port.pending() < kReportBacklog) {
            if (const auto due = port.unit.NextReportDue()) {
                limited = true;
                deadline = std::min(deadline, HostTime(*due));
            }
        }
        if (port.pending() > 0) {
            const std::size_t want = std::min(port.out.size() - port.outPos, kPaceChunk);
            if (port.pacer.Allowance(now) >= want) {
                events |= POLLOUT;
            } else {
                limited = true;
                deadline = std::min(deadline, port.pacer.DueTime(want));
            }
        }
        fds.push_back({port.master, events, 0});
        polled.push_back(&port);
    }

    timespec wait{};
    if (limited) {
        const auto left = std::max(deadline - now, Clock::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    const int ready = ::ppoll(fds.data(), fds.size(), limited ? &wait : nullptr, nullptr);
    if (ready < 0) return errno == EINTR ? Round::Activity : Round::Error;
    if (stopFd >= 0 && fds[0].revents != 0) return Round::Stop; // also a broken stop descriptor

    now = Clock::now();
    bool active = ready > 0;
    // Before any byte is read: the bytes of a new program come after the
    // close of the one before it.
    if (fds[firstPort - 1].revents != 0) TakeOpenEvents();
    for (std::size_t i = 0; i < polled.size(); ++i) {
        const short revents = fds[firstPort + i].revents;
        const bool gotBytes = (revents & POLLIN) != 0 && ReadFrom(*polled[i], now);
        if (!gotBytes && (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) Rearm(*polled[i]);
    }
    for (Port* port : polled) {
        if (port->dead) continue;
        active = TakeReports(*port, now) || active;
        active = Flush(*port, now) || active;
    }
    return active ? Round::Activity : Round::Timeout;
}

bool PtyHost::ReadFrom(Port& port, Clock::time_point now) {
    std::array<std::uint8_t, kReadSize> buffer;
    bool gotBytes = false;
    for (int reads = 0; reads < kMaxReadsPerRound && !port.unit.disconnected(); ++reads) {
        const ssize_t n = ::read(port.master, buffer.data(), buffer.size());
        // 0, EAGAIN, or EIO (no slave open, which the held slave prevents):
        // nothing more to read now either way.
        if (n <= 0) break;
        gotBytes = true;
        port.rearmed = false;
        // On a paced line these bytes arrive one after another from now on
        // (or from the end of those before them); what they complete is
        // answered only once they are all in.
        port.rxDone = std::max(port.rxDone, now) + port.byteTime * n;
        const auto arrived = port.pacer.paced() ? port.rxDone : now;
        for (auto& reply : port.unit.Receive(std::span(buffer).first(static_cast<std::size_t>(n)),
                                             UnitTime(arrived))) {
            const auto due = port.pacer.paced() ? port.rxDone + reply.chipTime : now;
            Enqueue(port, std::move(reply), due);
        }
    }
    Promote(port, now);
    return gotBytes;
}

bool PtyHost::TakeReports(Port& port, Clock::time_point now) {
    if (port.pending() >= kReportBacklog) return false;
    auto reports = port.unit.DueReports(UnitTime(now), kReportsPerRound);
    for (auto& report : reports)
        Enqueue(port, std::move(report), now);
    return !reports.empty();
}

void PtyHost::Enqueue(Port& port, Unit::Reply reply, Clock::time_point due) {
    if (port.pending() + reply.wire.size() > kMaxPendingOutput) {
        if (!port.warnedOverflow)
            std::fprintf(stderr, "korvel-unit-sim: %s: nobody reads the replies; dropping them\n",
                         port.link.filename().c_str());
        port.warnedOverflow = true;
        return;
    }
    port.queuedBytes += reply.wire.size();
    port.queue.push_back({std::move(reply.wire), due});
}

void PtyHost::Promote(Port& port, Clock::time_point now) {
    if (port.outPos < port.out.size() || port.queue.empty()) return;
    Queued& next = port.queue.front();
    port.queuedBytes -= next.wire.size();
    port.out = std::move(next.wire);
    port.outPos = 0;
    port.pacer.Start(std::max(now, next.due));
    port.queue.pop_front();
}

bool PtyHost::DisconnectWhenRead(Port& port, Clock::time_point now) {
    // Hanging the terminal up discards what the program has not read yet;
    // a pulled cable leaves the bytes already received with the program.
    // The terminal hands bytes on to its reading side a moment after they
    // are written, so an empty input queue counts only after a settle time.
    if (port.lastReplyOut == Clock::time_point{}) port.lastReplyOut = now;
    if (now < port.lastReplyOut + kDisconnectSettle) return false;
    int unread = 0;
    if (::ioctl(port.slave, FIONREAD, &unread) != 0) unread = 0;
    if (unread > 0 && now < port.lastReplyOut + kDisconnectGrace) return false;
    Disconnect(port);
    return true;
}

void PtyHost::Disconnect(Port& port) {
    std::fprintf(stderr, "korvel-unit-sim: %s: disconnected (--fault disconnect)\n",
                 port.link.filename().c_str());
    std::error_code ec;
    if (port.linked && std::filesystem::read_symlink(port.link, ec) == port.ptyName && !ec)
        std::filesystem::remove(port.link, ec);
    port.linked = false;
    CloseFd(port.slave);
    CloseFd(port.master);
    port.dead = true;
}

bool PtyHost::Flush(Port& port, Clock::time_point now) {
    Promote(port, now);
    if (port.pending() == 0 && port.unit.disconnected()) return DisconnectWhenRead(port, now);
    const std::size_t count = std::min(port.out.size() - port.outPos, port.pacer.Allowance(now));
    if (count == 0) return false;
    const ssize_t n = ::write(port.master, port.out.data() + port.outPos, count);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
        // The terminal refuses output for good: drop it rather than retry forever.
        port.out.clear();
        port.outPos = 0;
        port.queue.clear();
        port.queuedBytes = 0;
        return true;
    }
    port.outPos += static_cast<std::size_t>(n);
    port.pacer.Consumed(static_cast<std::size_t>(n));
    if (port.pending() == 0) {
        port.out.clear();
        port.outPos = 0;
        port.warnedOverflow = false;
        if (port.unit.disconnected()) return DisconnectWhenRead(port, now) || n > 0;
    }
    Promote(port, now);
    return n > 0;
}

// A hang-up on the master although the simulator holds a slave open means its
// own descriptor was hung up (a process that took the terminal as its
// controlling terminal exited). Opening the slave afresh ends the hang-up;
// polling on as it is would spin.
// A second hang-up before any byte arrived means reopening does not help, and
// the unit is taken out of the loop.
void PtyHost::Rearm(Port& port) {
    // The new descriptor first: the count of opens never looks as if the
    // program had gone.
    const int fresh =
        port.rearmed ? -1 : ::open(port.ptyName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    CloseFd(port.slave);
    port.slave = fresh;
    if (port.slave < 0) {
        std::fprintf(stderr, "korvel-unit-sim: %s: the terminal hung up; the unit stops serving\n",
                     port.link.filename().c_str());
        port.dead = true;
        return;
    }
    port.rearmed = true;
}

void PtyHost::TakeOpenEvents() {
    alignas(inotify_event) std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t n = ::read(inotify_, buffer.data(), buffer.size());
        if (n <= 0) return; // EAGAIN: all read
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const auto port = std::find_if(ports_.begin(), ports_.end(),
                                           [&](const Port& p) { return p.watch == event->wd; });
            if (port == ports_.end() || port->dead) continue;
            if ((event->mask & IN_OPEN) != 0) ++port->openCount;
            if ((event->mask & IN_CLOSE) != 0 && --port->openCount <= 1) {
                port->openCount = 1;
                ClientGone(*port);
            }
        }
    }
}

void PtyHost::ClientGone(Port& port) {
    ::ioctl(port.slave, TIOCNXCL);
    ::tcflush(port.slave, TCIFLUSH);
    port.out.clear();
    port.outPos = 0;
    port.queue.clear();
    port.queuedBytes = 0;
    port.unit.DropPartialRequest();
}

} // namespace korvel::sim
