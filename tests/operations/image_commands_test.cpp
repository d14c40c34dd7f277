/*
 * Drives chip selection, image loading and image saving through the session commands, with fake
 * ports and a surface that records what would be shown. Each test starts from a reset state and an
 * empty choice of chip, so one that needs an image selects a chip first. Input files are written
 * to a temporary folder, and results are read from the returned report, the session's state and
 * the recorded surface.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "operations/commands/image_commands.h"
#include "support/fakes.h"

using namespace korvel;
namespace kt = korvel::testing;
namespace fs = std::filesystem;

namespace {

class ImageCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number keeps test programs running at the same time out of each other's
        // folder.
        dir = fs::temp_directory_path() / ("korvel_cmd_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        operations::ResetChipAndImages(state);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& text) {
        const fs::path p = dir / name;
        // Binary mode keeps the record ends as given. The temporary stream closes at the end of
        // this statement, so the file is complete before its path is returned.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // Compares only the end of each line, so text in front of the message does not matter.
    bool HasLine(const std::string& tail) const {
        for (const auto& l : surface.lines)
            if (l.size() >= tail.size() &&
                l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        return false;
    }

    fs::path dir;
    kt::FakePorts ports;
    kt::FakePortSource source;
    kt::RecordingSurface surface;
    kt::FixedClock clock;
    // Members are built in the order declared: the fakes must come before the session that takes
    // them, and the session before the reference to its state.
    operations::Session session{ports, source, surface, clock};
    operations::ApplicationState& state = session.state();
};

// Eight bytes at 0 with a good checksum, and the end record.
const std::string kGoodHex = ":080000000102030405060708D4\r\n:00000001FF\r\n";

} // namespace

TEST_F(ImageCommands, SelectingAChipByNameRunsTheFamilySetUp) {
    EXPECT_FALSE(operations::SelectChipByName(session, "NoSuchChip"));
    EXPECT_FALSE(state.chip.chipSelected);
    // The name is given without the trailing space that the catalogue holds, and is still found.
    ASSERT_TRUE(operations::SelectChipByName(session, "LKS32MC089R8Qx"));
    EXPECT_TRUE(state.chip.chipSelected);
    EXPECT_EQ(state.chip.name, "LKS32MC089R8Qx ") << "the catalogued name keeps its space";
    EXPECT_EQ(state.windowCaption, "Korvel200CPT Programmer Wizard") << "set once at start-up";
    EXPECT_GT(state.chip.flashEnd, state.chip.flashStart);
    EXPECT_TRUE(HasLine("Chip \"LKS32MC089R8Qx \" has been selected!"));
}

TEST_F(ImageCommands, LoadingWithoutAChipAsksForOne) {
    const auto report =
        operations::LoadObject(session, images::LoadKind::Fresh, Write("a.hex", kGoodHex));
    EXPECT_TRUE(report.messageBox.has_value());
    // The refusal reaches the caller in the report and the user as one box.
    EXPECT_EQ(surface.boxes.size(), 1U);
    EXPECT_FALSE(state.image.imageLoaded);
}

TEST_F(ImageCommands, GoodFileLoadsAndDamagedFileChangesNothing) {
    ASSERT_TRUE(operations::SelectChipByName(session, "LKS32MC089R8Qx"));
    const auto good =
        operations::LoadObject(session, images::LoadKind::Fresh, Write("a.hex", kGoodHex));
    ASSERT_TRUE(operations::ApplyImageReport(session, {})) << "an empty report is no refusal";
    EXPECT_FALSE(good.messageBox.has_value());
    EXPECT_TRUE(state.image.imageLoaded);
    EXPECT_EQ(surface.productName, state.productName) << "the views follow the load";
    ASSERT_TRUE(surface.flashView.has_value());
    EXPECT_EQ(state.image.mainImage[7], 0x08);
    EXPECT_TRUE(surface.boxes.empty());
    EXPECT_NE(session.engine().statusPanel(0), "文件校验和：") << "file checksum shown";
    const std::uint16_t crc = state.image.flashCrc;

    std::string damaged = kGoodHex;
    // Index 12 is the second digit of the second data byte, so 02 becomes 0F. The record's sum
    // rises from 2C to 39, which would need the checksum C7, not D4.
    damaged[12] = 'F'; // a data byte changes, the checksum no longer matches
    const auto bad =
        operations::LoadObject(session, images::LoadKind::Fresh, Write("b.hex", damaged));
    // Stops here if there is no message, as the next lines dereference it.
    ASSERT_TRUE(bad.messageBox.has_value());
    EXPECT_NE(bad.messageBox->find("b.hex"), std::string::npos);
    EXPECT_NE(bad.messageBox->find("line 1"), std::string::npos);
    EXPECT_EQ(state.image.mainImage[2], 0x03) << "the first file's bytes stay";
    EXPECT_EQ(state.image.flashCrc, crc);
    EXPECT_TRUE(state.image.imageLoaded);
}

TEST_F(ImageCommands, SaveRoundTripsThroughTheReader) {
    ASSERT_TRUE(operations::SelectChipByName(session, "LKS32MC089R8Qx"));
    operations::LoadObject(session, images::LoadKind::Fresh, Write("a.hex", kGoodHex));
    const std::string out = (dir / "out.s28").string();
    EXPECT_FALSE(operations::SaveMain(session, out, images::SaveFormat::SRecord).messageBox);
    // A second session has its own state, so its matching sums must come from the saved file and
    // not from the first load. SetUp reset only the first one, hence the reset and chip selection
    // here.
    operations::Session second{ports, source, surface, clock};
    operations::ApplicationState& other = second.state();
    operations::ResetChipAndImages(other);
    ASSERT_TRUE(operations::SelectChipByName(second, "LKS32MC089R8Qx"));
    EXPECT_FALSE(operations::LoadObject(second, images::LoadKind::Fresh, out).messageBox);
    EXPECT_EQ(other.image.flashCrc, state.image.flashCrc);
    EXPECT_EQ(other.image.flashAcc, state.image.flashAcc);
}
