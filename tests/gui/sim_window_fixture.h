/*
 * Runs the unit simulator as a child process and puts a main window on the pseudo-terminals it
 * creates, so that GUI tests exchange data over real ports. StartOnUnits comes first in a test: it
 * waits for the simulator, points a port source at its directory, shows the window and returns
 * once discovery has counted the expected units. After that a test waits with WaitIdle and reads
 * the panel through Lines. The free functions make HEX files to load and read back the requests
 * that units logged.
 */
#pragma once
// The window on real pseudo-terminal ports of the unit simulator, after its
// start-up discovery found the units.

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <vector>

#include "app/port_enumeration.h"
#include "app/qt_serial_ports.h"
#include "main_window_fixture.h"

namespace korvel::testing {

// The directory is declared before the process, and the destructor stops the process first, so the
// directory is not removed under a running simulator.
class SimulatedUnits {
public:
    explicit SimulatedUnits(int units, const QStringList& extra = {}) {
        process_.setProgram(KORVEL_SIM_PATH);
        process_.setArguments(QStringList{"--units", QString::number(units), "--dir", dir_.path()} +
                              extra);
        // Error output goes straight to the test's own, while standard output stays readable for
        // ready().
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
    }
    ~SimulatedUnits() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
    }
    // Waits for the simulator's "ready" line.
    bool ready() {
        if (!process_.waitForStarted(5000)) return false;
        QByteArray out;
        QDeadlineTimer deadline(10000);
        while (!out.contains("ready")) {
            // A simulator that dies early fails at once instead of using up the ten seconds.
            if (deadline.hasExpired() || process_.state() != QProcess::Running) return false;
            process_.waitForReadyRead(100);
            out += process_.readAllStandardOutput();
        }
        return true;
    }
    std::string pattern() const { return (dir_.path() + "/*").toStdString(); }

private:
    QTemporaryDir dir_;
    QProcess process_;
};

// A window on the simulator's ports, after its start-up discovery found them.
class WindowOnSimulator : public MainWindowTest {
protected:
    void StartOnUnits(int unitCount, const QStringList& simOptions = {}) {
        sim = std::make_unique<SimulatedUnits>(unitCount, simOptions);
        ASSERT_TRUE(sim->ready()) << "simulator " << KORVEL_SIM_PATH << " did not start";
        units = std::make_unique<app::LinuxPortSource>(std::vector<std::string>{sim->pattern()});
        // The base fixture's TearDown closes the window, and so the ports,
        // before the simulator goes.
        window = std::make_unique<app::MainWindow>(serial, *units, clock, QStringList{});
        window->setMessageBoxFunction([this](const QString& text) { boxes.push_back(text); });
        if (beforeShow) beforeShow(*window);
        // Connected before show(), because showing the window starts the discovery and its replies
        // must reach the engine.
        app::ConnectToEngine(serial, window->engine());
        window->show();
        ASSERT_TRUE(WaitFor(
            [&] {
                return window->engine().link().devicesFound == static_cast<unsigned>(unitCount);
            },
            10000));
    }
    QString Lines() {
        WaitFor([&] { return !window->surface().linesPending(); });
        return window->findChild<QPlainTextEdit*>("InfoMemo")->toPlainText();
    }
    bool WaitIdle(int c) {
        return WaitFor([&] { return !window->engine().channel(c).operation.busy; }, 20000);
    }

    // What a test sets on the window before its first showing (log folders).
    std::function<void(app::MainWindow&)> beforeShow;
    // Derived members are destroyed before those of the base, which holds the window. The window
    // uses serial and units, so closing it cannot be left to the destructors.
    std::unique_ptr<SimulatedUnits> sim;
    app::QtSerialPorts serial;
    std::unique_ptr<app::LinuxPortSource> units;
    QTemporaryDir files;
};

// Intel HEX of `bytes` from address 0, 16 bytes a record.
inline QByteArray IntelHex(const QByteArray& bytes) {
    QByteArray out;
    for (int at = 0; at < bytes.size(); at += 16) {
        const QByteArray data = bytes.mid(at, 16);
        QByteArray record;
        record.append(static_cast<char>(data.size()));
        // The address field has 16 bits and no extended address record is written, so the data
        // must fit in 64 KiB.
        record.append(static_cast<char>(at >> 8));
        record.append(static_cast<char>(at & 0xFF));
        record.append('\0');
        record.append(data);
        unsigned sum = 0;
        for (const char b : record)
            sum += static_cast<unsigned char>(b);
        // The checksum brings the record's byte sum to 0 modulo 256. Sixteen zero bytes at address
        // 0x0010 sum to 0x20 and get 0xE0; the outer mask turns 0x100 into 0 when the sum is 0.
        record.append(static_cast<char>((0x100 - (sum & 0xFF)) & 0xFF));
        out += ":" + record.toHex().toUpper() + "\r\n";
    }
    return out + ":00000001FF\r\n";
}

inline QString WriteHex(const QTemporaryDir& dir, const char* name, char seed) {
    QByteArray bytes(8192, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(seed + i * 7);
    QFile out(dir.filePath(name));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(IntelHex(bytes));
    return out.fileName();
}

// Every request a unit logged, as JSON objects.
inline std::vector<QJsonObject> UnitRequests(const QString& log, int unit) {
    std::vector<QJsonObject> out;
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly)) return out;
    while (!file.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(file.readLine()).object();
        // A missing unit number reads as 0, so the test for "command" is what keeps other log
        // lines out of unit 0's list.
        if (o.value("unit").toInt() == unit && o.contains("command")) out.push_back(o);
    }
    return out;
}

} // namespace korvel::testing
