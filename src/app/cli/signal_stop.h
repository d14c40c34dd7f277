#pragma once
// SIGINT and SIGTERM on the command line: the handler only writes the signal
// number into a pipe (the one thing it may safely do); the event loop reads
// it and the command stops its batch as the window's Stop does, prints its
// summary and exits 130 or 143. A second signal ends the program at once.

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace korvel::app::cli {

inline constexpr int kExitSignalBase = 128;

class SignalStop : public QObject {
public:
    // `stop` runs on the event loop after the first signal.
    explicit SignalStop(std::function<void()> stop);
    ~SignalStop() override; // puts the default handlers back
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;

    // 0 while no signal came; else 128 + the signal's number (also when the
    // event loop has not run since it came).
    int exitStatus() const;

private:
    void onReadable();

    std::function<void()> stop_;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    int status_ = 0;
};

} // namespace korvel::app::cli
