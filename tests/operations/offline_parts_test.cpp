// The chips the units finish on their own, as the session takes their
// reports off the wire: counted, totalled and recorded like chips finished
// on line, also on the channels the off-line start leaves unconnected.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "images/sha256.h"
#include "logging/chip_record.h"
#include "operation_fixture.h"
#include "operations/session.h"
#include "operations/steps/chip_records.h"
#include "support/engine_access.h"
#include "support/packets.h"

using namespace korvel;
namespace kt = korvel::testing;
using kt::Bytes;

namespace {

// A report whose eight bytes add up to 0, then the two CRC bytes nobody checks.
Bytes Report(std::uint8_t stage, std::uint8_t result = 0) {
    Bytes r = {0xFD, stage, result, 0, 0, 0, 0, 0};
    std::uint8_t sum = 0;
    for (auto b : r)
        sum = static_cast<std::uint8_t>(sum + b);
    r[7] = static_cast<std::uint8_t>(0x100 - sum);
    r.push_back(0);
    r.push_back(0);
    return r;
}

class SteppedRecordClock : public operations::RecordClock {
public:
    std::uint64_t now = 0;
    logging::LocalTime localTime() override { return {2026, 12, 15, 14, 5, 33, 120, 3600}; }
    std::uint64_t steadyMs() override { return now; }
};

class OfflineParts : public kt::OperationFixture {
protected:
    SteppedRecordClock recordClock;
    std::vector<logging::ChipRecord> records;

    void SetUp() override {
        OperationFixture::SetUp();
        session.state().chip.name = "LKS32MC088C8Tx";
        session.state().productName = "motor.hex";
        session.state().image.flashCrc = 0x1A2B;
        session.state().image.flashAcc = 0xF00D;
        session.state().image.imageLoaded = true;
        session.offlineParts().setRecords(
            &recordClock, [this](const logging::ChipRecord& r) { records.push_back(r); });
    }
    void Receive(int c, const Bytes& packet) { engine.onBytesReceived(c, kt::Wire(packet)); }
    bool HasLine(const std::string& line) const {
        const std::vector<std::string> lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

} // namespace

TEST_F(OfflineParts, FinishedChipsAreCountedTotalledAndRecorded) {
    OpenPort(1);
    operations::EngineTestAccess::Channel(engine, 1).operation.unit =
        "Korvel200QMT Gang Programmer V1.06, SN 00002";
    recordClock.now = 1000;
    Receive(1, Report(0x10));
    Receive(1, Report(0x70));
    recordClock.now = 1750;
    Receive(1, Report(0xF0, 0x06));
    // The next chip's start was not seen: its duration is not known.
    Receive(1, Report(0xF0, 0x2C));

    EXPECT_TRUE(HasLine(ChannelLine(1, "Progrmming Completed : Failed : Error=0x2c!")));
    EXPECT_TRUE(HasLine(">---------- Total OK Number is : 1, NG is 1 ----------"));
    EXPECT_EQ(session.runLogs().counters().okTotal, 1u);
    EXPECT_EQ(session.runLogs().counters().ngTotal, 1u);

    ASSERT_EQ(records.size(), 2u);
    const logging::ChipRecord& good = records[0];
    EXPECT_EQ(good.channel, 2);
    EXPECT_EQ(good.operation, "offline");
    EXPECT_EQ(good.unit, "Korvel200QMT Gang Programmer V1.06, SN 00002");
    EXPECT_EQ(good.chip, "LKS32MC088C8Tx");
    EXPECT_EQ(good.image, "motor.hex");
    EXPECT_EQ(good.flashCrc, 0x1A2B);
    EXPECT_EQ(good.flashAcc, 0xF00D);
    EXPECT_EQ(good.resultCode, std::optional<std::uint8_t>(0x06));
    EXPECT_EQ(good.resultMessage, "操作成功！");
    EXPECT_EQ(good.durationMs, std::optional<std::uint64_t>(750));

    const logging::ChipRecord& failed = records[1];
    EXPECT_EQ(failed.resultCode, std::optional<std::uint8_t>(0x2C));
    EXPECT_EQ(failed.resultMessage, "Flash Memory错误！");
    EXPECT_FALSE(failed.durationMs.has_value());
    EXPECT_EQ(logging::ChipRecordLine(failed).find("durationMs"), std::string::npos);
}

// A unit this run downloaded into makes chips of that job: its records name
// the job as its chips on line do (hash, image, SHA-256, checksums), whatever
// is loaded afterwards; another unit's chips keep what is loaded.
TEST_F(OfflineParts, AUnitsChipsNameTheJobDownloadedIntoIt) {
    session.state().chip.chipSelected = true;
    session.state().imagePath = "/jobs/motor.hex";
    session.state().imageSha256 = std::string(64, 'b');
    session.FreezeJob();
    const std::string hash = images::HexDigest(session.job().hash);
    session.offlineParts().noteDownloaded(0, session.sharedJob());
    // The operator loads something else, then the unit reports a chip.
    session.state().chip.name = "SC32F5232JV1G";
    session.state().imagePath = "/jobs/other.hex";
    session.state().imageSha256 = std::string(64, 'c');
    session.state().image.flashCrc = 0x1111;
    OpenPort(0);
    OpenPort(1);
    Receive(0, Report(0xF0, 0x06));
    Receive(1, Report(0xF0, 0x06));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].chip, "LKS32MC088C8Tx");
    EXPECT_EQ(records[0].image, "/jobs/motor.hex");
    EXPECT_EQ(records[0].imageSha256, std::string(64, 'b'));
    EXPECT_EQ(records[0].flashCrc, 0x1A2B);
    EXPECT_EQ(records[0].jobHash, hash);
    EXPECT_EQ(records[1].image, "/jobs/other.hex");
    EXPECT_EQ(records[1].imageSha256, std::string(64, 'c'));
    EXPECT_TRUE(records[1].jobHash.empty());
}

// Without a job loaded (the command line's `offline` without --project) the
// program does not know what the units were given: chip, image and checksums
// are left out of the record, never made up.
TEST_F(OfflineParts, WithoutALoadedJobTheRecordLeavesItsFieldsOut) {
    session.state().image.imageLoaded = false;
    session.state().chip.chipSelected = false;
    OpenPort(0, /*connected=*/false);
    Receive(0, Report(0x10));
    Receive(0, Report(0xF0, 0x06));
    ASSERT_EQ(records.size(), 1u);
    const std::string line = logging::ChipRecordLine(records[0]);
    for (const char* field : {"\"chip\"", "\"image\"", "\"flashCrc\"", "\"flashAcc\"", "\"unit\""})
        EXPECT_EQ(line.find(field), std::string::npos) << field << " in " << line;
    EXPECT_NE(line.find("\"result\":\"0x06\""), std::string::npos) << line;
}

// The off-line start reopens the ports and restarts the first unit only. Its
// acknowledgement arrives on a channel that is no longer connected and that
// nobody asked for an identity: it is no unit refused. The reports that
// follow on the unconnected channels are still taken.
TEST_F(OfflineParts, TheOffLineStartTakesReportsAndNoStrayRejection) {
    source.ports = {"P0", "P1"};
    ports.openable["P0"] = true;
    ports.openable["P1"] = true;
    engine.ReopenPortsForOffline();
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].channel, 0);
    EXPECT_EQ(Sent()[0].header.command, link::kCmdFinishRestart);

    const std::string panelBefore = surface.infoPanel;
    Receive(0, kt::MakePacket(link::kCmdFinishRestart, {0x06, 0}));
    Receive(1, Report(0x10));
    Receive(0, Report(0xF0, 0x06));

    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           GeneralLine("Start Off-Line Programming......"),
                           ChannelLine(1, "Initial Programming Interface ...."),
                           ChannelLine(0, "Progrmming Completed : Successed !"),
                           ChannelLine(0, "OK=1, NG=0."),
                           ">---------- Total OK Number is : 1, NG is 0 ----------",
                       }));
    EXPECT_EQ(surface.infoPanel, panelBefore);
    EXPECT_EQ(records.size(), 1u);
}
