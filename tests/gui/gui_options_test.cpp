// The window's start-up options and the display check, as pure functions of
// the arguments and the environment.
#include <gtest/gtest.h>

#include "app/gui/gui_options.h"

// Readable failure messages for parameter lists.
static void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{' << list.join(", ").toStdString() << '}';
}

namespace korvel::testing {
namespace {

using chips::ChipFamily;

// Runs argument lists that must parse without error or help, and compares the family found and the
// words left over. The leftovers must keep their order, since the project is the first of them.
TEST(GuiOptions, OptionsAreTakenOutAndTheProjectStaysFirst) {
    struct Case {
        QStringList arguments;
        ChipFamily family;
        QStringList parameters;
    };
    // Without a family option the result is CPT. The name is matched in any case, as "sc" and "Fg"
    // show, and its option may stand before or after the project. In the Qt row, "-platform" and
    // "--style" each take the next word with them while "-reverse" takes none, so only job.pmw is
    // left. Treating "-reverse" as an option with a value would swallow the project.
    const QList<Case> cases = {
        {{}, ChipFamily::CPT, {}},
        {{"job.pmw", "extra"}, ChipFamily::CPT, {"job.pmw", "extra"}},
        {{"--family", "sc", "job.pmw"}, ChipFamily::SC, {"job.pmw"}},
        {{"job.pmw", "--family=LKS"}, ChipFamily::LKS, {"job.pmw"}},
        {{"--family=Fg"}, ChipFamily::FG, {}},
        {{"--family", "FG", "--family", "lks"}, ChipFamily::LKS, {}}, // the last one counts
        // Qt's own options, either dash form, never name the project.
        {{"-platform", "offscreen", "--style", "fusion", "-reverse", "job.pmw"},
         ChipFamily::CPT,
         {"job.pmw"}},
        {{"-display", ":1", "-geometry", "10x10", "job.pmw"}, ChipFamily::CPT, {"job.pmw"}},
        // After "--" nothing is an option; a single-dash word stays a parameter.
        {{"--", "--family", "-h"}, ChipFamily::CPT, {"--family", "-h"}},
        {{"-", "-x"}, ChipFamily::CPT, {"-", "-x"}},
    };
    for (const Case& k : cases) {
        // Adds the arguments to a failure message, since all rows share the same checks.
        SCOPED_TRACE(k.arguments.join(' ').toStdString());
        const app::GuiOptions options = app::ParseGuiOptions(k.arguments);
        EXPECT_TRUE(options.error.isEmpty()) << options.error.toStdString();
        EXPECT_FALSE(options.help);
        EXPECT_EQ(options.family, k.family);
        EXPECT_EQ(options.parameters, k.parameters);
    }
}

// Qt's options are removed from the parameters, but the values of these two are kept, in either
// dash form.
TEST(GuiOptions, QtsPlatformAndDisplayOptionsAreNoted) {
    const app::GuiOptions options =
        app::ParseGuiOptions({"--platform", "vnc", "-display", ":3", "job.pmw"});
    EXPECT_EQ(options.platform, QString("vnc"));
    EXPECT_EQ(options.display, QString(":3"));
    EXPECT_EQ(options.parameters, QStringList{"job.pmw"});
    // The platform is an optional value, so "not given" can be told from an empty name.
    EXPECT_FALSE(app::ParseGuiOptions({"job.pmw"}).platform.has_value());
}

// Help must also silence errors: "--bogus" and the family "XX" would each be an error alone, yet
// the error stays empty even though they come before the help option.
TEST(GuiOptions, HelpWinsAnywhereBeforeTheEndOfOptions) {
    for (const QStringList& arguments : QList<QStringList>{
             {"--help"}, {"-h"}, {"job.pmw", "--bogus", "-h"}, {"--family", "XX", "--help"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const app::GuiOptions options = app::ParseGuiOptions(arguments);
        EXPECT_TRUE(options.help);
        EXPECT_TRUE(options.error.isEmpty());
    }
}

TEST(GuiOptions, UsageErrors) {
    struct Case {
        QStringList arguments;
        QString error;
    };
    // Messages are compared word for word. An empty value after "=" counts as an unknown family,
    // while a missing value has its own message. "CPTX" shows that a prefix is not enough. A
    // platform joined with "=" is refused, although the same option with its value as a separate
    // word is accepted above.
    const QList<Case> cases = {
        {{"--family"}, "--family needs a family: LKS, CPT, FG or SC"},
        {{"--family", "XYZ", "job.pmw"}, "unknown family 'XYZ': use LKS, CPT, FG or SC"},
        {{"--family="}, "unknown family '': use LKS, CPT, FG or SC"},
        {{"--family", "CPTX"}, "unknown family 'CPTX': use LKS, CPT, FG or SC"},
        {{"job.pmw", "--bogus"}, "unknown option '--bogus'"},
        {{"--platform=offscreen"}, "unknown option '--platform=offscreen'"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.arguments.join(' ').toStdString());
        const app::GuiOptions options = app::ParseGuiOptions(k.arguments);
        EXPECT_EQ(options.error, k.error);
        EXPECT_FALSE(options.help);
    }
}

TEST(GuiOptions, DisplayIsMissingOnlyWithoutDisplayVariablesOrAHeadlessPlatform) {
    struct Case {
        app::DisplayEnvironment environment;
        bool available;
    };
    // Either display variable is enough on its own. Without them the platform decides: its name is
    // matched in any case, and whatever follows a colon is ignored, so "vnc:size=800x600" counts
    // as vnc. In a list split by semicolons one headless entry is enough, hence "xcb;offscreen"
    // passes and "wayland;xcb" does not. Names must match whole, which rules out "offscreenx".
    const std::vector<Case> cases = {
        {{"", "", ""}, false},
        {{":0", "", ""}, true},
        {{"", "wayland-0", ""}, true},
        {{"", "", "offscreen"}, true},
        {{"", "", "minimal"}, true},
        {{"", "", "OffScreen"}, true},
        {{"", "", "vnc:size=800x600"}, true},
        {{"", "", "xcb"}, false},
        {{"", "", "wayland"}, false},
        {{"", "", "wayland;xcb"}, false},
        {{"", "", "xcb;offscreen"}, true},
        {{"", "", "offscreenx"}, false},
    };
    for (const Case& k : cases) {
        const auto& e = k.environment;
        EXPECT_EQ(app::DisplayAvailable(e), k.available)
            << "DISPLAY=" << e.display << " WAYLAND_DISPLAY=" << e.waylandDisplay
            << " QT_QPA_PLATFORM=" << e.qpaPlatform;
    }
}

} // namespace
} // namespace korvel::testing
