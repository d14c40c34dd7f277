// Where the configuration and the logs go.

#include "logging/log_folder.h"

#include <gtest/gtest.h>

#include "log_test_support.h"

namespace korvel::logging {
namespace {

using testing::LogTempDir;
using testing::WriteFileText;

// The three LogFolders fields are compared in order: the chosen folder, a second folder that may
// be empty, and a flag.
TEST(LogFolders, TheProgramsFolderWhenWritableElseTheApplicationDataFolder) {
    EXPECT_EQ(ChooseLogFolders("/opt/k/", true, "/home/op/.local/share/k"),
              (LogFolders{"/opt/k/", "/home/op/.local/share/k", false}));
    // With a read-only program folder the data folder is chosen, the second field is empty and the
    // flag is true.
    EXPECT_EQ(ChooseLogFolders("/usr/bin/", false, "/home/op/.local/share/k"),
              (LogFolders{"/home/op/.local/share/k", "", true}));
    // When both candidates are the same folder it is named once, and the second field stays empty.
    EXPECT_EQ(ChooseLogFolders("/home/op/k", true, "/home/op/k"),
              (LogFolders{"/home/op/k", "", false}));

    EXPECT_EQ(LogFolderLine(ChooseLogFolders("/opt/k/", true, "/d"), "/opt/k/"),
              "Log files folder: /opt/k/");
    EXPECT_EQ(LogFolderLine(ChooseLogFolders("/usr/bin/", false, "/d"), "/usr/bin/"),
              "Log files folder: /d (the program's folder /usr/bin/ is read-only)");
}

TEST(LogFolders, WritableIsTriedByMakingAFile) {
    LogTempDir dir;
    EXPECT_TRUE(IsFolderWritable(dir.str()));
    EXPECT_TRUE(testing::FolderNames(dir.path()).empty()); // the probe is gone
    EXPECT_FALSE(IsFolderWritable((dir / "missing").string()));
    // The path exists here but names a file, so existence alone must not count as writable.
    WriteFileText(dir / "file", "");
    EXPECT_FALSE(IsFolderWritable((dir / "file").string()));

    // Success is an empty string; missing parents are made too, since neither a nor b exists yet.
    EXPECT_EQ(EnsureFolder((dir / "a" / "b").string()), "");
    EXPECT_TRUE(IsFolderWritable((dir / "a" / "b").string()));
    EXPECT_NE(EnsureFolder((dir / "file" / "sub").string()), "");
}

} // namespace
} // namespace korvel::logging
