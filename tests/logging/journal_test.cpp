// The journal: every line whole or absent, held while its run lives, and
// turned into a log file of its own when its run ended without a shutdown.

#include "logging/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_test_support.h"

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace korvel::logging {
namespace {

using testing::FolderNames;
using testing::LogTempDir;
using testing::ReadFileText;
using testing::WriteFileText;

// The file names below carry this date and time with '-' and ':' turned into '_'. Nothing is
// padded: month 9 stays "9".
const LogTime kStart{"2021-9-3", "14:05:33"};
const std::string kJournal = "QMTx_2021_9_3_14_05_33.journal";
const std::string kRecovered = "QMTx_2021_9_3_14_05_33_recovered.log";

TEST(Journal, AppendsEachLineWithCrLfAndIsRemovedOnlyWhenAsked) {
    LogTempDir dir;
    for (bool remove : {true, false}) {
        SCOPED_TRACE(remove ? "removed" : "kept");
        // A new Journal each pass. The first pass removed its file, so the second gets the same
        // name again, without a number.
        Journal journal;
        ASSERT_TRUE(journal.Open(dir.str(), kStart)) << journal.error();
        EXPECT_EQ(journal.path(), (dir / kJournal).string());
        // An empty text is a line too and is stored as a bare CRLF.
        EXPECT_TRUE(journal.Append(""));
        EXPECT_TRUE(journal.Append("> 14:05:33 Hello Korvel200QMT User! ------ 2021-9-3"));
        // Read while the journal is still open: each line must have reached the file by the time
        // Append returns, not wait in a buffer for Finish.
        EXPECT_EQ(ReadFileText(dir / kJournal),
                  "\r\n> 14:05:33 Hello Korvel200QMT User! ------ 2021-9-3\r\n");
        EXPECT_TRUE(journal.Finish(remove));
        EXPECT_EQ(std::filesystem::exists(dir / kJournal), !remove);
        // Finish ends the journal in both cases, so even a file that was kept takes no further
        // line.
        EXPECT_FALSE(journal.Append("after the end"));
    }
}

TEST(Journal, ANameTakenGetsANumberAndAMissingFolderIsAnError) {
    LogTempDir dir;
    // The name belongs to another run. Open must neither truncate that file nor append to it, and
    // moves on to the same name with _2.
    WriteFileText(dir / kJournal, "another run\r\n");
    Journal journal;
    ASSERT_TRUE(journal.Open(dir.str(), kStart));
    EXPECT_EQ(journal.path(), (dir / "QMTx_2021_9_3_14_05_33_2.journal").string());
    EXPECT_EQ(ReadFileText(dir / kJournal), "another run\r\n");

    Journal nowhere;
    EXPECT_FALSE(nowhere.Open((dir / "missing").string(), kStart));
    EXPECT_FALSE(nowhere.error().empty());
    EXPECT_FALSE(nowhere.Append("line"));
}

TEST(JournalRecovery, KeepsEveryWholeLineAndDropsATornLastLine) {
    LogTempDir dir;
    // The last line breaks off inside its time, as after a crash in the middle of a write. Three
    // CRLFs make three whole lines, the empty first one included.
    WriteFileText(dir / kJournal, "\r\n> 14:05:33 one\r\n> 14:05:34 two\r\n> 14:05:3");
    // One file has the prefix with another extension, the other has the extension without the
    // prefix. A journal needs both, so these two must survive untouched.
    WriteFileText(dir / "QMTx_2021_9_3_14_05_33.log", "not a journal");
    WriteFileText(dir / "notes.journal", "not ours");

    const std::vector<RecoveredJournal> recovered = RecoverJournals(dir.str());
    ASSERT_EQ(recovered.size(), 1U);
    EXPECT_EQ(recovered[0].error, "");
    EXPECT_EQ(recovered[0].lines, 3U);
    EXPECT_EQ(recovered[0].logPath, (dir / kRecovered).string());
    EXPECT_EQ(ReadFileText(dir / kRecovered), "\r\n> 14:05:33 one\r\n> 14:05:34 two\r\n");
    // The journal is gone once its log is written; otherwise the next start would recover the same
    // run again.
    EXPECT_EQ(FolderNames(dir.path()),
              (std::set<std::string>{kRecovered, "QMTx_2021_9_3_14_05_33.log", "notes.journal"}));
    EXPECT_EQ(RecoveryText(recovered[0]), "Recovered the log of a run that did not end cleanly: " +
                                              recovered[0].logPath + " (3 lines)");
    EXPECT_TRUE(RecoverJournals(dir.str()).empty()); // nothing left to recover
}

TEST(JournalRecovery, TakesAFreeNameAndRemovesAJournalWithoutAWholeLine) {
    LogTempDir dir;
    WriteFileText(dir / kRecovered, "an earlier recovery");
    WriteFileText(dir / kJournal, "only\r\n");
    // Without a single CRLF there is nothing to put into a log. This journal is removed and
    // reported with neither a path nor an error, and RecoveryText then has nothing to say.
    WriteFileText(dir / "QMTx_torn.journal", "> 14:0");
    WriteFileText(dir / "QMTx_empty.journal", ""); // maybe being made right now

    const std::vector<RecoveredJournal> recovered = RecoverJournals(dir.str());
    // Two results for three journals, because the zero-byte one is left in place and not reported.
    // The checks below rely on the order of the results.
    ASSERT_EQ(recovered.size(), 2U);
    EXPECT_EQ(recovered[0].logPath, (dir / "QMTx_2021_9_3_14_05_33_recovered_2.log").string());
    EXPECT_EQ(recovered[0].lines, 1U);
    EXPECT_EQ(recovered[1].logPath, "");
    EXPECT_EQ(recovered[1].error, "");
    EXPECT_EQ(RecoveryText(recovered[1]), "");
    EXPECT_EQ(ReadFileText(dir / kRecovered), "an earlier recovery");
    EXPECT_EQ(FolderNames(dir.path()),
              (std::set<std::string>{kRecovered, "QMTx_2021_9_3_14_05_33_recovered_2.log",
                                     "QMTx_empty.journal"}));
}

TEST(JournalRecovery, LeavesTheJournalOfARunningProgramAlone) {
    LogTempDir dir;
    Journal journal;
    ASSERT_TRUE(journal.Open(dir.str(), kStart));
    ASSERT_TRUE(journal.Append("> 14:05:33 still running"));
    // Recovery runs here in the same process that holds the journal. A hold that counts per
    // process, as POSIX fcntl locks do, would go unnoticed and this check would fail.
    EXPECT_TRUE(RecoverJournals(dir.str()).empty());
    EXPECT_TRUE(journal.Append("> 14:05:34 still writing"));

    // Finish(false) gives up the hold but leaves the file, which recovery then treats like that of
    // a crashed run.
    ASSERT_TRUE(journal.Finish(false)); // the run ends without its shutdown
    const std::vector<RecoveredJournal> recovered = RecoverJournals(dir.str());
    ASSERT_EQ(recovered.size(), 1U);
    EXPECT_EQ(ReadFileText(dir / kRecovered),
              "> 14:05:33 still running\r\n> 14:05:34 still writing\r\n");
}

#ifndef _WIN32
TEST(JournalRecovery, NeverFollowsALinkNamedLikeAJournal) {
    LogTempDir dir;
    // The target has one whole line and a torn one, so a recovery that followed the link would
    // find something to turn into a log.
    WriteFileText(dir / "elsewhere.txt", "x\r\ny");
    std::filesystem::create_symlink("elsewhere.txt", dir / kJournal);
    EXPECT_TRUE(RecoverJournals(dir.str()).empty());
    EXPECT_EQ(ReadFileText(dir / "elsewhere.txt"), "x\r\ny");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / kJournal));
}

// Runs `child` in a forked process, which ends with the status it returns
// unless it kills itself first; returns the wait status.
template <typename Child> int RunForked(Child child) {
    const pid_t pid = ::fork();
    // _exit skips the atexit handlers and the flushing of stdio buffers copied from the parent,
    // and keeps the child from returning into gtest and running the remaining tests a second time.
    if (pid == 0) ::_exit(child());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(JournalRecovery, AProcessKilledMidRunLosesNoLineItWrote) {
    LogTempDir dir;
    // A failed expectation in the child would not reach the parent's results, so the child tells
    // its steps apart by exit status: 1 for Open, 2 for Append, 3 if it outlived the kill.
    const int status = RunForked([&dir] {
        Journal journal;
        if (!journal.Open(dir.str(), kStart)) return 1;
        for (int i = 1; i <= 1000; ++i)
            if (!journal.Append("> 14:05:33 Channel 1: line " + std::to_string(i))) return 2;
        ::kill(::getpid(), SIGKILL);
        return 3;
    });
    // SIGKILL cannot be caught, so neither Finish nor a destructor ran in the child. What recovery
    // finds is what Append itself had handed to the system.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    const std::vector<RecoveredJournal> recovered = RecoverJournals(dir.str());
    ASSERT_EQ(recovered.size(), 1U);
    EXPECT_EQ(recovered[0].lines, 1000U);
    const std::string text = ReadFileText(dir / kRecovered);
    EXPECT_TRUE(text.starts_with("> 14:05:33 Channel 1: line 1\r\n"));
    EXPECT_TRUE(text.ends_with("> 14:05:33 Channel 1: line 1000\r\n"));
}

// A write the file system cuts short (here the file size limit) leaves
// nothing of the line behind, and the next line that fits is whole.
TEST(Journal, ALineCutShortByTheSystemIsTakenBackOut) {
    LogTempDir dir;
    const std::string first(40, 'a');
    const std::string second(80, 'b');
    // The limit is set in a child because an unprivileged process cannot raise a lowered hard
    // limit again; in the parent it would hold for the later tests too.
    const int status = RunForked([&] {
        // Crossing the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored the write fails instead, and Append can report it.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
        Journal journal;
        if (!journal.Open(dir.str(), kStart)) return 11;
        // These 42 bytes leave 58 under the limit, so part of the next line can get into the file
        // before the limit stops it.
        if (!journal.Append(first)) return 12;
        if (journal.Append(second)) return 13; // 42 + 82 bytes cross the limit
        if (journal.error().empty()) return 14;
        // Three bytes bring the file to 45. They fit only if the fragment of the second line was
        // taken out; with it the file would already stand at 100.
        if (!journal.Append("c")) return 15;
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFileText(dir / kJournal), first + "\r\nc\r\n");
}
#endif

} // namespace
} // namespace korvel::logging
