#pragma once
// Runs korvel-unit-sim in a folder of its own for one test and, beside it,
// korvel-qmt-cli as a child process.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

namespace korvel::testing {

class Simulator {
public:
    // Starts `units` simulated units with the extra options and waits for the
    // simulator's "ready" line; false (with the reason in error()) otherwise.
    bool start(int units, const QStringList& extra = {}) {
        if (!dir_.isValid()) return fail("no temporary folder");
        QStringList args{"--units", QString::number(units), "--dir", dir_.path()};
        args += extra;
        process_.start(KORVEL_SIM_PATH, args);
        if (!process_.waitForStarted(10000)) return fail("did not start");
        const QDeadlineTimer deadline(15000);
        QByteArray output;
        while (!output.contains("ready")) {
            if (!process_.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                return fail("no ready line; stdout: " + output +
                            " stderr: " + process_.readAllStandardError());
            output += process_.readAllStandardOutput();
        }
        return true;
    }

    ~Simulator() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // The unit vanishes at once: no clean-up, its terminals close.
    void kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }

    QString dir() const { return dir_.path(); }
    QString unit(int n) const { return dir_.path() + "/unit" + QString::number(n); }
    QString allUnits() const { return dir_.path() + "/*"; }
    const QString& error() const { return error_; }

private:
    bool fail(const QString& why) {
        error_ = why;
        return false;
    }

    QTemporaryDir dir_;
    QProcess process_;
    QString error_;
};

// A firmware file made by the simulator's tool.
inline bool MakeFirmware(const QString& path, const QString& version) {
    QProcess tool;
    tool.start(KORVEL_SIM_PATH, {"--make-firmware", path, "--version", version});
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
}

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
    qint64 elapsedMs = 0;
    QStringList outLines() const { return out.split('\n', Qt::SkipEmptyParts); }
};

// Runs korvel-qmt-cli to its end (KORVEL_PORTS cleared, so only the given
// options name ports), in `workingDirectory` when one is given.
inline CliRun RunCli(const QStringList& args, const QString& workingDirectory = {}) {
    QProcess cli;
    if (!workingDirectory.isEmpty()) cli.setWorkingDirectory(workingDirectory);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("KORVEL_PORTS");
    cli.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    cli.start(KORVEL_CLI_PATH, args);
    CliRun run;
    if (!cli.waitForFinished(60000) || cli.exitStatus() != QProcess::NormalExit) {
        cli.kill();
        cli.waitForFinished(5000);
        run.err = "korvel-qmt-cli did not finish normally";
        return run;
    }
    run.elapsedMs = clock.elapsed();
    run.exitCode = cli.exitCode();
    run.out = QString::fromUtf8(cli.readAllStandardOutput());
    run.err = QString::fromUtf8(cli.readAllStandardError());
    return run;
}

inline QStringList Matching(const QStringList& lines, const QString& pattern) {
    return lines.filter(QRegularExpression(pattern));
}

// The run's summary lines of the started channels, in channel order, with
// the port and unit left out: "Channel 2: FAILED: why", "Channel 3: OK (2
// exchanges repeated)".
inline QStringList Summary(const CliRun& run) {
    static const QRegularExpression line(
        R"(^Channel (\d) \((.+?)(, unit ".*")?\): (OK|FAILED.*|TIMED OUT)( \(\d+ exchanges? repeated\))?$)");
    QStringList out;
    for (const QString& text : run.outLines()) {
        const auto m = line.match(text);
        if (m.hasMatch()) out << "Channel " + m.captured(1) + ": " + m.captured(4) + m.captured(5);
    }
    return out;
}

// The summary lines of the ports without a unit, whole.
inline QStringList NoUnitLines(const CliRun& run) {
    return Matching(run.outLines(), "^Channel \\d \\(.*\\): NO UNIT — .*$");
}

// The requests unit `unit` logged (--log), identify requests left out, each
// as "COMMAND/PARAMETER" in the log's hexadecimal, e.g. "0x95/0x0004".
inline QStringList LoggedRequests(const QString& logPath, int unit) {
    QStringList out;
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly)) return out;
    while (!file.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(file.readLine()).object();
        if (o.value("unit").toInt() != unit || !o.contains("command")) continue;
        out << o.value("command").toString() + "/" + o.value("parameter").toString();
    }
    return out;
}

} // namespace korvel::testing
