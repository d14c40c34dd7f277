// korvel-qmt: the main window on the real serial ports. The window takes its
// extra ports from KORVEL_PORTS; its first parameter names a project file.
#include <QApplication>

#include "app/gui/main_window.h"
#include "app/port_enumeration.h"
#include "app/qt_serial_ports.h"
#include "app/system_clock.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Korvel200QMT");

    korvel::app::QtSerialPorts ports;
    korvel::app::LinuxPortSource source(korvel::app::PortPatternsFromEnvironment());
    korvel::app::SystemClock clock;
    korvel::app::MainWindow window(ports, source, clock, QApplication::arguments().mid(1));
    korvel::app::ConnectToEngine(ports, window.engine());
    window.show();
    return QApplication::exec();
}
