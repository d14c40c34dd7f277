// The log files of a run: records beside the logs (or in the fallback
// folder), and the journal that only a written shutdown log removes.

#include "operations/logs/run_logs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "logging/log_names.h"
#include "logging/log_test_support.h"

using namespace korvel;
using namespace korvel::operations;
using korvel::testing::LogTempDir;
using korvel::testing::ReadFileText;
using korvel::testing::WriteFileText;

namespace {

namespace fs = std::filesystem;

// A fixed time makes the log name predictable: the shutdown log becomes
// QMTx_2026_12_15_14_05_33.log.
const logging::LogTime kNow{"2026-12-15", "14:05:33"};

// Gives equal records for equal channels, so a test can build the same record again to work out
// the expected line of the file.
logging::ChipRecord Record(int channel) {
    logging::ChipRecord record;
    record.channel = channel;
    record.operation = "auto";
    record.resultCode = 0x06;
    return record;
}

// Runs RunLogs on two temporary folders, the log folder and the fallback. A test that wants the
// records file refused must call Block before Start, because Start already picks the path that
// recordsPath returns.
class RunLogsTest : public ::testing::Test {
protected:
    LogStartup Start() {
        return logs.Start({dir.str(), fallback.str(), false}, dir.str(), kNow, {});
    }
    // A folder where a file should be: nothing can be written in its place.
    static void Block(const fs::path& path) { fs::create_directories(path); }

    // Members are destroyed in reverse order, so logs goes before the two folders that hold its
    // files.
    LogTempDir dir;
    LogTempDir fallback;
    RunLogs logs;
};

TEST_F(RunLogsTest, RecordsGoBesideTheLogsOrToTheFallbackFolderWhenRefused) {
    Block(dir / std::string(logging::kRecordsFileName));
    const LogStartup startup = Start();
    const std::string fallbackRecords =
        (fallback / std::string(logging::kRecordsFileName)).string();
    ASSERT_FALSE(startup.lines.empty());
    // Only the start and the end of the message are compared, since the reason between them comes
    // from the system and may vary.
    EXPECT_TRUE(startup.lines.back().starts_with("Cannot write the records file " +
                                                 (dir / "QMTx_records.jsonl").string() + ": "))
        << startup.lines.back();
    EXPECT_TRUE(startup.lines.back().ends_with(" (the records go to " + fallbackRecords + ")"));
    EXPECT_EQ(logs.recordsPath(), fallbackRecords);

    const RunLogs::RecordOutcome outcome = logs.Record(Record(2));
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(outcome.text, "");
    // The whole file equals one record line, so the trial made at start leaves nothing behind in
    // it.
    EXPECT_EQ(ReadFileText(fallbackRecords), logging::ChipRecordLine(Record(2)));
}

TEST_F(RunLogsTest, ARecordThatNoFolderTakesIsSaidToBeLost) {
    Block(dir / std::string(logging::kRecordsFileName));
    Block(fallback / std::string(logging::kRecordsFileName));
    const LogStartup startup = Start();
    // An empty path means that neither folder took the file. Start still returns normally, and the
    // loss is then reported for each record by Record.
    EXPECT_EQ(logs.recordsPath(), "");
    ASSERT_FALSE(startup.lines.empty());
    EXPECT_TRUE(startup.lines.back().starts_with("Cannot write the records file "));

    const RunLogs::RecordOutcome outcome = logs.Record(Record(3));
    EXPECT_FALSE(outcome.written);
    EXPECT_TRUE(outcome.text.starts_with("The record of channel 3 was not written: Cannot write "
                                         "the records file "))
        << outcome.text;
}

TEST_F(RunLogsTest, TheJournalGoesOnlyOnceTheShutdownLogIsWritten) {
    Start();
    // The path is copied before Finish, which removes the journal, so that its absence can be
    // checked afterwards.
    const std::string journal = logs.journal().path();
    ASSERT_TRUE(fs::exists(journal));
    // The empty first line shows that blank lines are journalled too and are not dropped.
    const std::vector<std::string> lines = {"", "a", "b", "c", "d", "e", "f"};
    for (const std::string& line : lines)
        EXPECT_EQ(logs.JournalLine(line), "");
    // The journal already has the text of a finished log before Finish runs, so the lines are on
    // disk while the run is still going.
    EXPECT_EQ(ReadFileText(journal), logging::LogText(lines));

    const LogWriteResult result = logs.Finish({}, logging::LinesInMemory(lines), kNow);
    EXPECT_TRUE(result.ok) << result.detail;
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(ReadFileText(dir / "QMTxLogS" / "QMTx_2026_12_15_14_05_33.log"),
              logging::LogText(lines));
}

TEST_F(RunLogsTest, AFailedShutdownLogKeepsTheJournalAndSaysWhere) {
    Start();
    // Here the journal must survive, because it is the only file left that holds the lines of the
    // run.
    const std::string journal = logs.journal().path();
    // Neither folder can take the log's subfolder.
    WriteFileText(dir / "QMTxLogS", "");
    // A plain file with the subfolder's name keeps the folder from being made. This is the reverse
    // of Block, which puts a folder where a file should go.
    WriteFileText(fallback / "QMTxLogS", "");
    const std::vector<std::string> lines(7, "line");
    for (const std::string& line : lines)
        logs.JournalLine(line);

    const LogWriteResult result = logs.Finish({}, logging::LinesInMemory(lines), kNow);
    EXPECT_FALSE(result.ok);
    // message holds the short text and detail the explanation. LogFailureText puts the message
    // first and goes on in a new line.
    EXPECT_EQ(result.message, "Write Log File error!");
    EXPECT_TRUE(LogFailureText(result).starts_with("Write Log File error!\n"));
    EXPECT_TRUE(result.detail.ends_with("\nThe lines of this run stay in " + journal +
                                        "; the next start makes a log file of them."))
        << result.detail;
    EXPECT_EQ(ReadFileText(journal), logging::LogText(lines));
}

} // namespace
