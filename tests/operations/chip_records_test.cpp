// Chip records: which finished operations make one, and what it holds.

#include "operations/steps/chip_records.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "images/serial_number_form.h"
#include "images/sha256.h"
#include "operations/commands/image_commands.h"
#include "operations/engine/operator_texts.h"
#include "operations/steps/operation_starters.h"
#include "reply_fixture.h"
#include "support/engine_access.h"

using namespace korvel;
using namespace korvel::operations;
namespace kt = korvel::testing;
using nlohmann::json;

namespace {

// Stands still until a test sets it, so times and durations in the records can be compared
// exactly.
class FakeRecordClock : public RecordClock {
public:
    // The last two values are 120 milliseconds and an offset of 3600 seconds from UTC, which the
    // record prints as .120+01:00.
    logging::LocalTime local{2026, 12, 15, 14, 5, 33, 120, 3600};
    // Durations come from this counter and not from the local time, which stays the same
    // throughout.
    std::uint64_t steady = 0;
    logging::LocalTime localTime() override { return local; }
    std::uint64_t steadyMs() override { return steady; }
};

constexpr const char* kUnit = "Korvel200QMT Gang Programmer V1.06, SN 00001";

class ChipRecordsTest : public kt::ReplyFixture {
protected:
    void SetUp() override {
        ReplyFixture::SetUp();
        // Cleared first, so that the identity reply below is what connects the channel and fills
        // in its unit name.
        operations::EngineTestAccess::Channel(engine, 0).link.connected = false;
        // The unit's identity reaches the channel the way discovery finds it.
        engine.onBytesReceived(0, kt::Wire(kt::IdentityReply(kUnit)));
        ASSERT_TRUE(engine.channel(0).link.connected);
        auto& state = session.state();
        state.chip.name = "LKS32MC088C8Tx";
        state.productName = "app.hex";
        state.image.flashCrc = 0x1A2B;
        state.image.flashAcc = 0xF00D;
        FillImage();
    }

    // Goes through the text line and parses it back, so the tests check what would be written and
    // not just the fields in memory.
    std::vector<json> RecordsAsJson() const {
        std::vector<json> out;
        for (const auto& r : records)
            out.push_back(json::parse(logging::ChipRecordLine(r)));
        return out;
    }

    FakeRecordClock recordClock;
    std::vector<logging::ChipRecord> records;
    // Declared last because it uses the clock and its callback fills the vector; members are
    // destroyed in reverse order, so it goes before both.
    ChipRecords chipRecords{session, recordClock,
                            [this](const logging::ChipRecord& r) { records.push_back(r); }};
};

TEST_F(ChipRecordsTest, AGoodAutomaticSequenceRecordsWhatItStartedWith) {
    session.settings().snEnable = images::kSnEnabled;
    session.settings().snValue = 0x123; // the units write no number on line
    // The start is at 1000 and the end at 1750, which gives the 750 ms expected below.
    recordClock.steady = 1000;
    StartBlankCheck(Frozen(), 0, BlankCheckMode::Automatic);
    Status(0, 0x00);
    EXPECT_EQ(engine.channel(0).operation.currentOperation, CodeValue(OperationCode::ProgramFlash));
    // The number the ledger gave this chip on line (see serial_ledger.h).
    operations::EngineTestAccess::Channel(engine, 0).operation.serialNumber = 0x122;
    // One acknowledgement for each 4 KB block completes the programming and leads to the
    // verification.
    Acknowledge(0, kFlashKB / 4);
    // Changed while the sequence is running: the record must keep app.hex and 0x1a2b, the values
    // from its start.
    session.state().productName = "other.hex";
    session.state().image.flashCrc = 0;
    recordClock.steady = 1750;
    AnswerReadsWithImage(0);

    ASSERT_TRUE(Idle(0));
    ASSERT_EQ(records.size(), 1u);
    // The whole object is compared, so a missing or additional key fails as well. The serial
    // number is the channel's 0x122, padded to eight digits, and not the 0x123 in the settings.
    EXPECT_EQ(RecordsAsJson()[0], (json{{"time", "2026-12-15T14:05:33.120+01:00"},
                                        {"channel", 1},
                                        {"operation", "auto"},
                                        {"unit", kUnit},
                                        {"chip", "LKS32MC088C8Tx"},
                                        {"image", "app.hex"},
                                        {"jobHash", images::HexDigest(session.job().hash)},
                                        {"flashCrc", "0x1a2b"},
                                        {"flashAcc", "0xf00d"},
                                        {"serialNumber", "0x00000122"},
                                        {"result", "0x06"},
                                        {"message", "操作成功！"},
                                        {"durationMs", 750},
                                        {"retries", 0}}));
}

// The file the job was loaded from, and its SHA-256 as it was loaded, as
// both front ends record it; a file loaded during the batch changes neither.
TEST_F(ChipRecordsTest, TheRecordNamesTheFileTheJobCameFromWithItsSha256) {
    // The process id keeps test programs that run at the same time in separate folders.
    const auto dir =
        std::filesystem::temp_directory_path() / ("chip-records-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Returns the full path; the stream is closed by then, so the file can be hashed at once.
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    NoteImageFile(session.state(), write("app.hex", "abc"));
    StartBlankCheck(Frozen(), 0, BlankCheckMode::Automatic);
    // Noted after the start, so the session names another file by the time the record is made.
    NoteImageFile(session.state(), write("other.hex", "other"));
    Status(0, 0x00);
    Acknowledge(0, kFlashKB / 4);
    AnswerReadsWithImage(0);
    ASSERT_TRUE(Idle(0));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].image, (dir / "app.hex").string());
    // This is the SHA-256 of the three bytes abc, the contents of app.hex and not of other.hex.
    EXPECT_EQ(records[0].imageSha256,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ForgetImageFile(session.state());
    EXPECT_TRUE(session.state().imageSha256.empty());

    // A path typed relative (the command line) names the same file as the
    // chooser's absolute one: one job in the report, whoever loaded it.
    const auto previous = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back right after the call and
    // before the folder is removed.
    std::filesystem::current_path(dir);
    NoteImageFile(session.state(), "./app.hex");
    std::filesystem::current_path(previous);
    // The stored path is absolute and has lost its "./", so it equals the one built from the
    // folder and the name.
    EXPECT_EQ(session.state().imagePath, (dir / "app.hex").string());
    EXPECT_EQ(session.state().imageSha256,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::filesystem::remove_all(dir);
}

// Each way an operation ends, and the operations that make no record.
TEST_F(ChipRecordsTest, EveryEndOfARecordedOperationIsRecordedAndNothingElse) {
    struct Case {
        const char* name;
        std::function<void()> run;
        std::optional<std::string> operation; // none: no record
        json result;
        std::string message;
    };
    // The result is the status byte that decided the end, as hex text, or JSON null where the unit
    // sent none, as after silence or unplugging. Erase, blank check, download and option write
    // leave no record, whether they end well or not.
    const std::vector<Case> cases = {
        {"auto, a program block fails",
         [&] {
             StartBlankCheck(Frozen(), 0, BlankCheckMode::Automatic);
             // The first status passes the blank check; the second one answers the first program
             // block and fails it.
             Status(0, 0x00);
             Status(0, 0x2C);
         },
         "auto", "0x2c", "Flash Memory错误！"},
        {"auto, a difference found by the verification",
         [&] {
             StartBlankCheck(Frozen(), 0, BlankCheckMode::Automatic);
             Status(0, 0x00);
             Acknowledge(0, kFlashKB / 4);
             // A copy of the right answer with byte 5 inverted, so exactly one byte differs from
             // the image.
             kt::Bytes block = ImageBlock(0);
             block[5] ^= 0xFF; // the chip differs; the box's safe answer is Abort
             Data(0, block);
             Ticks(1); // the box is asked from the tick
         },
         "auto", "0x31", "数据校验错误！"},
        {"program, the unit falls silent",
         [&] {
             StartProgram(Frozen(), 0, kStartProgramLine);
             // No reply is given, so the watch time runs out and ends the operation with the
             // timeout message.
             Ticks(kDefaultWatchTicks);
         },
         "program", nullptr, "芯片 1 ：操作超时！"},
        {"verify, the unit is unplugged",
         [&] {
             StartVerify(Frozen(), 0);
             engine.onHangup(0);
         },
         "verify", nullptr, std::string(kUnitDisconnectedLine)},
        {"verify, good",
         [&] {
             StartVerify(Frozen(), 0);
             AnswerReadsWithImage(0);
         },
         "verify", "0x06", "操作成功！"},
        {"erase",
         [&] {
             StartErase(Frozen(), 0, kEraseChipLine);
             Status(0, 0x06);
         },
         std::nullopt, nullptr, ""},
        {"blank check",
         [&] {
             StartBlankCheck(Frozen(), 0, BlankCheckMode::Single);
             Status(0, 0x15);
         },
         std::nullopt, nullptr, ""},
        {"download",
         [&] {
             StartDownload(Frozen(), 0);
             Status(0, 0x2C);
         },
         std::nullopt, nullptr, ""},
        {"option write",
         [&] {
             StartOptionWrite(Frozen(), 0);
             Status(0, 0x4F);
         },
         std::nullopt, nullptr, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The cases share one fixture, so the records of the case before have to go first.
        records.clear();
        // The unplugged case leaves port 0 closed; without opening it again the cases after it
        // could not run.
        if (!ports.isOpen(0)) OpenPort(0);
        FillImage();
        k.run();
        // Each case must leave the channel idle, or the next operation would start on a busy one.
        ASSERT_TRUE(Idle(0));
        // For operations without a record the check ends here, as there is no entry to look at.
        if (!k.operation) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        const json record = RecordsAsJson()[0];
        EXPECT_EQ(record["operation"], *k.operation);
        // Comparing as JSON lets one field hold either text or null.
        EXPECT_EQ(record["result"], k.result);
        EXPECT_EQ(record["message"], k.message);
        EXPECT_FALSE(record.contains("serialNumber")); // serial numbers are off
    }
}

// Two channels finish in their own order, each with its own record.
TEST_F(ChipRecordsTest, EachChannelHasItsOwnRecord) {
    OpenPort(1);
    // Channel 0 starts at 0 and ends at 400; channel 1 starts at 100 and fails at that same
    // instant, so their durations are 400 and 0.
    StartProgram(Frozen(), 0, kStartProgramLine);
    recordClock.steady = 100;
    StartProgram(Frozen(), 1, kStartProgramLine);
    Status(1, 0x2C);
    recordClock.steady = 400;
    Acknowledge(0, kFlashKB / 4);

    ASSERT_EQ(records.size(), 2u);
    // Records come in the order of finishing, not of starting, and count channels from 1: index 1
    // failed first and stands first as channel 2.
    EXPECT_EQ(records[0].channel, 2);
    EXPECT_EQ(records[0].resultCode, std::optional<std::uint8_t>(0x2C));
    EXPECT_EQ(records[0].durationMs, 0u);
    EXPECT_EQ(records[1].channel, 1);
    // The unit is checked for this channel only, since the set-up gave an identity to index 0
    // alone.
    EXPECT_EQ(records[1].unit, kUnit);
    EXPECT_EQ(records[1].durationMs, 400u);
}

} // namespace
