// korvel-qmt-cli discover against a unit played by the test on a
// pseudo-terminal: one that sends a stray frame before its identity.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include "app/pseudo_terminal.h"
#include "link/protocol.h"
#include "support/packets.h"

namespace kt = korvel::testing;

namespace {

std::string AsString(const kt::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(CliDiscoveryLateUnit, AStrayFrameBeforeTheIdentityDoesNotEndTheWait) {
    // How long after its stray frame the unit sends its identity.
    for (const int lateMs : {1, 600}) {
        kt::PseudoTerminal unit;
        ASSERT_TRUE(unit.ok());
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("KORVEL_PORTS");
        cli.setProcessEnvironment(env);
        cli.start(KORVEL_CLI_PATH, {"discover", "--wait", "5000", "--port",
                                    QString::fromStdString(unit.slaveName())});
        const auto request = unit.receive(korvel::link::kIdentifyWire.size());
        ASSERT_EQ(request, kt::Bytes(korvel::link::kIdentifyWire.begin(),
                                     korvel::link::kIdentifyWire.end()));
        ASSERT_TRUE(unit.send(AsString(kt::Wire(kt::MakePacket(0x55, {1, 2, 3})))));
        QTest::qWait(lateMs); // the unit is slow, not the test
        ASSERT_TRUE(
            unit.send(AsString(kt::Wire(kt::IdentityReply("Korvel200QMT Late Unit V1.06,")))));
        ASSERT_TRUE(cli.waitForFinished(15000));
        const QString out = QString::fromUtf8(cli.readAllStandardOutput());
        EXPECT_EQ(cli.exitCode(), 0)
            << lateMs << " ms\n"
            << out.toStdString() << cli.readAllStandardError().toStdString();
        EXPECT_TRUE(out.contains("未找到设备!")) << "the stray frame is reported";
        EXPECT_TRUE(out.contains("找到设备：Korvel200QMT Late Unit V1.06,!")) << out.toStdString();
    }
}

} // namespace
