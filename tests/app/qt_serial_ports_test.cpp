/*
 * Drives QtSerialPorts against a pseudo-terminal whose far side the test plays. The calls under
 * test return at once, while bytes, errors and hang-ups come as signals, so the tests turn the
 * event loop and collect them with QSignalSpy. The spies are created before the step that raises
 * the signal, since a spy sees nothing from before its creation. The cases cover line settings,
 * ordered traffic in both directions, vanished units, failed and refused opens, and a port that
 * only raises errors.
 */
#include "app/qt_serial_ports.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <termios.h>

#include <QSignalSpy>
#include <QtTest/QTest>
#include <memory>

#include "app/pseudo_terminal.h"
#include "support/process_cpu.h"

using korvel::app::QtSerialPorts;
using korvel::testing::PseudoTerminal;

using korvel::testing::ProcessCpuSeconds;

namespace {

// A view, not a copy: the string must outlive its use. A temporary made from a literal lasts until
// the end of the whole call, which is enough for write().
std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class QtSerialPortsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()); }
    // Declared before ports, so the ports close before the far side goes away.
    PseudoTerminal pty;
    QtSerialPorts ports;
};

TEST_F(QtSerialPortsTest, OpensWithTheUnitsLineSettings) {
    ASSERT_TRUE(ports.open(3, pty.slaveName()));
    EXPECT_TRUE(ports.isOpen(3));
    EXPECT_FALSE(ports.isOpen(2));

    // Both sides of a pseudo-terminal share one set of line settings.
    termios tio{};
    // Read on the master side, which works while the port holds the slave.
    ASSERT_EQ(tcgetattr(pty.master(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B1000000));
    EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B1000000));
    // The character size is a field of several bits, so it is masked and compared as a whole
    // rather than tested for one bit.
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(tio.c_cflag & CSTOPB, 0U) << "two stop bits";
    EXPECT_EQ(tio.c_cflag & PARENB, 0U) << "no parity";
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0U) << "no hardware flow control";
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0U) << "no software flow control";
    EXPECT_EQ(tio.c_lflag & ICANON, 0U) << "raw bytes";

    ports.close(3);
    EXPECT_FALSE(ports.isOpen(3));
    ports.close(3); // closing a closed port does nothing
}

TEST_F(QtSerialPortsTest, WritesAreQueuedAndSentInOrder) {
    EXPECT_FALSE(ports.write(0, Bytes("x"))) << "closed";
    ASSERT_TRUE(ports.open(0, pty.slaveName()));
    EXPECT_FALSE(ports.write(0, {})) << "empty";
    // Channels run from 0 to 7, so 8 is the first one out of range, and -1 must be refused as
    // well.
    EXPECT_FALSE(ports.write(8, Bytes("x"))) << "no such channel";
    EXPECT_FALSE(ports.write(-1, Bytes("x")));

    // The values climb by 7 and wrap at 256, so lost, doubled or swapped bytes show up in the
    // comparison.
    std::string big(6000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    EXPECT_TRUE(ports.write(0, Bytes("\xC0head\xC0")));
    EXPECT_TRUE(ports.write(0, Bytes(big)));
    // The head is six bytes: C0, four letters, C0. receive() turns the event loop, which is what
    // lets the queued writes go out.
    const auto got = pty.receive(6 + big.size());
    ASSERT_EQ(got.size(), 6 + big.size());
    EXPECT_EQ(std::string(got.begin(), got.begin() + 6), "\xC0head\xC0");
    EXPECT_EQ(std::string(got.begin() + 6, got.end()), big);
}

TEST_F(QtSerialPortsTest, ReceivedBytesArriveInOrderOnTheirChannel) {
    ASSERT_TRUE(ports.open(5, pty.slaveName()));
    QSignalSpy spy(&ports, &QtSerialPorts::dataReceived);
    ASSERT_TRUE(pty.send("\xC0\xA3\xA5"));
    ASSERT_TRUE(pty.send("\x35\xC0\xFF"));
    QByteArray all;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The bytes may come in one signal or in several, so each is taken off the spy and
            // joined to the rest until six have arrived.
            for (; !spy.isEmpty(); spy.removeFirst()) {
                EXPECT_EQ(spy.first().at(0).toInt(), 5);
                all += spy.first().at(1).toByteArray();
            }
            return all.size() >= 6;
        },
        5000));
    EXPECT_EQ(all, QByteArray("\xC0\xA3\xA5\x35\xC0\xFF"));
}

TEST_F(QtSerialPortsTest, VanishedUnitClosesThePortOnceWithoutSpinning) {
    ASSERT_TRUE(ports.open(1, pty.slaveName()));
    QSignalSpy hangups(&ports, &QtSerialPorts::hangup);
    QSignalSpy errors(&ports, &QtSerialPorts::receiveError);
    // Closing the master hangs up the slave, as when a unit is unplugged.
    pty.closeMaster();
    ASSERT_TRUE(hangups.wait(5000));
    EXPECT_EQ(hangups.first().at(0).toInt(), 1);
    EXPECT_FALSE(ports.isOpen(1)) << "closed inside the error handler";

    // Left open, the port would raise its error again and again: watch the
    // event loop for a while and count signals and processor time.
    const double cpuBefore = ProcessCpuSeconds();
    QTest::qWait(300);
    const double cpuUsed = ProcessCpuSeconds() - cpuBefore;
    // The count includes the first hang-up, so none may have followed during the wait.
    EXPECT_EQ(hangups.size(), 1);
    EXPECT_EQ(errors.size(), 0);
    // Half of the 0.3 seconds waited: a loop spinning on the dead port would use nearly all of it,
    // an idle one almost nothing.
    EXPECT_LT(cpuUsed, 0.15) << "the event loop spun on a dead port";
}

TEST_F(QtSerialPortsTest, FailedOpenStaysClosedAndReportsHangupAfterwards) {
    QSignalSpy hangups(&ports, &QtSerialPorts::hangup);
    EXPECT_FALSE(ports.open(2, "/nonexistent/korvel-port"));
    EXPECT_FALSE(ports.isOpen(2));
    EXPECT_EQ(hangups.size(), 0) << "reported later, not from inside open";
    // The report needs a turn of the event loop, so the caller has already seen open() fail when
    // it arrives.
    ASSERT_TRUE(hangups.wait(5000));
    ASSERT_EQ(hangups.size(), 1);
    EXPECT_EQ(hangups.first().at(0).toInt(), 2);
}

TEST_F(QtSerialPortsTest, ReopeningCancelsTheLateHangupOfAFailedOpen) {
    QSignalSpy hangups(&ports, &QtSerialPorts::hangup);
    EXPECT_FALSE(ports.open(1, "/nonexistent/a"));
    ASSERT_TRUE(ports.open(1, pty.slaveName()));
    EXPECT_FALSE(ports.open(2, "/nonexistent/b"));
    // The reports come in order: once channel 2's arrived, channel 1's
    // would have been handled before it.
    ASSERT_TRUE(hangups.wait(5000));
    // Channel 1 failed first but has been opened since, so only channel 2 may be reported.
    ASSERT_EQ(hangups.size(), 1);
    EXPECT_EQ(hangups.first().at(0).toInt(), 2);
    EXPECT_TRUE(ports.isOpen(1));
}

TEST_F(QtSerialPortsTest, PortHeldByAnotherInstanceDoesNotOpen) {
    // Another instance of the program (here: a second adapter) holds the port;
    // this must hold even when running as root, whom TIOCEXCL does not stop.
    auto other = std::make_unique<QtSerialPorts>();
    ASSERT_TRUE(other->open(0, pty.slaveName()));
    QSignalSpy hangups(&ports, &QtSerialPorts::hangup);
    EXPECT_FALSE(ports.open(0, pty.slaveName()));
    EXPECT_FALSE(ports.isOpen(0));
    // A port refused because it is taken is reported late, just like a missing one.
    EXPECT_TRUE(hangups.wait(5000));

    // Destroying the holder must release the port at once, since the next open comes without a
    // turn of the event loop.
    other.reset(); // closes all
    EXPECT_TRUE(ports.open(0, pty.slaveName()));
}

} // namespace

TEST_F(QtSerialPortsTest, APortThatOnlyRaisesReadErrorsIsGivenUp) {
    ASSERT_TRUE(ports.open(1, pty.slaveName()));
    QSignalSpy errors(&ports, &QtSerialPorts::receiveError);
    QSignalSpy hangups(&ports, &QtSerialPorts::hangup);
    QSerialPort* port = nullptr;
    // Only channel 1 is open, so the one open child is its port.
    for (QSerialPort* p : ports.findChildren<QSerialPort*>())
        if (p->isOpen()) port = p;
    ASSERT_NE(port, nullptr);

    // Line errors with data between them are survivable, however many.
    for (int i = 0; i < 40; ++i) {
        // Raised by hand on the Qt object, so the adapter handles it as it would an error from the
        // driver.
        emit port->errorOccurred(QSerialPort::ReadError);
        // A new spy for each round, so that the wait below is met by this round's byte and not by
        // an earlier one.
        QSignalSpy data(&ports, &QtSerialPorts::dataReceived);
        ASSERT_TRUE(pty.send("x"));
        ASSERT_TRUE(data.wait(5000));
    }
    // Forty errors are well past the limit of 16 checked below, so data in between has to start
    // the count again.
    EXPECT_EQ(errors.size(), 40);
    EXPECT_TRUE(hangups.isEmpty());

    // Errors and nothing else: the port is closed and reported gone, once.
    for (int i = 0; i < 100 && port->isOpen(); ++i)
        emit port->errorOccurred(QSerialPort::ReadError);
    EXPECT_FALSE(ports.isOpen(1));
    EXPECT_EQ(hangups.size(), 1);
    // Of the errors in a row, at most 16 may be passed on before the port is closed.
    EXPECT_LE(errors.size(), 40 + 16);
}
