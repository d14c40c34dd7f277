// The window's project commands: a job saved with Ctrl+F2 comes back whole
// with Ctrl+F3 and from the command line at start-up; a damaged file changes
// nothing.
#include <QAction>
#include <QCheckBox>

#include <sstream>

#include "app/cli/cli_commands.h"
#include "image_flow_fixture.h"
#include "project/project_messages.h"

namespace korvel::testing {
namespace {

class ProjectFlowTest : public ImageFlowTest {
protected:
    // A job on screen: an LKS chip, a file, serial numbers on.
    void SetUpJob() {
        ChooseChip("LKS32MC088C6Qx");
        LoadFile("a.hex", HexFile(Pattern(0x300, 5)));
        Find<QCheckBox>("CheckBoxSN")->setChecked(true);
        Find<QLineEdit>("SNEdit1")->setText("0x00001234");
    }
    QString SaveJob() {
        nextSave = {workDir.filePath("job.pmw"), 1};
        Find<QAction>("SavetoProjectFile1")->trigger();
        return nextSave.path;
    }
    std::vector<std::uint8_t> Flash() const {
        const auto& image = window->state().image.mainImage;
        return {image.begin(), image.begin() + 0x8000};
    }
};

TEST_F(ProjectFlowTest, ASavedJobLoadsBackWhole) {
    Find<QAction>("SavetoProjectFile1")->trigger();
    EXPECT_EQ(boxes, QStringList{Q(project::kNoChipSelected)}) << "said before any dialog";
    boxes.clear();

    SetUpJob();
    const std::vector<std::uint8_t> flash = Flash();
    const QString job = SaveJob();
    ASSERT_TRUE(QFile::exists(job));
    EXPECT_EQ(LinesEndingWith("Created Project File : " + job), 1);
    EXPECT_EQ(Find<QAction>("SavetoProjectFile1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F2));

    // Another job on screen, then the project again.
    ChooseChip("SC32F5232JV1G");
    Find<QCheckBox>("CheckBoxSN")->setChecked(false);
    boxes.clear();
    // What the window shows while the success box is up.
    QString chipWhenSaid;
    window->setMessageBoxFunction([&](const QString& text) {
        boxes.push_back(text);
        chipWhenSaid = Find<QLineEdit>("MCUNameEdit")->text();
    });
    nextOpen = {job, 1};
    Find<QAction>("LoadFromProjectFile1")->trigger();
    EXPECT_EQ(boxes, QStringList{Q(project::kOpenSuccess)});
    EXPECT_EQ(chipWhenSaid, "LKS32MC088C6Qx") << "success is said once the project is shown";
    EXPECT_EQ(window->state().chip.name, "LKS32MC088C6Qx");
    EXPECT_EQ(Find<QLineEdit>("MCUNameEdit")->text(), "LKS32MC088C6Qx");
    EXPECT_TRUE(window->state().image.imageLoaded);
    EXPECT_EQ(Flash(), flash);
    EXPECT_TRUE(Find<QCheckBox>("CheckBoxSN")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("SNEdit1")->text(), "0x00001234");
    EXPECT_EQ(Find<QAction>("LoadFromProjectFile1")->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_F3));
}

TEST_F(ProjectFlowTest, ADamagedProjectChangesNothing) {
    SetUpJob();
    const QString job = SaveJob();
    QFile file(job);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    bytes[500] = static_cast<char>(bytes[500] ^ 0x40);
    file.seek(0);
    file.write(bytes);
    file.close();

    ChooseChip("SC32F5232JV1G");
    const std::vector<std::uint8_t> flash = Flash();
    boxes.clear();
    nextOpen = {job, 1};
    Find<QAction>("LoadFromProjectFile1")->trigger();
    EXPECT_EQ(boxes, QStringList{Q(project::kCorrupted)});
    EXPECT_EQ(window->state().chip.name, "SC32F5232JV1G");
    EXPECT_EQ(Find<QLineEdit>("MCUNameEdit")->text(), "SC32F5232JV1G");
    EXPECT_EQ(Flash(), flash);
}

// The project named on the command line is loaded before the start-up
// discovery and reports in the information panel only.
TEST_F(ProjectFlowTest, AProjectNamedAtStartUpOpensReadyToProgram) {
    SetUpJob();
    const std::vector<std::uint8_t> flash = Flash();
    const QString job = SaveJob();

    window.reset();
    boxes.clear();
    PutFirmwareFile();
    Start({job});
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
    EXPECT_EQ(LinesEndingWith(Q(project::kOpenSuccess)), 1);
    EXPECT_EQ(window->state().chip.name, "LKS32MC088C6Qx");
    EXPECT_TRUE(window->state().image.imageLoaded);
    EXPECT_EQ(Flash(), flash);
    EXPECT_TRUE(Find<QCheckBox>("CheckBoxSN")->isChecked());
    // A fresh window's Main Flash view shows the project's image.
    EXPECT_GT(Rows("HexViewer"), 0x30);
    EXPECT_EQ(Cell("HexViewer", 0x2F, 16), QString("%1").arg(flash[0x2FF], 2, 16, QChar('0')));
}

// One format for both front ends: a job the window saves, the command line
// reads, and the other way round.
TEST_F(ProjectFlowTest, WindowAndCommandLineReadEachOthersProjects) {
    auto cli = [](std::vector<std::string> args) {
        std::ostringstream out, err;
        app::cli::CliIo io{out, err};
        const int status = app::cli::RunCli(args, io);
        return std::make_pair(status, out.str() + err.str());
    };
    SetUpJob();
    const QString fromWindow = SaveJob();
    const auto [shown, text] = cli({"project", "show", fromWindow.toStdString()});
    EXPECT_EQ(shown, 0) << text;
    EXPECT_NE(text.find("Chip: LKS32MC088C6Qx"), std::string::npos) << text;
    EXPECT_NE(text.find("--set SNEdit1=0x00001234"), std::string::npos) << text;

    const QString hex = WriteFile("b.hex", HexFile(Pattern(0x200, 9), 0x100));
    const QString fromCli = workDir.filePath("cli.pmw");
    const auto [saved, log] =
        cli({"project", "save", "--out", fromCli.toStdString(), "--chip", "SC32F5232JV1G", "--load",
             hex.toStdString(), "--set", "ChkBoxSNDP=1"});
    ASSERT_EQ(saved, 0) << log;
    boxes.clear();
    nextOpen = {fromCli, 1};
    Find<QAction>("LoadFromProjectFile1")->trigger();
    EXPECT_EQ(boxes, QStringList{Q(project::kOpenSuccess)});
    EXPECT_EQ(window->state().chip.name, "SC32F5232JV1G");
    EXPECT_TRUE(Find<QCheckBox>("ChkBoxSNDP")->isChecked());
    const std::vector<std::uint8_t> expected = Pattern(0x200, 9);
    const auto& image = window->state().image.mainImage;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.begin() + 0x100));
}

} // namespace
} // namespace korvel::testing
