#pragma once
// A pseudo-terminal standing in for a unit's serial port in the shell's tests:
// the test plays the unit on the master side; the slave is the port.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QtTest/QTest>
#include <cstdint>
#include <string>
#include <vector>

namespace korvel::testing {

class PseudoTerminal {
public:
    PseudoTerminal() {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) {
            slaveName_ = name;
            ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PseudoTerminal() {
        closeMaster();
        if (slave_ >= 0) ::close(slave_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ok() const { return master_ >= 0 && !slaveName_.empty(); }
    const std::string& slaveName() const { return slaveName_; }
    int master() const { return master_; }

    // The unit goes away: every open slave handle is hung up.
    void closeMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    bool send(const std::string& bytes) {
        return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // What the port wrote, waiting on the event loop (the port's writes are
    // queued) until `count` bytes arrived or the timeout passed.
    std::vector<std::uint8_t> receive(std::size_t count, int timeoutMs = 5000) {
        std::vector<std::uint8_t> got;
        (void)QTest::qWaitFor(
            [&] {
                std::uint8_t buffer[512];
                for (;;) {
                    const ssize_t n = ::read(master_, buffer, sizeof buffer);
                    if (n <= 0) break;
                    got.insert(got.end(), buffer, buffer + n);
                }
                return got.size() >= count;
            },
            timeoutMs);
        return got;
    }

private:
    int master_ = -1;
    int slave_ = -1; // held so the master never reads "no slave" while the port is closed
    std::string slaveName_;
};

} // namespace korvel::testing
