// Records spooled while PostgreSQL is down reach it under any form of its
// URL: by the next run that names the database otherwise, and by `records
// flush`; a run for another database says that they wait, and how to send
// them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>

#include "end_to_end/simulator.h"
#include "support/postgres_server.h"

using korvel::testing::CliRun;
using korvel::testing::PostgresServer;
using korvel::testing::RunCli;
using korvel::testing::Simulator;

namespace {

int SpoolLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(file.readAll().count('\n'));
}

class CliSpoolIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(files.isValid());
        // A data folder of the test's own: the notices of other spools are
        // the subject here.
        dataHome_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", files.filePath("data").toLocal8Bit());
        QFile image(files.filePath("app.bin"));
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        image.write(QByteArray(16 * 1024, '\x5a'));
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", dataHome_); }

    CliRun Auto(const Simulator& sim, const QString& db) {
        return RunCli({"auto", "--chip", "LKS32MC088C8Tx", "--load", files.filePath("app.bin"),
                       "--port", sim.allUnits(), "--db", db});
    }
    int Stored(const QString& db) {
        const CliRun list = RunCli({"records", "list", "--db", db, "--json"});
        EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
        return static_cast<int>(QJsonDocument::fromJson(list.out.toUtf8()).array().size());
    }

    QTemporaryDir files;
    QByteArray dataHome_;
};

TEST_F(CliSpoolIdentity, RecordsSpooledUnderOneUrlReachTheDatabaseUnderAnother) {
    PostgresServer server;
    ASSERT_TRUE(server.Start()) << server.error();
    const std::string given = server.NewDatabase("spooled");
    ASSERT_FALSE(given.empty()) << server.error();
    // postgresql:///spooled?host=SOCKETS&user=postgres, and other forms of it.
    const QString sockets = QString::fromStdString(given).section("host=", 1).section('&', 0, 0);
    const QString formA = QString::fromStdString(given) + "&connect_timeout=2";
    const QString formB =
        "postgresql://postgres@" + QUrl::toPercentEncoding(sockets) + ":5432/spooled";
    const QString formC = "postgres:///spooled?user=postgres&answer_timeout=3&host=" + sockets;
    Simulator sim;
    ASSERT_TRUE(sim.start(2)) << sim.error().toStdString();

    ASSERT_TRUE(server.Halt()) << server.error();
    const CliRun down = Auto(sim, formA);
    ASSERT_EQ(down.exitCode, 0) << down.err.toStdString();
    const QString notice = "Production database unreachable: ";
    ASSERT_TRUE(down.err.contains(notice)) << down.err.toStdString();
    const QString spool = down.err.section(" wait in ", 1).section(" (", 0, 0);
    EXPECT_EQ(SpoolLines(spool), 2) << spool.toStdString();
    struct stat status {};
    ASSERT_EQ(::stat(spool.toLocal8Bit().constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u) << "records name operators";

    // A run for another database says what waits, and how to send it.
    const QString sqlite = "sqlite:" + files.filePath("other.sqlite");
    const CliRun elsewhere = Auto(sim, sqlite);
    ASSERT_EQ(elsewhere.exitCode, 0) << elsewhere.err.toStdString();
    EXPECT_TRUE(elsewhere.err.contains("Records for another database wait: 2 records for "
                                       "postgresql://postgres@" +
                                       QUrl::toPercentEncoding(sockets) + ":5432/spooled in " +
                                       spool +
                                       "; send them with: korvel-qmt-cli records flush "
                                       "--db postgresql://postgres@"))
        << elsewhere.err.toStdString();
    // Still down: flush says so (4), and the records stay.
    const CliRun flushDown = RunCli({"records", "flush", "--db", formB});
    EXPECT_EQ(flushDown.exitCode, 4) << flushDown.err.toStdString();
    EXPECT_EQ(SpoolLines(spool), 2);

    ASSERT_TRUE(server.Resume()) << server.error();
    const CliRun flushed = RunCli({"records", "flush", "--db", formB});
    EXPECT_EQ(flushed.exitCode, 0) << flushed.err.toStdString();
    EXPECT_TRUE(flushed.out.startsWith("2 records sent to ")) << flushed.out.toStdString();
    EXPECT_EQ(SpoolLines(spool), 0);
    EXPECT_EQ(Stored(formC), 2);
    const CliRun again = RunCli({"records", "flush", "--db", formC});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains("0 records sent")) << again.out.toStdString();

    // Spooled again under one form; the next run under another sends them
    // before its own.
    ASSERT_TRUE(server.Halt()) << server.error();
    ASSERT_EQ(Auto(sim, formA).exitCode, 0);
    EXPECT_EQ(SpoolLines(spool), 2);
    ASSERT_TRUE(server.Resume()) << server.error();
    const CliRun next = Auto(sim, formC);
    ASSERT_EQ(next.exitCode, 0) << next.err.toStdString();
    EXPECT_FALSE(next.err.contains("another database")) << next.err.toStdString();
    EXPECT_EQ(SpoolLines(spool), 0);
    EXPECT_EQ(Stored(formB), 6);
}

} // namespace
