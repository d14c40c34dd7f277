// The edges of the production store on the command line: a --db that cannot
// be a database stops a run before anything is sent, a command that only
// reads never makes a database, a --records that is not a regular file is
// refused at once, and no password reaches the summary or stderr.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>

#include "end_to_end/simulator.h"

using korvel::testing::CliRun;
using korvel::testing::RunCli;
using korvel::testing::Simulator;

namespace {

std::string Shown(const CliRun& run) {
    return "exit " + std::to_string(run.exitCode) + "\nstdout:\n" + run.out.toStdString() +
           "\nstderr:\n" + run.err.toStdString();
}

class CliStoreEdges : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(files.isValid());
        QFile image(File("app.bin"));
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        image.write(QByteArray(1024, '\x5A'));
    }
    QString File(const QString& name) const { return files.filePath(name); }
    QStringList Auto(const QString& port, const QString& db) const {
        return {"auto",   "--chip", "LKS32MC088C8Tx", "--load", File("app.bin"),
                "--port", port,     "--db",           db};
    }
    QTemporaryDir files;
};

// A folder, a device or a file of something else as --db: the run stops
// before a port is opened (usage status, not the outage's 4) and nothing is
// made beside it.
TEST_F(CliStoreEdges, ADbThatCannotBeADatabaseStopsTheRunAtStart) {
    ASSERT_TRUE(QDir(files.path()).mkdir("folder.sqlite"));
    QFile junk(File("junk.sqlite"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("these are not the pages of a database\n");
    junk.close();
    const bool journalBefore = QFileInfo::exists("/dev/null-journal");
    const struct {
        QString path;
        QString why;
    } cases[] = {
        {File("folder.sqlite"), "is a folder"},
        {"/dev/null", "is a device"},
        {File("junk.sqlite"), "is not an SQLite database"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(Auto(File("no-such-port"), "sqlite:" + c.path));
        EXPECT_EQ(run.exitCode, 2) << Shown(run);
        EXPECT_TRUE(run.err.contains(c.path + " " + c.why)) << Shown(run);
        EXPECT_FALSE(run.err.contains("unreachable")) << Shown(run);
        const CliRun list = RunCli({"records", "list", "--db", "sqlite:" + c.path});
        EXPECT_EQ(list.exitCode, 1) << Shown(list);
        EXPECT_TRUE(list.err.contains(c.path + " " + c.why)) << Shown(list);
    }
    EXPECT_FALSE(QFileInfo::exists(File("folder.sqlite-journal")));
    EXPECT_FALSE(QFileInfo::exists(File("folder.sqlite.spool")));
    if (!journalBefore) {
        EXPECT_FALSE(QFileInfo::exists("/dev/null-journal"));
    }
}

// A mistyped path is said, not read as "no records": no folder, no file.
TEST_F(CliStoreEdges, ReadingCommandsNeverMakeADatabase) {
    const QString path = File("missing/dir/x.sqlite");
    const QString db = "sqlite:" + path;
    const QList<QStringList> commands = {
        {"records", "list", "--db", db},
        {"records", "yield", "--by", "unit", "--db", db},
        {"serial", "show", "--db", db},
        {"serial", "list", "--db", db},
        {"report", "--html", File("shift.html"), "--db", db},
    };
    for (const QStringList& command : commands) {
        const CliRun run = RunCli(command);
        EXPECT_EQ(run.exitCode, 1) << command.join(' ').toStdString() << Shown(run);
        EXPECT_TRUE(run.err.contains("the file " + path + " does not exist")) << Shown(run);
    }
    EXPECT_FALSE(QFileInfo::exists(File("missing")));
    EXPECT_FALSE(QFileInfo::exists(File("shift.html")));
}

// A FIFO without a reader, a device or a folder as --records is refused at
// once, before a port is opened.
TEST_F(CliStoreEdges, RecordsThatAreNotARegularFileAreRefusedAtOnce) {
    const QString fifo = File("records.fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    for (const QString& target : {fifo, QString("/dev/full"), files.path()}) {
        QStringList args = Auto(File("no-such-port"), "sqlite:" + File("p.sqlite"));
        args << "--records" << target;
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.exitCode, 2) << Shown(run);
        EXPECT_LT(run.elapsedMs, 10000) << Shown(run);
        EXPECT_TRUE(run.err.contains("Cannot write the records file " + target + ": it is"))
            << Shown(run);
    }
}

// The password of --db, in the user part or a parameter, is in neither the
// summary's arguments nor the outage notice.
TEST_F(CliStoreEdges, NoPasswordReachesTheSummaryOrTheNotices) {
    Simulator sim;
    ASSERT_TRUE(sim.start(1)) << sim.error().toStdString();
    const QString summary = File("summary.json");
    const QString db =
        "postgresql://u:S3cr3t?PW@127.0.0.1:1/db?password=Other1PW&sslpassword=K3yPW";
    QStringList args = Auto(sim.allUnits(), db);
    args << "--summary-json" << summary;
    // The records wait in a spool of this test's own, not the user's.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", files.path().toLocal8Bit());
    const CliRun run = RunCli(args);
    if (dataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", dataHome);
    EXPECT_EQ(run.exitCode, 0) << Shown(run);
    EXPECT_TRUE(run.err.contains("Production database unreachable")) << Shown(run);
    QFile file(summary);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString document = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(document.contains("postgresql://u@127.0.0.1:1/db")) << document.toStdString();
    for (const char* secret : {"S3cr3t", "Other1PW", "K3yPW"}) {
        EXPECT_FALSE(document.contains(secret)) << document.toStdString();
        EXPECT_FALSE(run.err.contains(secret)) << Shown(run);
        EXPECT_FALSE(run.out.contains(secret)) << Shown(run);
    }
}

} // namespace
