#pragma once
// The eight serial port components on Qt SerialPort. Received bytes, line
// errors and hang-ups arrive as signals on the event loop, in order.

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "link/protocol.h"
#include "link/serial_ports.h"

namespace korvel::operations {
class Engine;
}

namespace korvel::app {

class QtSerialPorts : public QObject, public link::SerialPorts {
    Q_OBJECT
public:
    explicit QtSerialPorts(QObject* parent = nullptr);
    ~QtSerialPorts() override; // closes all

    // 1,000,000 baud, 8N2, no flow control, DTR and RTS off, exclusive. A port
    // that fails to open stays closed and reports a hang-up afterwards.
    bool open(int channel, const std::string& name) override;
    void close(int channel) override;
    bool isOpen(int channel) const override;
    // Queues the bytes; never blocks.
    bool write(int channel, std::span<const std::uint8_t> bytes) override;

signals:
    void dataReceived(int channel, QByteArray bytes);
    void receiveError(int channel);
    void hangup(int channel);

private:
    void handleError(int channel, QSerialPort::SerialPortError error);
    void dropVanishedPort(int channel);
    void reportHangupLater(int channel);

    std::array<QSerialPort*, link::kMaxChannels> ports_{};
    // Counts the opens of each channel, so that the late hang-up of a failed
    // open does not close a port opened successfully since.
    std::array<std::uint32_t, link::kMaxChannels> openGeneration_{};
    // Read errors since the last byte received: a port that only errs is
    // given up rather than left raising errors in a loop.
    std::array<int, link::kMaxChannels> readErrorsWithoutData_{};
};

// Routes the three signals into engine.onBytesReceived / onReceiveError /
// onHangup. The engine must outlive the ports' connections.
void ConnectToEngine(QtSerialPorts& ports, operations::Engine& engine);

} // namespace korvel::app
