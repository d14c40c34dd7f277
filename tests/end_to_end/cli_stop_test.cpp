// A batch that does not end by itself: SIGTERM, SIGINT and --wait on paced
// units. Each leaves the summary, a record for every chip that was started,
// its exit status, and ports that the next run can open at once.

#include <signal.h>

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "end_to_end/simulator.h"

using korvel::testing::CliRun;
using korvel::testing::Matching;
using korvel::testing::RunCli;
using korvel::testing::Simulator;

namespace {

TEST(CliStop, SignalsAndTheWaitLimitEndTheBatchWithSummaryAndRecords) {
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString image = files.filePath("app.bin");
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(65536, '\x5A'));
    file.close();
    // Sixteen blocks at half a second each: the batch is well under way
    // when it is cut short.
    Simulator sim;
    ASSERT_TRUE(sim.start(2, {"--pace", "--program-time", "500"})) << sim.error().toStdString();

    const struct {
        const char* name;
        int signal; // 0: none, --wait ends it
        QStringList extra;
        int exitCode;
        QString message;
    } cases[] = {
        {"SIGTERM", SIGTERM, {}, 143, "Stopped by the operator."},
        {"SIGINT", SIGINT, {}, 130, "Stopped by the operator."},
        {"--wait",
         0,
         {"--wait", "1500"},
         1,
         "Not finished within --wait 1500 ms: the operation was ended."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString records = files.filePath(QString("%1.jsonl").arg(c.name));
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("KORVEL_PORTS");
        cli.setProcessEnvironment(env);
        cli.start(KORVEL_CLI_PATH, QStringList{"auto", "--chip", "LKS32MC088C8Tx", "--load", image,
                                               "--records", records, "--port", sim.allUnits()} +
                                       c.extra);
        ASSERT_TRUE(cli.waitForStarted(10000));
        // Both channels programming: the signal comes mid-run.
        QByteArray out;
        const QDeadlineTimer deadline(30000);
        while (out.count("开始芯片编程...") < 2 && !deadline.hasExpired() &&
               cli.state() == QProcess::Running) {
            cli.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
            out += cli.readAllStandardOutput();
        }
        ASSERT_EQ(out.count("开始芯片编程..."), 2) << out.toStdString();
        if (c.signal != 0) ::kill(static_cast<pid_t>(cli.processId()), c.signal);
        ASSERT_TRUE(cli.waitForFinished(30000));
        out += cli.readAllStandardOutput();
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), c.exitCode) << out.toStdString() << err.toStdString();

        const QStringList lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
        const QString verdict = c.signal != 0 ? "FAILED: " + c.message : "TIMED OUT";
        for (int unit : {1, 2})
            EXPECT_EQ(Matching(lines,
                               "^Channel " + QString::number(unit) + " \\(" + sim.unit(unit) +
                                   ", unit \".*\"\\): " + QRegularExpression::escape(verdict) + "$")
                          .size(),
                      1)
                << out.toStdString();

        QFile recorded(records);
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        const QStringList recordLines =
            QString::fromUtf8(recorded.readAll()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(recordLines.size(), 2);
        for (const QString& line : recordLines) {
            const QJsonObject r = QJsonDocument::fromJson(line.toUtf8()).object();
            // A stop is a result of its own, not a failure; a cut-off has no code.
            if (c.signal != 0)
                EXPECT_EQ(r["result"].toString(), "0xe1") << line.toStdString();
            else
                EXPECT_TRUE(r.contains("result") && r["result"].isNull()) << line.toStdString();
            EXPECT_EQ(r["message"].toString(), c.message);
            EXPECT_EQ(r["image"].toString(), image);
        }

        // The ports were let go: the next run takes them at once.
        const CliRun next = RunCli({"discover", "--port", sim.allUnits()});
        EXPECT_EQ(next.exitCode, 0) << (next.out + next.err).toStdString();
        EXPECT_EQ(Matching(next.outLines(), "\\): FOUND$").size(), 2) << next.out.toStdString();
    }
}

} // namespace
