/*
 * Turns the command line into a GuiOptions value, composes the usage and version texts, and judges
 * from environment values whether a window can open. Parsing neither prints nor exits: it stops at
 * the first mistake and returns it in the error field, so the caller decides what to show. Nothing
 * here needs a QApplication, which lets the caller ask all this before creating one.
 */
#include "app/gui/gui_options.h"

#include <array>

#include "app/program_version.h"
#include "chips/chip_catalogue.h"

namespace korvel::app {

namespace {

constexpr std::string_view kUsageHead =
    R"(Usage: korvel-qmt [--family LKS|CPT|FG|SC] [PROJECT.pmw]
       korvel-qmt --version

Opens the programmer's main window. It lists this machine's USB serial ports
and the ports named in KORVEL_PORTS, then finds and connects the units on them
by itself.

)";

// Feeds the usage text and GuiOptionTable, in this order. The parser does not read it but makes
// its own comparisons, so a new option has to be added in both places.
constexpr auto kOptions = std::to_array<GuiOptionHelp>({
    {"--family", "F",
     "the chip family the window starts with: LKS, CPT, FG or SC (default CPT; --family=F "
     "works too). It sets the window caption and the models the chip selection dialog "
     "lists."},
    {"PROJECT.pmw", "",
     "a project file, loaded at start: the first parameter that is not an option"},
    {"-h, --help", "", "show the usage and exit"},
    {"--version", "", "print the program's name and version and exit"},
    {"--", "", "what follows is no option"},
});

constexpr std::string_view kUsageTail =
    R"(
Qt's own options (-platform NAME, -display NAME, -style NAME, ...) are passed
on to Qt. --help and --version need no display.

Environment:
  KORVEL_PORTS   more serial ports: comma-separated paths or glob patterns,
                 for example KORVEL_PORTS='/tmp/units/*'
  DISPLAY, WAYLAND_DISPLAY
                 the display the window opens on; without either, set
                 QT_QPA_PLATFORM=offscreen or run under xvfb-run

Exit status: 0 once the window is closed (or after --help or --version), 1
without a display, 2 for a usage error.
)";

// One option of the usage: its name and value, then its help from column 17,
// wrapped at 78 columns.
std::string OptionUsage(const GuiOptionHelp& option) {
    constexpr std::size_t kHelpColumn = 17;
    constexpr std::size_t kWidth = 78;
    // "  --family F" is 12 characters long, so 5 blanks bring the help to its column. Up to 15
    // characters fit, which leaves at least two blanks between name and help.
    std::string out = "  " + std::string(option.name);
    if (!option.value.empty()) out += " " + std::string(option.value);
    // A name too long for its column puts the help on the next line.
    out += out.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - out.size(), ' ')
                                         : "\n" + std::string(kHelpColumn, ' ');
    std::size_t column = kHelpColumn;
    bool lineEmpty = true;
    std::string_view rest = option.help;
    while (!rest.empty()) {
        // For the last word find gives npos, which substr takes as "to the end"; the rest then
        // becomes empty and ends the loop.
        const std::size_t space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        // The 1 is the blank before the word. At column 70 a word of 7 letters ends at 78 and
        // stays, while one of 8 would reach 79 and wraps. Testing lineEmpty keeps an overlong word
        // from producing an empty line before it.
        if (!lineEmpty && column + 1 + word.size() > kWidth) {
            out += "\n" + std::string(kHelpColumn, ' ');
            column = kHelpColumn;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineEmpty = false;
    }
    return out + "\n";
}

// Qt's own options (either dash form). They never name a project, and Qt
// leaves some of them in its arguments on platforms that ignore them.
constexpr std::array kQtOptionsWithValue = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet"};
// Kept apart from the options with a value: if one of these were taken for such an option, the
// parser would swallow the next argument, perhaps the project file.
constexpr std::array kQtFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

enum class QtOption { None, Flag, WithValue };

// Strips one or two dashes into name and looks for an exact, case-sensitive match of all that
// remains. For an argument with a dash, name is written even when the result is None; without a
// dash it is left untouched.
QtOption QtOptionKind(const QString& argument, QString& name) {
    if (!argument.startsWith('-')) return QtOption::None;
    name = argument.mid(argument.startsWith("--") ? 2 : 1);
    for (const char* known : kQtOptionsWithValue) {
        if (name == QLatin1String(known)) return QtOption::WithValue;
    }
    for (const char* known : kQtFlags) {
        if (name == QLatin1String(known)) return QtOption::Flag;
    }
    return QtOption::None;
}

// Compares with the catalogue's member names regardless of case. A text that matches none gives
// nullopt, which the parser reports as an unknown family.
std::optional<chips::ChipFamily> FamilyNamed(const QString& text) {
    for (const chips::FamilyInfo& info : chips::Families()) {
        if (text.compare(
                QString::fromUtf8(info.member.data(), static_cast<qsizetype>(info.member.size())),
                Qt::CaseInsensitive) == 0)
            return info.family;
    }
    return std::nullopt;
}

// True for a Qt platform plugin that draws without a window system.
bool NeedsNoDisplay(const QString& platform) {
    constexpr std::array kHeadless = {"offscreen", "minimal", "minimalegl",   "vnc",
                                      "linuxfb",   "eglfs",   "vkkhrdisplay", "directfb"};
    const QString name = platform.section(':', 0, 0).trimmed(); // "vnc:size=800x600"
    for (const char* headless : kHeadless) {
        if (name.compare(QLatin1String(headless), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

} // namespace

// Goes over the arguments twice: first for help and version alone, then for everything else. The
// first pass does not know which words are option values, so "--family --help" shows the help
// instead of complaining about a family.
GuiOptions ParseGuiOptions(const QStringList& arguments) {
    GuiOptions options;
    // Help, then the version, win over anything else on the line, a mistake
    // included.
    for (const QString& argument : arguments) {
        // Words after "--" are parameters, so a project file named "--help" can still be given.
        if (argument == "--") break;
        if (argument == "-h" || argument == "--help") {
            options.help = true;
            return options;
        }
        // The search goes on after a match, because a later --help still takes precedence.
        if (argument == "--version") options.version = true;
    }
    if (options.version) return options;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A lone "-" is a parameter too, and so is a second "--" once the first has ended the
        // options.
        if (optionsEnded || !argument.startsWith('-') || argument == "-") {
            options.parameters.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--family" || argument.startsWith("--family=")) {
            QString value;
            if (argument == "--family") {
                if (i + 1 >= arguments.size()) {
                    options.error = "--family needs a family: LKS, CPT, FG or SC";
                    return options;
                }
                // Advancing i consumes the value; otherwise the next round would take it for a
                // project file.
                value = arguments[++i];
            } else {
                // sizeof counts the closing null, hence the minus 1: 10 - 1 = 9 characters are
                // skipped, and "--family=FG" leaves "FG".
                value = argument.mid(static_cast<qsizetype>(sizeof "--family=") - 1);
            }
            const auto family = FamilyNamed(value);
            if (!family) {
                options.error = "unknown family '" + value + "': use LKS, CPT, FG or SC";
                return options;
            }
            options.family = *family;
            continue;
        }
        QString qtName;
        const QtOption qtOption = QtOptionKind(argument, qtName);
        if (qtOption != QtOption::None) {
            // The value is stepped over for each such option, so that a style name, say, is not
            // taken for a project. Only platform and display are remembered, since the display
            // check depends on them. At the end of the line there is no value to take, and the
            // option is passed over.
            if (qtOption == QtOption::WithValue && i + 1 < arguments.size()) {
                const QString& value = arguments[++i];
                if (qtName == "platform") options.platform = value;
                if (qtName == "display") options.display = value;
            }
            continue;
        }
        if (argument.startsWith("--")) {
            options.error = "unknown option '" + argument + "'";
            return options;
        }
        options.parameters.push_back(argument); // a single-dash word, as before
    }
    return options;
}

// The table has static storage, so the span stays valid for the whole run.
std::span<const GuiOptionHelp> GuiOptionTable() {
    return kOptions;
}

std::string_view GuiUsageText() {
    // Composed on the first call and kept in a static, because the returned view needs a string
    // that outlives the function.
    static const std::string text = [] {
        std::string usage(kUsageHead);
        for (const GuiOptionHelp& option : kOptions)
            usage += OptionUsage(option);
        return usage + std::string(kUsageTail);
    }();
    return text;
}

std::string GuiVersionLine() {
    return "korvel-qmt " + std::string(ProgramVersion()) + "\n";
}

// Looks only at the values it is given and tries no connection, so true does not prove that the
// display can be reached. On Windows and macOS the answer is fixed; elsewhere a non-empty display
// name of either kind settles it before the platform list is read.
bool DisplayAvailable(const DisplayEnvironment& environment) {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    (void)environment;
    return true;
#else
    if (!environment.display.empty() || !environment.waylandDisplay.empty()) return true;
    // QT_QPA_PLATFORM may list platforms to try in turn: "wayland;xcb".
    const QStringList platforms =
        QString::fromStdString(environment.qpaPlatform).split(';', Qt::SkipEmptyParts);
    // One headless entry anywhere in the list is enough: "xcb;offscreen" gives true without a
    // display.
    for (const QString& platform : platforms) {
        if (NeedsNoDisplay(platform)) return true;
    }
    return false;
#endif
}

} // namespace korvel::app
