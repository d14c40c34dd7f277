// korvel-qmt-cli with project files: written, shown, and used in place of
// --chip and --load.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "end_to_end/simulator.h"

using korvel::testing::CliRun;
using korvel::testing::Matching;
using korvel::testing::RunCli;
using korvel::testing::Simulator;
using korvel::testing::Summary;

namespace {

// Each test gets its own temporary folder holding app.hex, and Save runs the CLI to turn that
// program into a project file there. The folder is removed with the fixture, so a project, damaged
// copy or database made by one test never reaches the next.
class CliProject : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(files.isValid());
        QFile hex(files.filePath("app.hex"));
        ASSERT_TRUE(hex.open(QIODevice::WriteOnly));
        // One data record puts the bytes 01 02 03 04 at address 0x0010, and the end record
        // follows. The checksum E2 brings the byte sum 04+00+10+00+01+02+03+04 = 0x1E up to 0x100,
        // so a change to the address or data needs a new checksum and a new "Loaded data" range in
        // the first test.
        hex.write(":0400100001020304E2\n:00000001FF\n");
    }
    QString Path(const QString& name) const { return files.filePath(name); }
    // The run comes back unchecked, so the calling test must assert on the exit code before it
    // uses the project file.
    CliRun Save(const QString& out, QStringList more = {}) {
        return RunCli(QStringList{"project", "save", "--out", out, "--chip", "LKS32MC088C6Qx",
                                  "--load", Path("app.hex")} +
                      more);
    }

    QTemporaryDir files;
};

TEST_F(CliProject, ASavedJobShowsItsSettingsAndProgramsUnits) {
    const QString job = Path("job.pmw");
    const CliRun saved =
        Save(job, {"--set", "CheckBoxSN=1", "--set", "ChkBoxPCSN=1", "--set", "SNEdit1=0x1000",
                   "--set", "AddrEdit=0x7FF0", "--set", "ChkBoxVDD=0"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    EXPECT_EQ(Matching(saved.outLines(), "Created Project File : ").size(), 1);

    const CliRun shown = RunCli({"project", "show", job});
    ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    const QStringList lines = shown.outLines();
    EXPECT_TRUE(lines.contains("Chip: LKS32MC088C6Qx")) << shown.out.toStdString();
    EXPECT_TRUE(lines.contains("Flash: 0x00000000 .. 0x00007fff (32 KiB)"));
    EXPECT_TRUE(lines.contains("Loaded data: 0x00000010 .. 0x00000013"));
    // value(0) yields an empty string when no line matches, so a missing settings line fails the
    // checks below instead of indexing past the list. SNEdit1 went in as 0x1000 and is expected
    // back padded to eight digits.
    const QString settings = Matching(lines, "^Settings:").value(0);
    for (const char* option :
         {"--set CheckBoxSN=1", "--set SNEdit1=0x00001000", "--set ChkBoxVDD=0"})
        EXPECT_TRUE(settings.contains(option)) << settings.toStdString();

    // The project's serial-number settings run the job; --set applies on top
    // (on-line serial numbers are the operator's choice, not the project's).
    Simulator sim;
    ASSERT_TRUE(sim.start(2)) << sim.error().toStdString();
    const QString db = "sqlite:" + Path("production.sqlite");
    const CliRun run = RunCli(
        {"auto", "--project", job, "--set", "ChkBoxPCSN=1", "--db", db, "--port", sim.allUnits()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(Summary(run), (QStringList{"Channel 1: OK", "Channel 2: OK"}))
        << run.out.toStdString();
    // The two units use up 0x1000 and 0x1001, which leaves 0x1002.
    EXPECT_EQ(Matching(run.outLines(), "^Next serial number: ").value(0),
              "Next serial number: 0x00001002 (series 'default')");
    // The series goes on where it is, by the new increment.
    const CliRun over = RunCli({"auto", "--project", job, "--set", "ChkBoxPCSN=1", "--set",
                                "GainEdit=0x05", "--db", db, "--port", sim.allUnits()});
    EXPECT_EQ(over.exitCode, 0) << over.out.toStdString();
    // The database is the same one, so counting starts at 0x1002 and not at the project's 0x1000:
    // the units take 0x1002 and 0x1007, and 0x1007 + 5 = 0x100c.
    EXPECT_EQ(Matching(over.outLines(), "^Next serial number: ").value(0),
              "Next serial number: 0x0000100c (series 'default')");
}

TEST_F(CliProject, DamagedForeignAndMisusedProjectsAreRefused) {
    const QString job = Path("job.pmw");
    ASSERT_EQ(Save(job).exitCode, 0);
    QFile file(job);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // A single flipped bit must be reported as corruption, while the file of x bytes below must be
    // reported as no project at all. The index relies on the saved project being longer than 400
    // bytes.
    bytes[400] = static_cast<char>(bytes[400] ^ 0x01);
    QFile damaged(Path("damaged.pmw"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(bytes);
    // The QFile lives until the test ends, so without this close the bytes could still sit in its
    // buffer when the CLI reads the file.
    damaged.close();
    QFile foreign(Path("foreign.pmw"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write(QByteArray(4096, 'x'));
    foreign.close();

    struct Case {
        QStringList args;
        int exitCode;
        QString err;
    };
    // The same damaged project ends project show and image with 1 but blank-check with 2. Each err
    // is only a fragment of the expected message; for the missing file it is just the name.
    const QList<Case> cases{
        {{"project", "show", Path("damaged.pmw")},
         1,
         "project show: Project File Data Has Been Corrupted!"},
        {{"project", "show", Path("foreign.pmw")},
         1,
         "project show: Not Valid Dantek Project File!"},
        {{"project", "show", Path("missing.pmw")}, 1, "missing.pmw"},
        {{"image", "--project", Path("damaged.pmw")}, 1, "Project File Data Has Been Corrupted!"},
        {{"blank-check", "--project", Path("damaged.pmw"), "--port", Path("none/*")},
         2,
         "Project File Data Has Been Corrupted!"},
        {{"auto", "--project", job, "--chip", "LKS32MC088C6Qx"},
         2,
         "--project takes the place of --chip"},
        {{"project", "save", "--chip", "LKS32MC088C6Qx"}, 2, "--out is required"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
    }
}

} // namespace
