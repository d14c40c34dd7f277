// The program's own request encoders and settings blocks against a simulated
// unit on a pseudo-terminal, the replies read by the program's receive path:
// every request type, each answered as the simulated chip's state calls for.

#include <gtest/gtest.h>

#include <QTest>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "app/qt_serial_ports.h"
#include "chips/chip_catalogue.h"
#include "end_to_end/simulator.h"
#include "link/channel_state.h"
#include "link/link_events.h"
#include "link/receive_path.h"
#include "link/request_encoders.h"
#include "operations/engine/random_source.h"
#include "operations/settings/program_settings.h"
#include "operations/settings/settings_blocks.h"

using namespace korvel;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One answer as the tests see it: the result or status byte, and the data without its framing.
struct Reply {
    std::uint8_t result = 0xFF;
    Bytes payload;
};

// Collects what the receive path hands on for the one connected channel.
class ReplyLog : public link::LinkEvents {
public:
    std::vector<Reply> replies;

    // The events up to the next recorded one are ignored: SetUp marks the channel connected by
    // hand, so no discovery takes place in these tests.
    void portListChanged() override {}
    void channelReset(int) override {}
    void findingDevice(int) override {}
    void deviceFound(int, std::string_view) override {}
    void deviceRejected(int) override {}
    void olderFirmwareFound(int) override {}
    void progressReport(int, std::span<const std::uint8_t>) override {}
    // A decoding failure is logged as a reply too, with its status as the result and no payload.
    // Ask() then returns at once with that status instead of waiting out its 5 seconds.
    void decodeFailed(int, std::uint8_t status) override { replies.push_back({status, {}}); }
    void replyReceived(int, std::uint8_t result, std::span<const std::uint8_t> packet) override {
        Reply r{result, {}};
        // A packet no longer than header and CRC together carries no data and leaves the payload
        // empty. Without this check a shorter packet would give assign() a reversed range.
        if (packet.size() > link::kPacketHeaderSize + link::kPacketCrcSize)
            r.payload.assign(packet.begin() + link::kPacketHeaderSize,
                             packet.end() - link::kPacketCrcSize);
        replies.push_back(std::move(r));
    }
};

// Constant values keep the blocks built from them the same from run to run.
class FixedRandom : public operations::RandomSource {
public:
    std::uint8_t Byte() override { return 0x5A; }
    std::uint16_t Word() override { return 0x1234; }
};

class RequestsToSimulatedChip : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start(1)) << sim.error().toStdString();
        const auto model = chips::FindCatalogueModel("LKS32MC088C6Qx");
        ASSERT_TRUE(model.has_value());
        chip = *model;
        // The settings are filled for the chosen chip before any block is built from them; a test
        // may then change single fields.
        operations::SeedSettings(settings, chip);
        identification = {chip.familyCode, chip.modelIndex, link::kProgrammerModelCode};
        // Received bytes go straight to the program's receive path, which reports to the log. This
        // runs only while the event loop turns, as it does inside Ask().
        QObject::connect(
            &ports, &app::QtSerialPorts::dataReceived, [this](int c, const QByteArray& bytes) {
                link::ReceiveChunk(*link, c,
                                   std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             static_cast<std::size_t>(bytes.size())),
                                   log);
            });
        ASSERT_TRUE(ports.open(0, sim.unit(1).toStdString()));
        link->channels[0].connected = true; // replies go to the reply path
        // 4 MiB of 0xFF, the value of erased flash, so a test fills in only the bytes it cares
        // about.
        image.assign(4 * 1024 * 1024, 0xFF);
    }

    // Built anew for each request, so a change to the settings, such as the protection flag set in
    // a test below, takes effect with the next request.
    link::ChipBlockBytes ChipBlock() {
        operations::BuildChipBlock(block, settings, chip, {}, 0, random);
        return block;
    }

    // Sends with `send` and waits for the one reply it brings.
    Reply Ask(const std::function<bool()>& send) {
        // The count is taken before sending, so earlier replies do not end the wait. Two made-up
        // results mark failures on this side: 0xFE when nothing was sent, 0xFD when no reply came
        // within 5 seconds. Neither is a result the tests expect.
        const std::size_t before = log.replies.size();
        if (!send()) return {0xFE, {}};
        if (!QTest::qWaitFor([&] { return log.replies.size() > before; }, 5000)) return {0xFD, {}};
        return log.replies.back();
    }
    // The meaning of the parameter depends on the command: a sub-command for the chip function, a
    // block index for the reads.
    Reply Short(std::uint8_t command, std::uint16_t parameter) {
        return Ask([&] {
            return link::SendShortRequest(*link, 0, ports, identification, ChipBlock(), command,
                                          parameter);
        });
    }
    Reply Program(std::uint16_t blockIndex) {
        return Ask([&] {
            return link::SendFlashBlock(*link, 0, ports, identification, ChipBlock(), image,
                                        link::kCmdProgramFlash, blockIndex, 0);
        });
    }

    korvel::testing::Simulator sim;
    app::QtSerialPorts ports;
    std::unique_ptr<link::LinkState> link = std::make_unique<link::LinkState>();
    ReplyLog log;
    chips::ChipModel chip;
    operations::ProgramSettings settings;
    link::ChipIdentification identification;
    FixedRandom random;
    std::array<std::uint8_t, link::kChipBlockSize> block{};
    Bytes image;
};

// The steps build on one another, as the simulated chip keeps its contents between requests:
// blank, programmed, refused, erased, then NVM and address reads. Moving a step changes the
// answers expected after it.
TEST_F(RequestsToSimulatedChip, ProgrammingCycleOnTheChip) {
    EXPECT_EQ(Short(link::kCmdChipFunction, link::kSubBlankCheck).result, 0x06) << "a new chip";

    // Fills the first 4096 bytes, one flash block, with a pattern that wraps at 256: byte 1 is 7,
    // byte 36 is 252, byte 37 is 259 - 256 = 3.
    for (std::size_t i = 0; i < 4096; ++i)
        image[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(Program(0).result, 0x06);
    EXPECT_EQ(Short(link::kCmdChipFunction, link::kSubBlankCheck).result, 0x15) << "not blank";

    const Reply read = Short(link::kCmdReadFlash, 0);
    EXPECT_EQ(read.result, 0x00) << "a data reply";
    EXPECT_EQ(read.payload, Bytes(image.begin(), image.begin() + 4096));

    image[5] = 0xFF; // a 0 bit back to 1 needs an erase
    // Byte 5 was programmed as 5 * 7 = 0x23. Going to 0xFF would raise bits that are already 0,
    // which programming cannot do, so the chip answers 0x04.
    EXPECT_EQ(Program(0).result, 0x04);
    EXPECT_EQ(Short(link::kCmdChipFunction, link::kSubErase).result, 0x06);
    EXPECT_EQ(Short(link::kCmdChipFunction, link::kSubBlankCheck).result, 0x06);
    // The index moves by 4 for each 4096-byte block, so block 8 is passed as 32. It would start at
    // 8 * 4096 = 32768, the first address past 32 KiB.
    EXPECT_EQ(Program(8 * 4).result, 0x55) << "block 8 lies beyond a 32 KiB chip";

    std::array<std::uint8_t, link::kNvmImageSize> nvm{};
    nvm.fill(0xFF);
    nvm[0] = 0x11;
    // Marks on the first and last bytes of the chip's NVM show that the whole area is written and
    // read back. The image may be larger than nvmSize, and the read returns nvmSize bytes only.
    nvm[chip.nvmSize - 1] = 0x22;
    const std::array<std::uint8_t, link::kOptionBufferSize> optionBuffer{};
    EXPECT_EQ(Ask([&] {
                  return link::SendNvmBlock(*link, 0, ports, identification, ChipBlock(),
                                            {nvm, optionBuffer}, link::kCmdProgramNvm, 0,
                                            chip.nvmStart);
              }).result,
              0x06);
    const Reply nvmRead = Short(link::kCmdReadNvm, 0);
    EXPECT_EQ(nvmRead.result, 0x00);
    EXPECT_EQ(nvmRead.payload, Bytes(nvm.begin(), nvm.begin() + chip.nvmSize));

    const Reply uid = Short(link::kCmdChipFunction, link::kSubReadUid);
    EXPECT_EQ(uid.result, 0x00);
    EXPECT_EQ(uid.payload.size(), link::kUidSize);

    // Asks for 32 bytes from address 0x10. They lie in block 0, which was erased above and not
    // programmed since.
    const Reply range = Ask([&] {
        return link::SendReadAddress(*link, 0, ports, identification, ChipBlock(),
                                     link::kCmdChipFunction, link::kSubReadAddress, 0x10, 32);
    });
    EXPECT_EQ(range.result, 0x00);
    EXPECT_EQ(range.payload, Bytes(32, 0xFF)) << "erased flash reads 0xFF";
}

TEST_F(RequestsToSimulatedChip, ProtectionSetByTheOptionWriteAndClearedByErase) {
    std::array<std::uint8_t, link::kOptionBufferSize> options{};
    options.fill(0xFF);
    options[0] = 0x12;
    // Must be set before the request below, whose ChipBlock() call carries the flag to the unit.
    // The OR keeps the flags that seeding has set.
    settings.checkFlags |= link::kCheckEnableProtection;
    EXPECT_EQ(Ask([&] {
                  return link::SendOptionBytes(*link, 0, ports, identification, ChipBlock(),
                                               options);
              }).result,
              0x06);
    // On a protected chip even the blank check is refused with 0x13, the same answer as for the
    // read.
    EXPECT_EQ(Short(link::kCmdChipFunction, link::kSubBlankCheck).result, 0x13);
    EXPECT_EQ(Short(link::kCmdReadFlash, 0).result, 0x13) << "a protected chip is not read";
    // Erase is still accepted under protection and lifts it: the blank check that follows gives
    // 0x06 instead of 0x13.
    EXPECT_EQ(Short(link::kCmdChipFunction, link::kSubErase).result, 0x06);
    EXPECT_EQ(Short(link::kCmdChipFunction, link::kSubBlankCheck).result, 0x06);
    const Reply optionRead = Short(link::kCmdChipFunction, link::kSubReadNvm);
    EXPECT_EQ(optionRead.result, 0x00);
    ASSERT_GE(optionRead.payload.size(), 1U);
}

TEST_F(RequestsToSimulatedChip, DownloadIntoTheUnitsStorage) {
    std::array<std::uint8_t, link::kSetupBlockSize> setup{};
    const std::array<std::uint8_t, chips::kOptionBytesSent> options{};
    operations::BuildSetupBlock(setup, settings, chip, {}, options, "app.hex", random);
    EXPECT_EQ(Ask([&] {
                  return link::SendDownloadHeader(*link, 0, ports, identification, setup,
                                                  link::kCmdDownloadHeader, 0);
              }).result,
              0x06);
    // Flips a single bit and sends the same block again, so the change from 0x06 to 0x23 can only
    // come from the unit checking the contents.
    setup[100] ^= 0x01; // the block's CRC and sum no longer hold
    EXPECT_EQ(Ask([&] {
                  return link::SendDownloadHeader(*link, 0, ports, identification, setup,
                                                  link::kCmdDownloadHeader, 0);
              }).result,
              0x23);
    // The refused header does not stop the download: the flash and NVM blocks that follow are
    // still acknowledged.
    EXPECT_EQ(Ask([&] {
                  return link::SendStoreFlashBlock(*link, 0, ports, identification, image,
                                                   link::kCmdStoreFlash, 0, 0);
              }).result,
              0x06);
    std::array<std::uint8_t, link::kNvmImageSize> nvm{};
    std::array<std::uint8_t, link::kOptionBufferSize> optionBuffer{};
    EXPECT_EQ(Ask([&] {
                  return link::SendStoreNvmBlock(*link, 0, ports, identification,
                                                 {nvm, optionBuffer}, link::kCmdStoreNvm, 0, 0);
              }).result,
              0x06);
    EXPECT_EQ(Ask([&] { return link::SendFinishRestart(*link, 0, ports); }).result, 0x06);
}

} // namespace
