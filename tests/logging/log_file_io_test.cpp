// Appending a log to a file: the header of a new file, no two lines run
// together, and nothing but a regular file is opened.

#include "logging/log_file_io.h"

#include <gtest/gtest.h>

#include "log_test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace korvel::logging {
namespace {

using testing::LogTempDir;
using testing::ReadFileText;
using testing::WriteFileText;

const std::vector<std::string> kOneLine = {"x"};

TEST(AppendToLogFile, HeaderOnlyForANewFileAndNoLinesRunTogether) {
    struct Case {
        const char* name;
        std::optional<std::string> before; // nothing: the file does not exist
        std::string after;
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt, "Dantek Log File!\r\nx\r\n"},
        {"existing", "old\r\n", "old\r\nx\r\n"},
        {"existing, empty", "", "x\r\n"},
        {"existing, last line unterminated", "old", "old\r\nx\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogTempDir dir;
        const auto path = dir / "line3.log";
        if (c.before) WriteFileText(path, *c.before);
        EXPECT_EQ(AppendToLogFile(path.string(), "Dantek Log File!\r\n",
                                  LinesInMemory(kOneLine)),
                  "");
        EXPECT_EQ(ReadFileText(path), c.after);
    }
}

TEST(AppendToLogFile, RefusesWhatIsNotARegularFile) {
    LogTempDir dir;
    EXPECT_EQ(AppendToLogFile(dir.str(), "h\r\n", LinesInMemory(kOneLine)),
              "it is not a regular file");
#ifndef _WIN32
    // A FIFO without a reader would block an opening for writing forever.
    const auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_EQ(AppendToLogFile(fifo.string(), "h\r\n", LinesInMemory(kOneLine)),
              "it is not a regular file");
#endif
    EXPECT_NE(
        AppendToLogFile((dir / "missing" / "a.log").string(), "h\r\n", LinesInMemory(kOneLine)),
        "");
}

} // namespace
} // namespace korvel::logging
