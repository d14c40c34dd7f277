#pragma once
// Stopping on a signal, for the command line (SIGINT, SIGTERM) and the window
// (SIGHUP too, as a logout sends it): the handler only writes the signal
// number into a pipe (the one thing it may safely do); the event loop reads
// it and the front end stops its batch as Stop does, says what it did and
// exits 128 + the signal's number. A second signal ends the program at once.

#include <QObject>
#include <QSocketNotifier>
#include <chrono>
#include <csignal>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace korvel::app {

inline constexpr int kExitSignalBase = 128;

// Whether a stop signal came since the SignalStop was made, at least
// `grace` ago: safe from any thread, for waits that cannot watch the event
// loop (a database that does not answer). The grace lets a database that
// answers take a stopped run's last writes.
bool StopSignalCame(std::chrono::milliseconds grace = std::chrono::milliseconds(0));
// The grace the command line gives its database waits after a stop signal.
inline constexpr std::chrono::milliseconds kStopGrace{300};

// "SIGINT", "SIGTERM" or "SIGHUP" for an exit status of 128 + its number.
const char* SignalName(int exitStatus);

class SignalStop : public QObject {
public:
    // `stop` runs on the event loop after the first of `stopSignals`.
    explicit SignalStop(std::function<void()> stop,
                        std::initializer_list<int> stopSignals = {SIGINT, SIGTERM});
    ~SignalStop() override; // puts the default handlers back
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;

    // 0 while no signal came; else 128 + the signal's number (also when the
    // event loop has not run since it came).
    int exitStatus() const;
    // Handles a signal that came while the event loop did not run (a wait
    // outside it ended because of it): `stop` runs now.
    void TakeNow() { onReadable(); }

private:
    void onReadable();

    std::function<void()> stop_;
    std::vector<int> signals_;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    int status_ = 0;
};

} // namespace korvel::app
