// Which log file the shutdown and the snapshot write, and what goes in it.

#include "logging/shutdown_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel::logging {
namespace {

using Action = LogFilePlan::Action;

// Dashes, slashes and colons become underscores, while dots and the space before PM stay, so
// 2:05:33 PM turns into 2_05_33 PM.
TEST(LogNames, TheDateAndTimePartLosesDashesSlashesAndColonsOnly) {
    EXPECT_EQ(SystemLogFileName({"2021-9-3", "14:05:33"}), "QMTx_2021_9_3_14_05_33.log");
    EXPECT_EQ(SnapshotFileName({"9/3/2021", "2:05:33 PM"}), "VozID_9_3_2021_2_05_33 PM.log");
    EXPECT_EQ(SystemLogFileName({"15.12.2026", "14.05.33"}), "QMTx_15.12.2026_14.05.33.log");
    EXPECT_EQ(JournalFileName({"2021-9-3", "14:05:33"}), "QMTx_2021_9_3_14_05_33.journal");
}

TEST(ShutdownLogPlan, EachModeNamesItsFileAndHowItIsWritten) {
    const LogTime time{"2021-9-3", "14:05:33"};
    LogConfig system;
    LogConfig customer;
    customer.creationMode = kCustomerCreation;
    customer.customerFile = "/data/line3.log";
    struct Case {
        const char* name;
        LogConfig config;
        std::size_t lines;
        Action action;
        std::string path;
    };
    // Each case gets its own copy of the customer configuration, so no mode or file name carries
    // over to the next one.
    const auto with = [&customer](int mode, std::string file) {
        LogConfig c = customer;
        c.customerMode = mode;
        c.customerFile = std::move(file);
        return c;
    };
    // A system log needs more than 6 lines to be written, hence the pair at 6 and 7; a customer
    // file is written even for 1 line. An empty customer name gives no file at all, and a relative
    // one is left as typed.
    const std::vector<Case> cases = {
        {"system, no lines", system, 0, Action::None, ""},
        {"system, 6 lines", system, 6, Action::None, ""},
        {"system, 7 lines", system, 7, Action::Replace,
         "/opt/k/QMTxLogS/QMTx_2021_9_3_14_05_33.log"},
        {"customer new, 1 line", with(kCustomerNew, "/data/line3.log"), 1, Action::Replace,
         "/data/line3.log"},
        {"customer overwrite", with(kCustomerOverwrite, "/data/line3.log"), 7, Action::Replace,
         "/data/line3.log"},
        {"customer append", with(kCustomerAppend, "/data/line3.log"), 7, Action::Append,
         "/data/line3.log"},
        {"customer, relative name", with(kCustomerNew, "line3.log"), 7, Action::Replace,
         "line3.log"},
        {"customer, empty name", with(kCustomerAppend, ""), 7, Action::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LogFilePlan plan = PlanShutdownLog(c.config, c.lines, time, "/opt/k/");
        EXPECT_EQ(plan.action, c.action);
        // A plan that writes nothing has no path or header worth comparing.
        if (c.action == Action::None) continue;
        EXPECT_EQ(plan.path(), c.path);
        EXPECT_EQ(plan.newFileHeader,
                  c.action == Action::Append ? "Dantek Log File!\r\n" : "");
    }
}

TEST(ShutdownLogPlan, MovesToAnotherFolderKeepingSubfolderAndName) {
    const LogTime time{"2021-9-3", "14:05:33"};
    // The folder is given without a trailing slash, and the move still puts exactly one between
    // the parts. The QMTxLogS subfolder goes along with the name.
    EXPECT_EQ(PlanShutdownLog({}, 7, time, "/usr/bin").MovedTo("/home/op/.local/k").path(),
              "/home/op/.local/k/QMTxLogS/QMTx_2021_9_3_14_05_33.log");
    LogConfig customer;
    customer.creationMode = kCustomerCreation;
    customer.customerFile = "/mnt/usb/line3.log";
    // Of a customer's path only the file name survives the move: /mnt/usb is dropped and line3.log
    // lands directly in the new folder.
    EXPECT_EQ(PlanShutdownLog(customer, 7, time, "/usr/bin").MovedTo("/home/op").path(),
              "/home/op/line3.log");
    // Here the target ends in a slash, which must not be doubled.
    EXPECT_EQ(PlanSnapshot(time, "/usr/bin/").MovedTo("/home/op/").path(),
              "/home/op/VozID_2021_9_3_14_05_33.log");
}

TEST(LogText, EveryLineEndsInCrLf) {
    // An empty line still yields its own CR LF, and the UTF-8 bytes pass through unchanged.
    const std::vector<std::string> lines = {"", "> 12:00:00 Hello", "中文"};
    EXPECT_EQ(LogText(lines), "\r\n> 12:00:00 Hello\r\n中文\r\n");
    EXPECT_EQ(LogText({}), "");
}

} // namespace
} // namespace korvel::logging
