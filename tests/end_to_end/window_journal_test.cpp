// korvel-qmt killed with SIGKILL in the middle of a run: the journal it
// leaves holds every line written before the kill, and the next start turns
// it into a log file and says so.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

#include "end_to_end/simulator.h"

namespace korvel::testing {
namespace {

QString ReadText(const QString& path) {
    if (path.isEmpty()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// The one file in `folder` whose name matches `pattern`, or "".
QString OnlyFile(const QString& folder, const QString& pattern) {
    const QStringList names = QDir(folder).entryList({pattern}, QDir::Files);
    return names.size() == 1 ? QDir(folder).filePath(names.front()) : QString();
}

class WindowJournal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(programDir.isValid() && workDir.isValid() && dataHome.isValid());
        // The program's folder is the executable's: a link to it in a folder
        // of this test keeps the logs of parallel tests apart.
        program = programDir.filePath("korvel-qmt");
        const QByteArray from = QByteArray(KORVEL_BIN_DIR) + "/korvel-qmt";
        if (::link(from.constData(), QFile::encodeName(program).constData()) != 0) {
            ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(from), program));
        }
        // No box about a missing firmware file stands before the discovery.
        QFile firmware(workDir.filePath("KorvelQMT.FWR"));
        ASSERT_TRUE(firmware.open(QIODevice::WriteOnly));
    }

    void Launch(QProcess& window) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KORVEL_PORTS", sim.allUnits());
        env.insert("XDG_DATA_HOME", dataHome.path());
        window.setProcessEnvironment(env);
        window.setWorkingDirectory(workDir.path());
        window.start(program, {});
        ASSERT_TRUE(window.waitForStarted(10000));
    }

    static void Kill(QProcess& window) {
        window.kill();
        window.waitForFinished(10000);
    }

    QTemporaryDir programDir{QString(KORVEL_BIN_DIR) + "/journal-test-XXXXXX"};
    QTemporaryDir workDir;
    QTemporaryDir dataHome;
    QString program;
    Simulator sim;
};

TEST_F(WindowJournal, ARunKilledMidWorkIsRecoveredByTheNextStart) {
    ASSERT_TRUE(sim.start(2)) << sim.error().toStdString();
    QProcess first;
    Launch(first);
    // The discovery writes a line for each unit found.
    QString journal;
    QString written;
    const bool found = QTest::qWaitFor(
        [&] {
            journal = OnlyFile(programDir.path(), "QMTx_*.journal");
            written = ReadText(journal);
            return written.count(QString::fromUtf8("找到设备：")) == 2;
        },
        30000);
    Kill(first);
    ASSERT_TRUE(found) << written.toStdString();
    ASSERT_TRUE(QFile::exists(journal));
    EXPECT_TRUE(written.contains("Log files folder: " + programDir.path() + "/"));

    QProcess second;
    Launch(second);
    QString recovered;
    const bool recoveredFound = QTest::qWaitFor(
        [&] {
            recovered = OnlyFile(programDir.path(), "QMTx_*_recovered.log");
            return !recovered.isEmpty() &&
                   ReadText(OnlyFile(programDir.path(), "QMTx_*.journal"))
                       .contains("Recovered the log of a run that did not end cleanly");
        },
        30000);
    const QString secondJournal = ReadText(OnlyFile(programDir.path(), "QMTx_*.journal"));
    Kill(second);
    ASSERT_TRUE(recoveredFound) << secondJournal.toStdString();

    // Every line written before the kill, whole, and nothing else.
    const QString log = ReadText(recovered);
    EXPECT_TRUE(log.startsWith(written)) << log.toStdString();
    EXPECT_TRUE(log.endsWith("\r\n"));
    const int lines = static_cast<int>(log.count("\r\n"));
    EXPECT_TRUE(secondJournal.contains("Recovered the log of a run that did not end cleanly: " +
                                       recovered + " (" + QString::number(lines) + " lines)"))
        << secondJournal.toStdString();
}

} // namespace
} // namespace korvel::testing
