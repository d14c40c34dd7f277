// What the engine relies on from a serial port, written once and run against
// every implementation: the recording fake, the Qt adapter on a
// pseudo-terminal, and the in-process ports with simulated units.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QSerialPort>
#include <QTimer>
#include <QtTest/QTest>
#include <array>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/pseudo_terminal.h"
#include "app/qt_serial_ports.h"
#include "support/fakes.h"
#include "support/simulated_ports.h"

namespace {

using korvel::app::QtSerialPorts;
using korvel::link::SerialPorts;
namespace kt = korvel::testing;

// Only a view of the string, which has to stay alive as long as the bytes are in use.
std::span<const std::uint8_t> AsBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Test data in which a gap or a swap shows. The values run 1, 8, 15 and so on and wrap at 256:
// index 36 gives 253, index 37 gives 4. As 7 is odd, 256 different values pass before the pattern
// repeats.
std::string Pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(i * 7 + 1);
    return s;
}

// The events a port reported, whatever their way out of it.
struct EventLog {
    // A channel gets its entry with its first delivery, so the size of the map is the number of
    // channels that reported bytes.
    std::map<int, std::string> bytes; // per channel, in arrival order
    std::vector<int> errors;          // the channel of each receive error
    std::vector<int> hangups;         // the channel of each hang-up

    void received(int c, std::span<const std::uint8_t> b) { bytes[c].append(b.begin(), b.end()); }
    std::string bytesOn(int c) const {
        // Looked up with find, because operator[] would add an entry for a silent channel and so
        // upset empty() and the count of channels.
        const auto it = bytes.find(c);
        return it == bytes.end() ? std::string{} : it->second;
    }
    bool empty() const { return bytes.empty() && errors.empty() && hangups.empty(); }
    // The callbacks hold a pointer to this log, so it must stay where it is and outlive the ports
    // that call them.
    kt::PortEvents sink() {
        return {[this](int c, std::span<const std::uint8_t> b) { received(c, b); },
                [this](int c) { errors.push_back(c); }, [this](int c) { hangups.push_back(c); }};
    }
};

// Each implementation comes with a far end of two units (0 and 1) the test
// plays, and a way to let the port's events arrive.
//   name(u), absentName()      names that open and one that does not
//   send(u, bytes)             the unit sends
//   farEndGot(u, count)        what the port wrote to the unit so far
//   vanish(u)                  the unit goes away
//   injectReceiveError(u)      a line error on the port holding the unit
//   held(u)                    whether a port holds the unit's name
//   waitFor(condition)         lets events arrive until the condition holds
//   settle()                   lets every event already due arrive

class FakeTrait {
public:
    static constexpr const char* kName = "FakePorts";
    FakeTrait() {
        // "unplugged" is known to the fake but marked as not openable, so opening it fails.
        ports_.openable = {{"A", true}, {"B", true}, {"unplugged", false}};
        ports_.events = log.sink();
    }
    bool ready() const { return true; }
    SerialPorts& ports() { return ports_; }
    std::string name(int u) const { return u == 0 ? "A" : "B"; }
    std::string absentName() const { return "unplugged"; }
    bool send(int u, const std::string& s) {
        // With no port on the unit the bytes are lost and the send still succeeds, like a unit
        // talking into an open line.
        if (const auto c = holder(u)) ports_.queueBytes(*c, AsBytes(s));
        return true;
    }
    // The fake records writes at once, so there is nothing to wait for and the count is ignored.
    // The writes are found through the channel now holding the unit: after a close the answer is
    // empty.
    std::string farEndGot(int u, std::size_t) const {
        std::string got;
        if (const auto c = holder(u))
            for (const auto& [channel, bytes] : ports_.writes)
                if (channel == *c) got.append(bytes.begin(), bytes.end());
        return got;
    }
    void vanish(int u) {
        // Only queued here; the event reaches the log at the next deliver().
        if (const auto c = holder(u)) ports_.queueHangup(*c);
    }
    void injectReceiveError(int u) {
        if (const auto c = holder(u)) ports_.queueReceiveError(*c);
    }
    bool held(int u) const { return holder(u).has_value(); }
    // One delivery and one look at the condition: no time passes in the fake, so waiting longer
    // would bring nothing new.
    bool waitFor(const std::function<bool()>& condition) {
        ports_.deliver();
        return condition();
    }
    void settle() { ports_.deliver(); }

    EventLog log;

private:
    // Finds the channel by the name it has open, since a test may put a unit on whichever channel
    // it likes. Empty when no port holds the unit.
    std::optional<int> holder(int u) const {
        for (std::size_t c = 0; c < ports_.openName.size(); ++c)
            if (ports_.openName[c] == name(u)) return static_cast<int>(c);
        return std::nullopt;
    }
    kt::FakePorts ports_;
};

class SimulatedTrait {
public:
    static constexpr const char* kName = "SimulatedPorts";
    SimulatedTrait() {
        // Both units are plugged in from the start and differ in their serial numbers;
        // absentName() is never plugged in.
        ports_.plug(name(0), {.identityText = "Korvel200QMT Gang Programmer V1.06, SN 00001"});
        ports_.plug(name(1), {.identityText = "Korvel200QMT Gang Programmer V1.06, SN 00002"});
        ports_.events = log.sink();
    }
    bool ready() const { return true; }
    SerialPorts& ports() { return ports_; }
    std::string name(int u) const { return u == 0 ? "sim-1" : "sim-2"; }
    std::string absentName() const { return "sim-9"; }
    bool send(int u, const std::string& s) {
        ports_.unitSends(name(u), AsBytes(s));
        return true;
    }
    // Asks the unit and not the channel what arrived. The bytes come without waiting, so the count
    // is ignored here too.
    std::string farEndGot(int u, std::size_t) const {
        const auto got = ports_.receivedBy(name(u));
        return {got.begin(), got.end()};
    }
    void vanish(int u) { ports_.unplug(name(u)); }
    void injectReceiveError(int u) { ports_.injectReceiveError(name(u)); }
    bool held(int u) const { return ports_.held(name(u)); }
    bool waitFor(const std::function<bool()>& condition) {
        ports_.deliver();
        return condition();
    }
    void settle() { ports_.deliver(); }

    EventLog log;

private:
    kt::SimulatedPorts ports_;
};

class QtTrait {
public:
    static constexpr const char* kName = "QtSerialPorts";
    QtTrait() {
        // The adapter reports through signals, so they are led into the same log that the other
        // two fill through callbacks. That lets one set of checks serve all three.
        QObject::connect(
            &ports_, &QtSerialPorts::dataReceived, &ports_, [this](int c, const QByteArray& b) {
                log.received(c, std::span(reinterpret_cast<const std::uint8_t*>(b.constData()),
                                          static_cast<std::size_t>(b.size())));
            });
        QObject::connect(&ports_, &QtSerialPorts::receiveError, &ports_,
                         [this](int c) { log.errors.push_back(c); });
        QObject::connect(&ports_, &QtSerialPorts::hangup, &ports_,
                         [this](int c) { log.hangups.push_back(c); });
    }
    bool ready() const { return ptys_[0].ok() && ptys_[1].ok(); }
    SerialPorts& ports() { return ports_; }
    std::string name(int u) const { return pty(u).slaveName(); }
    std::string absentName() const { return "/nonexistent/korvel-port"; }
    bool send(int u, const std::string& s) { return pty(u).send(s); }
    // Reading takes the bytes out of the terminal, so they are kept in got_ and only the missing
    // part is fetched. After 6 bytes, a call for 3006 waits for 3000 more; a call for fewer
    // returns what is already there.
    std::string farEndGot(int u, std::size_t count) {
        std::string& got = got_[static_cast<std::size_t>(u)];
        if (got.size() < count) {
            const auto more = pty(u).receive(count - got.size());
            got.append(more.begin(), more.end());
        }
        return got;
    }
    void vanish(int u) { pty(u).closeMaster(); }
    // A pseudo-terminal has no line to err on: raise the error the driver
    // would report, on the port holding the unit.
    void injectReceiveError(int u) {
        for (QSerialPort* port : ports_.findChildren<QSerialPort*>())
            if (port->isOpen() && "/dev/" + port->portName() == QString::fromStdString(name(u)))
                emit port->errorOccurred(QSerialPort::ReadError);
    }
    // Another program trying the device: refused while a port holds it.
    bool held(int u) const {
        const int fd = ::open(name(u).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // An ordinary user is already refused at the open, with EBUSY from exclusive mode. Other
        // errors do not count as held.
        if (fd < 0) return errno == EBUSY;
        // Root gets past exclusive mode, so the lock decides. If the probe obtains the lock
        // itself, closing the handle gives it back.
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return locked;
    }
    bool waitFor(const std::function<bool()>& condition) {
        // Turns the event loop until the condition holds, for five seconds at most.
        return QTest::qWaitFor(condition, 5000);
    }
    // A zero timer runs after every event already queued on the loop.
    void settle() {
        bool ran = false;
        QTimer::singleShot(0, &ports_, [&ran] { ran = true; });
        EXPECT_TRUE(QTest::qWaitFor([&ran] { return ran; }, 5000));
    }

    EventLog log;

private:
    kt::PseudoTerminal& pty(int u) { return ptys_[static_cast<std::size_t>(u)]; }
    const kt::PseudoTerminal& pty(int u) const { return ptys_[static_cast<std::size_t>(u)]; }

    // Declared before ports_, so the ports are destroyed first and do not see their units vanish.
    // The log stands before both, as the signal handlers write to it.
    std::array<kt::PseudoTerminal, 2> ptys_;
    std::array<std::string, 2> got_;
    QtSerialPorts ports_;
};

// The shared fixture: each test below is built once for each trait and gets a new one every time
// it runs.
template <typename Trait> class SerialPortContract : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(t.ready()); }
    Trait t;
};

struct TraitName {
    // Puts the name of the implementation into the test's name, where a bare index would appear
    // otherwise.
    template <typename T> static std::string GetName(int) { return T::kName; }
};

using Implementations = ::testing::Types<FakeTrait, QtTrait, SimulatedTrait>;
TYPED_TEST_SUITE(SerialPortContract, Implementations, TraitName);

TYPED_TEST(SerialPortContract, OpensAPluggedInNameAndReportsAFailedOpenAfterwards) {
    // The base class depends on the type parameter, so the member is found only through this->.
    auto& t = this->t;
    SerialPorts& ports = t.ports();
    ASSERT_TRUE(ports.open(3, t.name(0)));
    EXPECT_TRUE(ports.isOpen(3));
    EXPECT_FALSE(ports.isOpen(2));

    EXPECT_FALSE(ports.open(2, t.absentName()));
    EXPECT_FALSE(ports.isOpen(2));
    EXPECT_TRUE(t.log.hangups.empty()) << "reported afterwards, not from inside open";

    // Opened successfully since its failure, a channel hears nothing of it.
    EXPECT_FALSE(ports.open(1, t.absentName()));
    ASSERT_TRUE(ports.open(1, t.name(1)));

    ASSERT_TRUE(t.waitFor([&] { return !t.log.hangups.empty(); }));
    // A wrong report for channel 1 could arrive after the one for channel 2, so everything due is
    // let in before the list is compared.
    t.settle();
    // Channels 2 and 1 both failed to open, but channel 1 has been opened since, which must cancel
    // its report.
    EXPECT_EQ(t.log.hangups, std::vector<int>{2});
    EXPECT_TRUE(ports.isOpen(1));
    EXPECT_TRUE(ports.isOpen(3));
}

TYPED_TEST(SerialPortContract, OpensExclusively) {
    auto& t = this->t;
    SerialPorts& ports = t.ports();
    ASSERT_TRUE(ports.open(0, t.name(0)));
    EXPECT_TRUE(t.held(0));
    EXPECT_FALSE(ports.open(1, t.name(0))) << "channel 0 holds it";
    EXPECT_FALSE(ports.isOpen(1));
    EXPECT_TRUE(ports.isOpen(0));
    // A refused open that cleaned up carelessly could drop the lock of the port that holds the
    // unit.
    EXPECT_TRUE(t.held(0)) << "the refused open leaves the holder's claim alone";

    ports.close(0);
    // The name is free as soon as close() returns, without a turn of the event loop in between.
    EXPECT_TRUE(ports.open(1, t.name(0)));
}

TYPED_TEST(SerialPortContract, WritesReachTheUnitInOrder) {
    auto& t = this->t;
    SerialPorts& ports = t.ports();
    const std::string head = "\xC0head\xC0";
    const std::string big = Pattern(3000);
    EXPECT_FALSE(ports.write(0, AsBytes(head))) << "closed";
    ASSERT_TRUE(ports.open(0, t.name(0)));
    EXPECT_FALSE(ports.write(0, {})) << "empty";
    EXPECT_TRUE(ports.write(0, AsBytes(head)));
    EXPECT_TRUE(ports.write(0, AsBytes(big)));
    // Read before the close below, because the fake finds its writes through the open channel. The
    // 6 and 3000 bytes must come out as one unbroken run, in the order of the two calls.
    EXPECT_EQ(t.farEndGot(0, head.size() + big.size()), head + big);

    ports.close(0);
    EXPECT_FALSE(ports.write(0, AsBytes(head))) << "closed again";
}

TYPED_TEST(SerialPortContract, ReceivedBytesArriveOnTheirChannelInOrder) {
    auto& t = this->t;
    SerialPorts& ports = t.ports();
    // Channels 2 and 6 carry units 0 and 1. The numbers differ on purpose of the check: mixing up
    // units and channels cannot pass unnoticed.
    ASSERT_TRUE(ports.open(2, t.name(0)));
    ASSERT_TRUE(ports.open(6, t.name(1)));
    const std::string big = Pattern(1000);
    ASSERT_TRUE(t.send(0, "\xC0\xA3\xA5"));
    ASSERT_TRUE(t.send(1, "other"));
    ASSERT_TRUE(t.send(0, "\x35\xC0\xFF"));
    ASSERT_TRUE(t.send(0, big));

    const std::string expected = "\xC0\xA3\xA5\x35\xC0\xFF" + big;
    // Waits for both channels, as their events may come in either order; 5 is the length of
    // "other".
    ASSERT_TRUE(t.waitFor([&] {
        return t.log.bytesOn(2).size() >= expected.size() && t.log.bytesOn(6).size() >= 5;
    }));
    // The wait ends at enough bytes, and settling lets surplus ones in, so the exact comparisons
    // catch doubled data too.
    t.settle();
    EXPECT_EQ(t.log.bytesOn(2), expected);
    EXPECT_EQ(t.log.bytesOn(6), "other");
    EXPECT_EQ(t.log.bytes.size(), 2U) << "bytes on a channel nobody sent to";
    EXPECT_TRUE(t.log.errors.empty());
    EXPECT_TRUE(t.log.hangups.empty());
}

TYPED_TEST(SerialPortContract, AVanishedUnitHangsUpItsChannelOnce) {
    auto& t = this->t;
    SerialPorts& ports = t.ports();
    ASSERT_TRUE(ports.open(4, t.name(0)));
    ASSERT_TRUE(ports.open(5, t.name(1)));
    t.vanish(0);
    ASSERT_TRUE(t.waitFor([&] { return !t.log.hangups.empty(); }));
    // Gives a second hang-up the chance to arrive; the comparison with a single entry would then
    // fail.
    t.settle();
    EXPECT_EQ(t.log.hangups, std::vector<int>{4});
    EXPECT_TRUE(t.log.errors.empty());
    EXPECT_FALSE(ports.isOpen(4)) << "closed by the port itself";
    // The port has closed itself, so a write is refused although nobody has called close() yet.
    EXPECT_FALSE(ports.write(4, AsBytes("x")));
    ports.close(4); // the engine closes it too: harmless

    EXPECT_TRUE(ports.isOpen(5)) << "the other unit is still there";
    // Traffic and not just isOpen() shows that losing one unit left the other channel working.
    ASSERT_TRUE(t.send(1, "still here"));
    EXPECT_TRUE(t.waitFor([&] { return t.log.bytesOn(5) == "still here"; }));
}

TYPED_TEST(SerialPortContract, AReceiveErrorIsReportedAndThePortStaysUsable) {
    auto& t = this->t;
    SerialPorts& ports = t.ports();
    ASSERT_TRUE(ports.open(1, t.name(0)));
    t.injectReceiveError(0);
    ASSERT_TRUE(t.waitFor([&] { return !t.log.errors.empty(); }));
    t.settle();
    EXPECT_EQ(t.log.errors, std::vector<int>{1});
    // A line error alone must not be taken for a lost unit: the channel stays open and the bytes
    // sent next still arrive.
    EXPECT_TRUE(t.log.hangups.empty());
    EXPECT_TRUE(ports.isOpen(1));

    ASSERT_TRUE(t.send(0, "after"));
    EXPECT_TRUE(t.waitFor([&] { return t.log.bytesOn(1) == "after"; }));
}

TYPED_TEST(SerialPortContract, AClosedPortLetsGoAndReportsNothingMore) {
    auto& t = this->t;
    SerialPorts& ports = t.ports();
    ASSERT_TRUE(ports.open(3, t.name(0)));
    ASSERT_TRUE(t.send(0, "unread")); // on its way when the port closes
    // Closed before any event was let in, so the bytes already on their way have to be dropped and
    // not delivered later.
    ports.close(3);
    EXPECT_FALSE(ports.isOpen(3));
    EXPECT_FALSE(t.held(0)) << "the unit's side sees the port go";
    // Closing twice, or closing a channel that was never opened, must do nothing.
    ports.close(3);
    ports.close(6); // never opened

    ASSERT_TRUE(t.send(0, "late"));
    // There is no event to wait for here, so everything due is let in and the log must still be
    // empty.
    t.settle();
    EXPECT_TRUE(t.log.empty()) << "a closed port reports nothing";

    // Closed and opened again at once, the port reports only what comes
    // after the new opening.
    ASSERT_TRUE(ports.open(3, t.name(0)));
    ASSERT_TRUE(t.send(0, "stale"));
    // Closed and reopened without a turn of the event loop, so a leftover event of the old opening
    // would meet an open port on the same channel. It must not be taken for new data.
    ports.close(3);
    ASSERT_TRUE(ports.open(3, t.name(0)));
    ASSERT_TRUE(t.send(0, "fresh"));
    // "stale" has five letters as well, so old bytes would also end this wait; the comparison
    // below tells them from "fresh". It equally rules out "late", sent while the port was closed.
    ASSERT_TRUE(t.waitFor([&] { return t.log.bytesOn(3).size() >= 5; }));
    t.settle();
    EXPECT_EQ(t.log.bytesOn(3), "fresh");
    EXPECT_TRUE(t.log.hangups.empty());
}

} // namespace
