#pragma once
// The simulator's I/O shell: one pseudo-terminal per unit, a link to each in
// the folder it is given, and the poll loop that carries bytes between the
// terminals and the units.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "folder_lock.h"
#include "line_pacer.h"
#include "unit.h"
#include "unit_options.h"

namespace korvel::sim {

// Replies waiting for a program that sends but never reads are dropped past
// this many bytes rather than kept without bound.
inline constexpr std::size_t kMaxPendingOutput = 1 << 20;
// Off-line reports are taken from a unit only while less than this waits for
// the line, so a long unpaced run goes out as the program reads it.
inline constexpr std::size_t kReportBacklog = 64 * 1024;

class PtyHost {
public:
    enum class Round { Stop, Activity, Timeout, Error };

    struct OpenError {
        std::string text;
        bool folderInUse = false; // another running simulator owns the folder
    };

    // Creates the folder if needed and takes its lock, then the terminals
    // (raw mode) and the links unit1..unitN. Links named unitK left by a
    // simulator that is gone are replaced (or removed, K above N); anything
    // else by those names is left alone and refused. On failure returns null
    // with `error` set; whatever was made is undone.
    static std::unique_ptr<PtyHost> Open(const SimOptions& options, OpenError& error);

    // Removes the links (those still pointing at this host's terminals),
    // closes the terminals and gives the folder up.
    ~PtyHost();
    PtyHost(const PtyHost&) = delete;
    PtyHost& operator=(const PtyHost&) = delete;

    std::size_t unitCount() const { return ports_.size(); }
    const std::filesystem::path& linkPath(std::size_t index) const { return ports_[index].link; }
    const std::string& terminalName(std::size_t index) const { return ports_[index].ptyName; }

    // Serves until `stopFd` becomes readable: 0 then, 1 when polling failed.
    int Serve(int stopFd);

    // One round of the loop: waits at most `maxWait` (negative: no limit) for
    // bytes from the program, room to send, the pace or `stopFd` (-1: none).
    Round ServeOnce(int stopFd, std::chrono::nanoseconds maxWait);

private:
    struct Queued {
        std::vector<std::uint8_t> wire;
        LinePacer::Clock::time_point due; // not on the line before this
    };

    struct Port {
        explicit Port(UnitConfig config, std::chrono::nanoseconds byteTime)
            : unit(std::move(config)), pacer(byteTime), byteTime(byteTime) {}
        Unit unit;
        LinePacer pacer;
        std::chrono::nanoseconds byteTime;
        // When the last byte received so far has fully arrived on a paced line.
        LinePacer::Clock::time_point rxDone{};
        int master = -1;
        // A slave descriptor held by the simulator itself: without it the
        // master reports a hang-up, over and over, whenever the program has
        // the port closed, and reads fail with EIO.
        int slave = -1;
        std::string ptyName;
        std::filesystem::path link;
        bool linked = false;
        bool dead = false; // the terminal broke beyond repair; no longer polled
        // Watch of the terminal's opens and closes, and how many descriptors
        // are open on it, the simulator's own held slave included.
        int watch = -1;
        int openCount = 1;
        bool rearmed = false;          // the held slave was reopened and nothing was read since
        std::vector<std::uint8_t> out; // the reply on the line now
        std::size_t outPos = 0;
        std::deque<Queued> queue; // replies after it
        std::size_t queuedBytes = 0;
        bool warnedOverflow = false;
        LinePacer::Clock::time_point lastReplyOut{}; // of a disconnecting unit
        std::size_t pending() const { return out.size() - outPos + queuedBytes; }
    };

    PtyHost() = default;
    bool OpenPort(Port& port, int number, const std::filesystem::path& dir, std::string& error);
    // Returns true when bytes arrived.
    bool ReadFrom(Port& port, LinePacer::Clock::time_point now);
    // Queues the off-line reports the unit has due by `now`; true when any came.
    bool TakeReports(Port& port, LinePacer::Clock::time_point now);
    void Enqueue(Port& port, Unit::Reply reply, LinePacer::Clock::time_point due);
    bool Flush(Port& port, LinePacer::Clock::time_point now);
    void Rearm(Port& port);
    // Reads the opens and closes of the terminals; a terminal that only the
    // simulator holds any more is handed to ClientGone.
    void TakeOpenEvents();
    // The program closed the port or died: the exclusive mode it set goes,
    // so that the next program can open the port at once, and what was on
    // its way to the old one is dropped, as on a closed port.
    void ClientGone(Port& port);
    // Puts the next queued reply on the line when the current one is out.
    void Promote(Port& port, LinePacer::Clock::time_point now);
    // The disconnect fault: closes the terminal and removes the link, as when
    // a unit's cable is pulled.
    void Disconnect(Port& port);
    // Disconnects once the program has read what was sent (or a grace time
    // passed); true when it did.
    bool DisconnectWhenRead(Port& port, LinePacer::Clock::time_point now);

    std::unique_ptr<FolderLock> lock_; // held until the links are gone
    std::FILE* log_ = nullptr;         // --log, shared by the units
    int inotify_ = -1;                 // opens and closes of the terminals
    std::vector<Port> ports_;
};

} // namespace korvel::sim
