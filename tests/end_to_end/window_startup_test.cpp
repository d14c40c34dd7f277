// korvel-qmt started as a user starts it, in an environment without any
// display: what it says and how it exits before any window would open.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace korvel::testing {
namespace {

// The exit code stays -1 when the program does not end by itself, which matches none of the codes
// 0, 1 and 2 the tests expect.
struct WindowRun {
    int exitCode = -1;
    QString out;
    QString err;
};

WindowRun RunWindow(const QStringList& args) {
    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM has to go as well: a test machine that sets it to offscreen would let the
    // program start without a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "KORVEL_PORTS"})
        env.remove(name);
    window.setProcessEnvironment(env);
    window.start(KORVEL_BIN_DIR "/korvel-qmt", args);
    WindowRun run;
    // This also covers a program that could not be started or that crashed, so the message in err
    // does not tell these cases apart.
    if (!window.waitForFinished(30000) || window.exitStatus() != QProcess::NormalExit) {
        // It opened (or tried to open) a window instead of answering.
        window.kill();
        // Waits for the killed process to end before the QProcess is destroyed.
        window.waitForFinished(5000);
        run.err = "korvel-qmt did not finish normally";
        return run;
    }
    run.exitCode = window.exitCode();
    run.out = QString::fromUtf8(window.readAllStandardOutput());
    run.err = QString::fromUtf8(window.readAllStandardError());
    return run;
}

// Help prints this on standard output, usage errors on standard error.
const QString kUsageLine = "Usage: korvel-qmt [--family LKS|CPT|FG|SC] [PROJECT.pmw]";

TEST(WindowStartup, HelpNeedsNoDisplay) {
    for (const char* option : {"--help", "-h"}) {
        // The option comes after a project name, so help must win even when there is a file to
        // open.
        const WindowRun run = RunWindow({"job.pmw", option});
        EXPECT_EQ(run.exitCode, 0) << option << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith(kUsageLine)) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("KORVEL_PORTS"));
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
}

TEST(WindowStartup, WithoutADisplayItSaysSoInOneLine) {
    // A bare start and one with valid arguments both get as far as the display check and exit with
    // 1, not with the 2 of a usage error.
    for (const QStringList& args : QList<QStringList>{{}, {"--family", "FG", "job.pmw"}}) {
        const WindowRun run = RunWindow(args);
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        // Compares the whole text, so any further line on standard error fails the test.
        EXPECT_EQ(run.err, "korvel-qmt: no display: set DISPLAY or WAYLAND_DISPLAY, run under "
                           "xvfb-run, or set QT_QPA_PLATFORM=offscreen\n");
        EXPECT_TRUE(run.out.isEmpty());
    }
}

// No display is set here either, so exit code 2 and a complaint about the arguments show that they
// are checked first.
TEST(WindowStartup, UsageErrorsComeBeforeTheDisplay) {
    struct Case {
        QStringList args;
        QString firstLine;
    };
    for (const Case& k : {Case{{"--bogus"}, "korvel-qmt: unknown option '--bogus'"},
                          Case{{"--family", "AVR", "job.pmw"},
                               "korvel-qmt: unknown family 'AVR': use LKS, CPT, FG or SC"},
                          Case{{"--family"},
                               "korvel-qmt: --family needs a family: LKS, CPT, "
                               "FG or SC"}}) {
        const WindowRun run = RunWindow(k.args);
        EXPECT_EQ(run.exitCode, 2) << k.firstLine.toStdString();
        // section() with 0, 0 takes the text before the first newline; the usage line may stand
        // anywhere in the output.
        EXPECT_EQ(run.err.section('\n', 0, 0), k.firstLine);
        EXPECT_TRUE(run.err.contains(kUsageLine)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

} // namespace
} // namespace korvel::testing
