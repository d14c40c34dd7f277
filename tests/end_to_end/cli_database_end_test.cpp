// Nothing waits on the production database at the end of a run: with the
// PostgreSQL server stopped (SIGSTOP) in the middle of a batch, the command
// ends within about a second of its batch, its ledger verdicts wait in the
// ledger spool and reach the ledger at the next start, as the records say.
// SIGINT while the start-up connect hangs ends the command at once.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <iostream>
#include <map>

#include "end_to_end/simulator.h"
#include "support/postgres_server.h"

using korvel::testing::CliRun;
using korvel::testing::PostgresServer;
using korvel::testing::RunCli;
using korvel::testing::Simulator;

namespace {

const QString kChip = "LKS32MC088C8Tx"; // 64 KiB flash at 0

// The ledger's rows of a series: number -> state.
std::map<quint32, QString> Ledger(const QString& db, const QString& series) {
    std::map<quint32, QString> out;
    const CliRun run = RunCli({"serial", "list", "--db", db, "--series", series});
    for (const QString& line : run.outLines()) {
        const QStringList f = line.split('\t');
        if (f.size() >= 2) out[f[0].toUInt(nullptr, 16)] = f[1];
    }
    return out;
}

class CliDatabaseEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(files.isValid());
        QFile image(File("app.bin"));
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        image.write(QByteArray(64 * 1024, '\x5A'));
    }
    QString File(const QString& name) const { return files.filePath(name); }
    QStringList Auto(const Simulator& sim, const QString& db, const QString& records) const {
        return {"auto",
                "--chip",
                kChip,
                "--load",
                File("app.bin"),
                "--port",
                sim.allUnits(),
                "--db",
                db,
                "--records",
                records,
                "--set",
                "CheckBoxSN=1",
                "--set",
                "ChkBoxPCSN=1",
                "--serial-series",
                "end",
                "--station",
                "line-7"};
    }
    QTemporaryDir files;
};

TEST_F(CliDatabaseEnd, AFrozenServerHoldsNeitherTheEndOfTheRunNorItsVerdicts) {
    PostgresServer server;
    ASSERT_TRUE(server.Start()) << server.error();
    const std::string url = server.NewDatabase("ledger_end");
    ASSERT_FALSE(url.empty()) << server.error();
    // The default deadlines (5 s each): the end must not wait for them.
    const QString db = QString::fromStdString(url);
    Simulator sim;
    // Unit 2's chips fail their verification, numbered: the ledger has both
    // verdicts to take.
    ASSERT_TRUE(sim.start(4, {"--pace", "--program-time", "50", "--fault", "2:bad-byte:0x10"}))
        << sim.error().toStdString();

    QProcess batch;
    batch.start(KORVEL_CLI_PATH, Auto(sim, db, File("r1.jsonl")));
    ASSERT_TRUE(batch.waitForStarted());
    QByteArray out;
    while (!out.contains("开始芯片编程") && batch.state() == QProcess::Running) {
        batch.waitForReadyRead(100);
        out += batch.readAllStandardOutput();
    }
    ASSERT_EQ(batch.state(), QProcess::Running) << "the batch ended before the freeze";
    ASSERT_TRUE(server.Freeze()) << server.error();
    // The batch ends when its summary is printed.
    while (!out.contains("Channel 1 (") && batch.state() == QProcess::Running) {
        batch.waitForReadyRead(100);
        out += batch.readAllStandardOutput();
    }
    QElapsedTimer sinceBatch;
    sinceBatch.start();
    const bool ended = batch.waitForFinished(30000);
    const qint64 endMs = sinceBatch.elapsed();
    server.Thaw();
    ASSERT_TRUE(ended) << "the run waited for the database";
    const QString err = QString::fromUtf8(batch.readAllStandardError());
    std::cout << "[ measured ] command end - batch end: " << endMs << " ms\n";
    EXPECT_LT(endMs, 3000) << "the promise is 1 s; a loaded machine gets some room";
    EXPECT_EQ(batch.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("ledger entries wait in ")) << err.toStdString();

    // Back: the next run's start takes the waiting verdicts first.
    const CliRun next = RunCli(Auto(sim, db, File("r2.jsonl")));
    ASSERT_EQ(next.exitCode, 1) << next.out.toStdString() << next.err.toStdString();
    EXPECT_TRUE(next.out.contains("of an earlier run taken from")) << next.out.toStdString();
    const auto ledger = Ledger(db, "end");
    int checked = 0;
    QFile records(File("r1.jsonl"));
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    while (!records.atEnd()) {
        const QJsonObject record = QJsonDocument::fromJson(records.readLine()).object();
        const QString serial = record.value("serialNumber").toString();
        ASSERT_FALSE(serial.isEmpty()) << "every chip was numbered";
        const quint32 number = serial.toUInt(nullptr, 16);
        const QString expected = record.value("result").toString() == "0x06" ? "good" : "failed";
        ASSERT_EQ(ledger.count(number), 1u) << number;
        EXPECT_EQ(ledger.at(number), expected) << "number " << number;
        ++checked;
    }
    EXPECT_EQ(checked, 4);
}

// A TCP listener on the loopback that takes connections and never answers.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        ::listen(fd_, 16);
    }
    ~SilentListener() {
        if (client_ >= 0) ::close(client_);
        ::close(fd_);
    }
    int port() const { return port_; }
    // Waits at most `ms` for a client, and holds its connection.
    bool Accept(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1) return false;
        client_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return client_ >= 0;
    }

private:
    int fd_ = -1;
    int client_ = -1;
    int port_ = 0;
};

TEST_F(CliDatabaseEnd, SigintDuringAHungConnectEndsTheCommandAtOnce) {
    SilentListener listener;
    const QString db =
        QString("postgresql://line@127.0.0.1:%1/korvel?connect_timeout=60").arg(listener.port());
    Simulator sim;
    ASSERT_TRUE(sim.start(1)) << sim.error().toStdString();
    QProcess run;
    run.start(KORVEL_CLI_PATH, Auto(sim, db, File("r.jsonl")));
    ASSERT_TRUE(run.waitForStarted());
    ASSERT_TRUE(listener.Accept(30000)) << "the command never connected";
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(static_cast<pid_t>(run.processId()), SIGINT);
    const bool ended = run.waitForFinished(30000);
    const qint64 tookMs = sinceSignal.elapsed();
    ASSERT_TRUE(ended);
    std::cout << "[ measured ] SIGINT to the end during a hung connect: " << tookMs << " ms\n";
    EXPECT_LT(tookMs, 3000) << "the promise is 1 s; a loaded machine gets some room";
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 130) << run.readAllStandardError().toStdString();
}

} // namespace
