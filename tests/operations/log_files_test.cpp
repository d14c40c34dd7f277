// The log files on disk: shutdown logs in every mode, snapshots, the
// configuration file, the fallback folder and the start-up of the log room.

#include "operations/logs/log_files.h"

#include <gtest/gtest.h>

#include "logging/log_test_support.h"
#include "support/fakes.h"

namespace korvel::operations {
namespace {

namespace fs = std::filesystem;
using korvel::testing::FixedClock;
using korvel::testing::FolderNames;
using korvel::testing::LogTempDir;
using korvel::testing::ReadFileText;
using korvel::testing::RecordingSurface;
using korvel::testing::WriteFileText;

// The two constants belong together: kSystemLog is the name the log code builds from kTime. Dashes
// and colons become underscores and nothing is padded, so 2021-9-3 and 14:05:33 give
// QMTx_2021_9_3_14_05_33. Change one and the other must follow.
const logging::LogTime kTime{"2021-9-3", "14:05:33"};
const std::string kSystemLog = "QMTx_2021_9_3_14_05_33.log";

// Numbered from 1, so a lost, doubled or reordered line shows up when a whole file is compared.
std::vector<std::string> Lines(std::size_t count) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i)
        lines.push_back("> 14:05:33 line " + std::to_string(i + 1));
    return lines;
}

// Each test works in a temporary folder of its own, with a program folder and an application-data
// folder that serves as the fallback.
class LogFilesTest : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order of their declaration.
    LogTempDir dir;
    fs::path program = dir / "program";
    fs::path appData = dir / "appdata";
    logging::LogFolders folders{program.string(), appData.string(), false};

    // Only the program folder is made. The application-data folder stays absent, so a test can
    // tell whether the code under test created it.
    void SetUp() override { fs::create_directory(program); }

    // Fields not set here keep their defaults, so tests that use this differ only in mode and
    // file.
    logging::LogConfig Customer(int mode, const fs::path& file) {
        logging::LogConfig config;
        config.creationMode = logging::kCustomerCreation;
        config.customerMode = mode;
        config.customerFile = file.string();
        return config;
    }
};

// Six lines are the last count that is not worth a file and seven the first that is, so the test
// takes one log on each side of the limit.
TEST_F(LogFilesTest, SystemModeWritesAboveSixLinesOnly) {
    const logging::LogConfig defaults = LoadLogConfig(folders).config; // no ZorOraV.cfg
    // A log that is too short still reports ok, so ok alone does not prove that a file exists.
    EXPECT_TRUE(WriteShutdownLog(defaults, logging::LinesInMemory(Lines(6)), kTime, folders).ok);
    EXPECT_FALSE(fs::exists(program / "QMTxLogS" / kSystemLog));

    const std::vector<std::string> lines = Lines(7);
    const LogWriteResult result =
        WriteShutdownLog(defaults, logging::LinesInMemory(lines), kTime, folders);
    ASSERT_TRUE(result.ok) << result.detail;
    EXPECT_EQ(result.path, (program / "QMTxLogS" / kSystemLog).string());
    EXPECT_FALSE(result.usedFallback);
    EXPECT_EQ(ReadFileText(program / "QMTxLogS" / kSystemLog), logging::LogText(lines));
    // A write that succeeds in the program folder must not create the fallback folder as a side
    // effect.
    EXPECT_FALSE(fs::exists(appData));
}

TEST_F(LogFilesTest, CustomerModesReplaceOrAppend) {
    const fs::path file = dir / "line3.log";
    const std::vector<std::string> lines = {"> 14:05:33 a", "> 14:05:34 b"};
    const std::string text = "> 14:05:33 a\r\n> 14:05:34 b\r\n";
    // In before, nullopt means that the file does not exist; after is the complete expected
    // content, byte for byte.
    struct Case {
        const char* name;
        int mode;
        std::optional<std::string> before;
        std::string after;
    };
    // The heading line appears only when append has to create the file. With "old" already there,
    // append adds the two lines behind it and no heading, while new and overwrite both drop "old".
    const std::vector<Case> cases = {
        {"new, file exists", logging::kCustomerNew, "old\r\n", text},
        {"overwrite, file exists", logging::kCustomerOverwrite, "old\r\n", text},
        {"overwrite, missing", logging::kCustomerOverwrite, std::nullopt, text},
        {"append, missing", logging::kCustomerAppend, std::nullopt,
         "Dantek Log File!\r\n" + text},
        {"append, file exists", logging::kCustomerAppend, "old\r\n", "old\r\n" + text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away what the previous case wrote, or the "missing" cases would find a file.
        // Removing a file that is not there is no error, which the first case relies on.
        fs::remove(file);
        if (c.before) WriteFileText(file, *c.before);
        const LogWriteResult result =
            WriteShutdownLog(Customer(c.mode, file), logging::LinesInMemory(lines), kTime, folders);
        ASSERT_TRUE(result.ok) << result.detail;
        EXPECT_EQ(result.path, file.string());
        EXPECT_EQ(ReadFileText(file), c.after);
    }

    // An empty name writes nothing at all, and that is no failure.
    const LogWriteResult none = WriteShutdownLog(Customer(logging::kCustomerAppend, ""),
                                                 logging::LinesInMemory(lines), kTime, folders);
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.path, "");
}

TEST_F(LogFilesTest, AFailedWriteTriesTheFallbackFolderBeforeItIsReported) {
    // A regular file under the folder's name makes it impossible to create the folder, whatever
    // rights the test runs with. It stays in place for the whole test, so every later system log
    // fails here too.
    WriteFileText(program / "QMTxLogS", "a file where the folder belongs");
    const std::vector<std::string> lines = Lines(7);
    const LogWriteResult moved =
        WriteShutdownLog({}, logging::LinesInMemory(lines), kTime, folders);
    ASSERT_TRUE(moved.ok) << moved.detail;
    EXPECT_TRUE(moved.usedFallback);
    EXPECT_EQ(moved.path, (appData / "QMTxLogS" / kSystemLog).string());
    // The fallback keeps the QMTxLogS subfolder and the file name; only the base folder changes.
    EXPECT_EQ(ReadFileText(appData / "QMTxLogS" / kSystemLog), logging::LogText(lines));

    // A customer file in a folder that is not there goes to the fallback by name.
    const LogWriteResult customer =
        WriteShutdownLog(Customer(logging::kCustomerAppend, dir / "gone" / "line3.log"),
                         logging::LinesInMemory(lines), kTime, folders);
    ASSERT_TRUE(customer.ok) << customer.detail;
    // Only the file name survives the move, so gone/line3.log becomes line3.log directly in the
    // application-data folder. The file is new there, hence the heading of append mode.
    EXPECT_EQ(ReadFileText(appData / "line3.log"),
              "Dantek Log File!\r\n" + logging::LogText(lines));

    // Nowhere to write: the message, and every path tried with its reason.
    WriteFileText(dir / "blocked", "");
    // The fallback lies below a regular file, so it cannot be created either and both attempts
    // fail.
    const logging::LogFolders nowhere{program.string(), (dir / "blocked" / "sub").string(), false};
    const LogWriteResult failed =
        WriteShutdownLog({}, logging::LinesInMemory(lines), kTime, nowhere);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.message, "Write Log File error!");
    EXPECT_NE(failed.detail.find((program / "QMTxLogS" / kSystemLog).string() + ": "),
              std::string::npos)
        << failed.detail;
    EXPECT_NE(failed.detail.find((dir / "blocked" / "sub").string()), std::string::npos)
        << failed.detail;
    // An empty fallback folder means there is no second place to try; the message is the same as
    // when both places fail.
    EXPECT_EQ(WriteShutdownLog(Customer(logging::kCustomerNew, dir / "gone" / "x.log"),
                               logging::LinesInMemory(lines), kTime, {program.string(), "", false})
                  .message,
              "Write Log File error!");
}

// A customer file that cannot be written where it is named is said in the
// panel with where the log goes instead; one that can is not.
TEST_F(LogFilesTest, ARefusedCustomerLogPathIsSaidWithWhereTheLogGoes) {
    // One entry for each reason the line can give: the path exists but is a device, it is a
    // folder, or its parent folder is missing.
    const struct {
        fs::path file;
        std::string why;
    } refused[] = {
        {"/dev/full", "it is not a regular file"},
        {program, "it is a folder"},
        {dir / "gone" / "line3.log",
         "the folder \"" + (dir / "gone").string() + "\" does not exist"},
    };
    for (const auto& c : refused) {
        const std::string line =
            CustomerLogLine(Customer(logging::kCustomerAppend, c.file), folders);
        // The destination is the fallback folder plus the last part of the path, so /dev/full is
        // announced as "full" in the application-data folder and the program folder as "program".
        EXPECT_EQ(line, "The log file " + c.file.string() + " cannot be written (" + c.why +
                            "): the log goes to " + (appData / c.file.filename()).string() +
                            " instead");
    }
    // The file itself need not exist yet: its folder does, so there is nothing to say.
    EXPECT_EQ(CustomerLogLine(Customer(logging::kCustomerNew, program / "line3.log"), folders), "");
    EXPECT_EQ(CustomerLogLine({}, folders), ""); // system mode
    // With no fallback folder there is no other path to name, and the line points to the journal
    // instead.
    EXPECT_NE(
        CustomerLogLine(Customer(logging::kCustomerNew, "/dev/full"), {program.string(), "", false})
            .find("stays in its journal"),
        std::string::npos);
}

TEST_F(LogFilesTest, SnapshotsAfter2000And4000PartsHoldTheWholePanel) {
    RecordingSurface surface;
    FixedClock clock;
    MessageLog log(surface, clock, 100); // most lines are read back from disk
    logging::PartCounters counters;
    log.GeneralMessage("Hello");
    // The time changes after part 2000, so the snapshots at 2000 and 4000 get different file names
    // and can be compared separately.
    for (int part = 1; part <= 4000; ++part) {
        clock.time = part <= 2000 ? "10:00:00" : "11:00:00";
        // Every fourth part fails: 4000 / 4 = 1000 NG and 3000 OK.
        logging::CountFinishedPart(counters, part % 4 == 0 ? 0x15 : 0x06);
        RunFinishedPart(log, counters, clock, folders, surface);
    }
    EXPECT_TRUE(surface.boxes.empty());
    // "Hello" plus one totals line for each of the 4000 parts.
    EXPECT_EQ(log.lines().size(), 4001U);
    EXPECT_EQ(log.lines().back(), ">---------- Total OK Number is : 3000, NG is 1000 ----------");
    EXPECT_EQ(counters.partsSinceSnapshot, 0U);

    const std::vector<std::string> all = log.lines();
    // 2001 lines are "Hello" and 2000 totals lines: the snapshot is taken after the totals line of
    // the part that triggers it, so that line is in the file.
    const std::vector<std::string> first(all.begin(), all.begin() + 2001);
    EXPECT_EQ(ReadFileText(program / "VozID_2026_12_15_10_00_00.log"), logging::LogText(first));
    EXPECT_EQ(ReadFileText(program / "VozID_2026_12_15_11_00_00.log"), logging::LogText(all));
}

TEST_F(LogFilesTest, ALongShiftHoldsOnlyTheNewestLinesAndItsLogsKeepEveryLine) {
    RecordingSurface surface;
    FixedClock clock;
    MessageLog log(surface, clock, 50);
    std::vector<std::string> written;
    for (int i = 0; i < 6000; ++i) {
        // Lengths vary, so lines straddle the pieces the file is read back in.
        std::string text = "第" + std::to_string(i) + "行 " + std::string(i % 97, 'x');
        if (i % 1000 == 0) text.clear();
        log.PlainLine(text);
        written.push_back(text);
    }
    EXPECT_EQ(surface.lines, written);
    EXPECT_EQ(log.count(), written.size());
    // Memory keeps the newest 50 lines, yet count() and lines() still cover all 6000, the older
    // ones being read back from disk.
    EXPECT_EQ(log.recent().size(), 50U);
    EXPECT_EQ(log.recent().back(), written.back());
    EXPECT_EQ(log.lines(), written);

    ASSERT_TRUE(WriteShutdownLog({}, log, kTime, folders).ok);
    EXPECT_EQ(ReadFileText(program / "QMTxLogS" / kSystemLog), logging::LogText(written));
    const fs::path append = dir / "line3.log";
    // The old content has no line end. Append must supply one, or the first log line would run on
    // behind "old".
    WriteFileText(append, "old");
    ASSERT_TRUE(
        WriteShutdownLog(Customer(logging::kCustomerAppend, append), log, kTime, folders).ok);
    EXPECT_EQ(ReadFileText(append), "old\r\n" + logging::LogText(written));

    // Cleared: the lines that left memory are gone as well.
    log.Clear();
    log.PlainLine("after");
    EXPECT_EQ(log.count(), 1U);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"after"});
    // A snapshot has no minimum length, unlike the system shutdown log: this single line is
    // written.
    ASSERT_TRUE(WriteSnapshot(log, kTime, folders).ok);
    EXPECT_EQ(ReadFileText(program / "VozID_2021_9_3_14_05_33.log"), "after\r\n");
}

TEST_F(LogFilesTest, AFailedSnapshotIsShownAndLeavesThePanelAsItWas) {
    RecordingSurface surface;
    FixedClock clock;
    MessageLog log(surface, clock);
    // One part short of a snapshot. RunFinishedPart counts this part towards the 2000 itself; the
    // OK and NG totals stay 0 because CountFinishedPart is not called.
    logging::PartCounters counters{0, 0, 1999};
    WriteFileText(dir / "blocked", "");
    // The program folder is a regular file and the fallback is empty, so the snapshot has nowhere
    // to go.
    const logging::LogFolders nowhere{(dir / "blocked").string(), "", false};
    RunFinishedPart(log, counters, clock, nowhere, surface);
    ASSERT_EQ(surface.boxes.size(), 1U);
    // A position of 0 from rfind means "starts with"; the text after the first line depends on the
    // system.
    EXPECT_EQ(surface.boxes[0].rfind("Write Snapshot File error!\n", 0), 0U) << surface.boxes[0];
    // The failure goes to a message box only. The log holds just the totals line and no word of
    // the error.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{">---------- Total OK Number is : 0, NG is 0 ----------"}));
    // The count restarts although nothing was written, so the next attempt comes 2000 parts later
    // and not with the next part.
    EXPECT_EQ(counters.partsSinceSnapshot, 0U);
}

TEST_F(LogFilesTest, ConfigurationFileRoundTripsAndAFailedSaveIsReported) {
    EXPECT_EQ(LoadLogConfig(folders), logging::LogConfigForm{}); // missing
    // The heading differs from the real one only in its letter case, which is enough for the whole
    // file to be passed over in favour of the defaults.
    WriteFileText(program / "ZorOraV.cfg", "[configlog]\r\nDnLog\r\n[EndCfg]\r\n");
    EXPECT_EQ(LoadLogConfig(folders), logging::LogConfigForm{}); // foreign

    const logging::LogConfig customer = Customer(logging::kCustomerAppend, "D:\\logs\\line3.log");
    ASSERT_TRUE(SaveLogConfig(customer, folders).ok);
    // The exact bytes matter, line ends included; append mode is stored as CusDef2.
    EXPECT_EQ(ReadFileText(program / "ZorOraV.cfg"),
              "[ConfigLog]\r\nEnLog\r\nCustomer\r\nCusDef2\r\nSpcFile=D:\\logs\\line3.log\r\n"
              "[EndCfg]\r\n");
    EXPECT_EQ(LoadLogConfig(folders).config, customer);

    WriteFileText(dir / "blocked", "");
    // A usable fallback folder is given and the save still fails: unlike a log, the configuration
    // is not moved elsewhere when its write fails.
    const LogWriteResult failed =
        SaveLogConfig(customer, {(dir / "blocked").string(), appData.string(), false});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.message, "Write Log Config File error!");
}

// The program's folder cannot be written (here: it lies below a file, which
// stops root as well as anyone): configuration, journal and logs go to the
// application-data folder, which is made, and the panel is told.
TEST_F(LogFilesTest, AReadOnlyProgramFolderSendsEverythingToApplicationData) {
    WriteFileText(dir / "blocked", "");
    // The trailing slash is kept on purpose: the folder line below repeats the path exactly as it
    // was passed in.
    const std::string programDir = (dir / "blocked" / "bin").string() + "/";
    const logging::LogFolders chosen = logging::ChooseLogFolders(
        programDir, logging::IsFolderWritable(programDir), appData.string());
    ASSERT_TRUE(chosen.usingFallback);

    // What a run that was killed left in the application-data folder.
    fs::create_directories(appData);
    // Two complete lines, the first of them empty, and a third cut off in the middle. The recovery
    // keeps the two and drops "> 09:0", which never got its line end.
    WriteFileText(appData / "QMTx_2021_9_2_09_00_00.journal", "\r\n> 09:00:00 killed\r\n> 09:0");
    // Switches logging off, so the check of logEnabled proves that this file was read.
    WriteFileText(appData / "ZorOraV.cfg", "[ConfigLog]\r\nDnLog\r\n[EndCfg]\r\n");

    logging::Journal journal;
    // The panel already holds one empty line when logging starts. It is copied into the new
    // journal first, which is why that file begins with a bare line end.
    const std::vector<std::string> soFar = {""};
    const LogStartup startup = StartLogging(chosen, programDir, kTime, soFar, journal);
    EXPECT_EQ(startup.folderLine, "Log files folder: " + appData.string() +
                                      " (the program's folder " + programDir + " is read-only)");
    EXPECT_FALSE(startup.form.config.logEnabled);
    const std::string recovered = (appData / "QMTx_2021_9_2_09_00_00_recovered.log").string();
    EXPECT_EQ(startup.lines,
              (std::vector<std::string>{"Recovered the log of a run that did not end cleanly: " +
                                        recovered + " (2 lines)"}));
    EXPECT_EQ(ReadFileText(recovered), "\r\n> 09:00:00 killed\r\n");

    ASSERT_TRUE(journal.isOpen());
    EXPECT_EQ(journal.path(), (appData / "QMTx_2021_9_3_14_05_33.journal").string());
    journal.Append("> 14:05:33 Hello");
    // Read while the journal is still open: an appended line must reach the file at once, or a
    // killed run would lose it.
    EXPECT_EQ(ReadFileText(journal.path()), "\r\n> 14:05:33 Hello\r\n");

    const std::vector<std::string> lines = Lines(7);
    // Takes the default configuration, not the loaded one, which has logging switched off.
    const LogWriteResult log = WriteShutdownLog({}, logging::LinesInMemory(lines), kTime, chosen);
    ASSERT_TRUE(log.ok);
    EXPECT_EQ(log.path, (appData / "QMTxLogS" / kSystemLog).string());
    EXPECT_TRUE(journal.Finish(log.ok));
    // Neither journal is left: the old one was replaced by its recovered log, the new one removed
    // by Finish once the shutdown log was written.
    EXPECT_EQ(
        FolderNames(appData),
        (std::set<std::string>{"QMTxLogS", "ZorOraV.cfg", "QMTx_2021_9_2_09_00_00_recovered.log"}));
}

} // namespace
} // namespace korvel::operations
