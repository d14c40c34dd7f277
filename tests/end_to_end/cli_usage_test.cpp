// korvel-qmt-cli's help and usage errors as a script meets them: the exit
// status and which stream carries what.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "end_to_end/simulator.h"

using korvel::testing::CliRun;
using korvel::testing::RunCli;

namespace {

TEST(CliUsage, HelpGoesToStdoutAndExitsZero) {
    const struct {
        QStringList args;
        const char* first; // the first line of stdout
    } cases[] = {
        {{"image", "--help"},
         "Usage: korvel-qmt-cli image (--chip NAME [--load FILE [--bin-offset ADDR]]"},
        {{"project", "save", "--help"},
         "Usage: korvel-qmt-cli project save --out FILE (--chip NAME --load FILE"},
        {{"help", "project", "show"}, "Usage: korvel-qmt-cli project show FILE"},
        {{"help", "discover"}, "Usage: korvel-qmt-cli discover [--port P]... [--wait MS]"},
        {{"--help"}, "Usage: korvel-qmt-cli COMMAND [OPTIONS]"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, 0) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        EXPECT_EQ(run.outLines().value(0), c.first) << run.out.toStdString();
    }
}

TEST(CliUsage, NoArgumentsIsAUsageError) {
    const CliRun run = RunCli({});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.startsWith("korvel-qmt-cli: no command given\n")) << run.err.toStdString();
}

TEST(CliUsage, BadBinOffsetIsAUsageErrorAndNothingIsSaved) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = dir.filePath("app.bin");
    QFile file(bin);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(16, '\x5A'));
    file.close();
    const QString saved = dir.filePath("out.hex");

    const CliRun run = RunCli({"image", "--chip", "LKS32MC089R8Qx", "--load", bin, "--bin-offset",
                               "0xZZ", "--save", saved, "--format", "hex"});
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith("korvel-qmt-cli: image: --bin-offset: '0xZZ'"))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Usage: korvel-qmt-cli image"));
    EXPECT_TRUE(run.out.isEmpty()) << "no information line: nothing was loaded";
    EXPECT_FALSE(QFile::exists(saved));
}

} // namespace
