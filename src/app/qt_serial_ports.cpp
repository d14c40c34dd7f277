#include "app/qt_serial_ports.h"

#include <QSignalBlocker>
#include <QTimer>

#include "operations/engine/engine.h"

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#endif

namespace korvel::app {

namespace {

constexpr qint32 kBaudRate = 1000000;
// A line error now and then is survivable; this many in a row with no byte
// between them means the device is gone, whatever the descriptor says.
constexpr int kReadErrorsToGiveUp = 16;

bool ValidChannel(int c) {
    return c >= 0 && c < static_cast<int>(link::kMaxChannels);
}

#ifdef Q_OS_LINUX
// TIOCEXCL does not stop root, so a second instance of the program would
// share the port; an advisory lock on the handle keeps it out even then.
bool TakeExclusiveLock(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// USB serial adapters hold received bytes back for up to 16 ms unless asked
// not to. Devices without the setting (pseudo-terminals) refuse; that is fine.
void RequestLowLatency(int fd) {
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0) return;
    serial.flags |= ASYNC_LOW_LATENCY;
    (void)::ioctl(fd, TIOCSSERIAL, &serial);
}

// A vanished or hung-up terminal reads as end of file, which Qt reports as a
// plain read error; the descriptor's poll flags tell the two apart.
bool IsHungUp(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}
#endif

} // namespace

QtSerialPorts::QtSerialPorts(QObject* parent) : QObject(parent) {
    for (int c = 0; c < static_cast<int>(link::kMaxChannels); ++c) {
        auto* port = new QSerialPort(this);
        ports_[static_cast<std::size_t>(c)] = port;
        connect(port, &QSerialPort::readyRead, this, [this, c] {
            const QByteArray bytes = ports_[static_cast<std::size_t>(c)]->readAll();
            if (bytes.isEmpty()) return;
            readErrorsWithoutData_[static_cast<std::size_t>(c)] = 0;
            emit dataReceived(c, bytes);
        });
        connect(port, &QSerialPort::errorOccurred, this,
                [this, c](QSerialPort::SerialPortError error) { handleError(c, error); });
    }
}

namespace {

// A request written just before a port closes (the finish-and-restart that
// ends a download, when the command line exits) still goes out: Qt drops
// unwritten bytes on close. Even the longest frame takes under 0.1 s at the
// line rate; a port that cannot take it within the bound is closed anyway.
constexpr int kDrainMs = 500;

void DrainAndClose(QSerialPort& port) {
    // Nothing received while draining is delivered: the port is closing.
    const QSignalBlocker quiet(port);
    if (port.bytesToWrite() > 0) port.waitForBytesWritten(kDrainMs);
    port.close();
}

} // namespace

QtSerialPorts::~QtSerialPorts() {
    for (QSerialPort* port : ports_) {
        port->disconnect(this);
        if (port->isOpen()) DrainAndClose(*port);
    }
}

bool QtSerialPorts::open(int c, const std::string& name) {
    if (!ValidChannel(c)) return false;
    const auto i = static_cast<std::size_t>(c);
    QSerialPort& port = *ports_[i];
    ++openGeneration_[i];
    readErrorsWithoutData_[i] = 0;
    if (port.isOpen()) port.close(); // callers close first; an open port would refuse

    port.setPortName(QString::fromStdString(name));
    port.setBaudRate(kBaudRate);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::TwoStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite)) {
        reportHangupLater(c);
        return false;
    }
#ifdef Q_OS_LINUX
    if (!TakeExclusiveLock(static_cast<int>(port.handle()))) {
        port.close();
        reportHangupLater(c);
        return false;
    }
    RequestLowLatency(static_cast<int>(port.handle()));
#endif
    // Modem lines can only be set on an open port. Devices without them
    // (pseudo-terminals) refuse, which is harmless.
    port.setDataTerminalReady(false);
    port.setRequestToSend(false);
    port.clear(QSerialPort::AllDirections);
    return true;
}

void QtSerialPorts::close(int c) {
    if (!isOpen(c)) return;
    DrainAndClose(*ports_[static_cast<std::size_t>(c)]);
}

bool QtSerialPorts::isOpen(int c) const {
    return ValidChannel(c) && ports_[static_cast<std::size_t>(c)]->isOpen();
}

bool QtSerialPorts::write(int c, std::span<const std::uint8_t> bytes) {
    if (!isOpen(c) || bytes.empty()) return false;
    const auto written = ports_[static_cast<std::size_t>(c)]->write(
        reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return written == static_cast<qint64>(bytes.size());
}

void QtSerialPorts::handleError(int c, QSerialPort::SerialPortError error) {
    QSerialPort& port = *ports_[static_cast<std::size_t>(c)];
    if (!port.isOpen()) return; // failed opens report their hang-up separately
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::WriteError:
        dropVanishedPort(c);
        return;
    case QSerialPort::ReadError: {
        bool vanished = ++readErrorsWithoutData_[static_cast<std::size_t>(c)] > kReadErrorsToGiveUp;
#ifdef Q_OS_LINUX
        vanished = vanished || IsHungUp(static_cast<int>(port.handle()));
#endif
        if (vanished) {
            dropVanishedPort(c);
            return;
        }
        emit receiveError(c);
        return;
    }
    default:
        // Refused settings and the like concern no received byte.
        return;
    }
}

void QtSerialPorts::dropVanishedPort(int c) {
    // Close here and now: left open, Qt raises the same error again at once,
    // tens of thousands of times a second.
    ports_[static_cast<std::size_t>(c)]->close();
    emit hangup(c);
}

void QtSerialPorts::reportHangupLater(int c) {
    const std::uint32_t generation = openGeneration_[static_cast<std::size_t>(c)];
    QTimer::singleShot(0, this, [this, c, generation] {
        if (openGeneration_[static_cast<std::size_t>(c)] == generation && !isOpen(c))
            emit hangup(c);
    });
}

void ConnectToEngine(QtSerialPorts& ports, operations::Engine& engine) {
    QObject::connect(&ports, &QtSerialPorts::dataReceived, &ports,
                     [&engine](int c, const QByteArray& bytes) {
                         engine.onBytesReceived(
                             c, std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                          static_cast<std::size_t>(bytes.size())));
                     });
    QObject::connect(&ports, &QtSerialPorts::receiveError, &ports,
                     [&engine](int c) { engine.onReceiveError(c); });
    QObject::connect(&ports, &QtSerialPorts::hangup, &ports,
                     [&engine](int c) { engine.onHangup(c); });
}

} // namespace korvel::app
