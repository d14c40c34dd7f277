// korvel-qmt: the main window on the real serial ports. The window takes its
// extra ports from KORVEL_PORTS; its first parameter names a project file.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/gui/gui_options.h"
#include "app/gui/main_window.h"
#include "app/gui/qt_text.h"
#include "app/port_enumeration.h"
#include "app/production_database.h"
#include "app/qt_serial_ports.h"
#include "app/signal_stop.h"
#include "app/system_clock.h"
#include "logging/product_name.h"

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

} // namespace

int main(int argc, char** argv) {
    // Decided before QApplication exists: without a display it aborts the
    // process, and --help and --version must not need one.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(QString::fromLocal8Bit(argv[i]));
    const korvel::app::GuiOptions options = korvel::app::ParseGuiOptions(arguments);
    const std::string usage(korvel::app::GuiUsageText());
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "korvel-qmt: %s\n\n%s", options.error.toLocal8Bit().constData(),
                     usage.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(usage.c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(korvel::app::GuiVersionLine().c_str(), stdout);
        return 0;
    }
    korvel::app::DisplayEnvironment environment{
        Environment("DISPLAY"), Environment("WAYLAND_DISPLAY"), Environment("QT_QPA_PLATFORM")};
    if (options.display) environment.display = options.display->toStdString();
    if (options.platform) environment.qpaPlatform = options.platform->toStdString();
    if (!korvel::app::DisplayAvailable(environment)) {
        std::fputs(std::string(korvel::app::kNoDisplayLine).c_str(), stderr);
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(korvel::app::FromView(korvel::logging::kProductShortName));

    korvel::app::QtSerialPorts ports;
    korvel::app::LinuxPortSource source(korvel::app::PortPatternsFromEnvironment());
    korvel::app::SystemClock clock;
    korvel::app::MainWindow window(ports, source, clock, options.parameters);
    window.setInitialFamily(options.family);
    window.setLogLocations(QCoreApplication::applicationDirPath(),
                           QString::fromStdString(korvel::app::ApplicationDataFolder()));
    korvel::app::ConnectToEngine(ports, window.engine());
    // A logout (SIGHUP), kill (SIGTERM) or Ctrl+C in the terminal closes the
    // window as "Exit" does, after stopping and recording the batch.
    korvel::app::SignalStop signalStop(
        [&window, &signalStop] {
            window.CloseOnSignal(korvel::app::SignalName(signalStop.exitStatus()));
        },
        {SIGINT, SIGTERM, SIGHUP});
    window.show();
    const int status = QApplication::exec();
    return signalStop.exitStatus() != 0 ? signalStop.exitStatus() : status;
}
