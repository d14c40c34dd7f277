#pragma once
// The window's start-up options and whether it can open at all, decided
// before Qt is asked for a window (Qt aborts the process when no display
// answers). Pure functions, so no window is needed to test them.

#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chips/current_chip.h"

namespace korvel::app {

inline constexpr std::string_view kNoDisplayLine =
    "korvel-qmt: no display: set DISPLAY or WAYLAND_DISPLAY, run under xvfb-run, or set "
    "QT_QPA_PLATFORM=offscreen\n";

struct GuiOptions {
    bool help = false;
    bool version = false;
    chips::ChipFamily family = chips::ChipFamily::CPT;
    // Everything that is not this program's option, in order: the project
    // file first, and Qt's own options for Qt.
    QStringList parameters;
    // Qt's -platform and -display (X11), which stand in for the environment.
    std::optional<QString> platform;
    std::optional<QString> display;
    QString error; // a usage error; empty when the arguments were understood
};

// Parses the arguments after the program name. "--" ends the options.
GuiOptions ParseGuiOptions(const QStringList& arguments);

// The window's options as its usage and its manual page list them.
struct GuiOptionHelp {
    std::string_view name;  // "--family", or how the parameter is written
    std::string_view value; // "F"; empty when it takes none
    std::string_view help;
};
std::span<const GuiOptionHelp> GuiOptionTable();

std::string_view GuiUsageText();
// "korvel-qmt VERSION", what --version prints.
std::string GuiVersionLine();

// The environment the window would open in.
struct DisplayEnvironment {
    std::string display;        // DISPLAY, or Qt's -display
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string qpaPlatform;    // QT_QPA_PLATFORM, or Qt's -platform
};

// False when Qt would find no display to open the window on: DISPLAY and
// WAYLAND_DISPLAY empty and no platform chosen that needs none (offscreen,
// minimal, vnc, ...). Windows and macOS always have one.
bool DisplayAvailable(const DisplayEnvironment& environment);

} // namespace korvel::app
