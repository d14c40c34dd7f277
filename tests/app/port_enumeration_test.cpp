/*
 * Checks which ports LinuxPortSource offers for a list of paths and globs, and which it leaves out
 * and why. The fixture builds a fresh folder for each test with links to two pseudo-terminals and
 * one ordinary file, and its helpers keep only results from that folder. usablePorts() does the
 * listing, and the tests read skipped() after it. CheckPort is also called on single paths, and
 * the last tests cover how patterns are split and read from the environment.
 */
#include "app/port_enumeration.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/pseudo_terminal.h"
#include "app/qt_serial_ports.h"

using korvel::app::CheckPort;
using korvel::app::LinuxPortSource;
using korvel::app::PortPatternsFromEnvironment;
using korvel::app::PortProblem;
using korvel::app::PortProblemText;
using korvel::app::SplitPortPatterns;
using korvel::testing::PseudoTerminal;

namespace {

// Two units as the simulator presents them: symlinks to pseudo-terminals in a
// folder, beside a file that is no port.
class PortEnumerationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Fatal, since the links below would otherwise be made from an empty slave name.
        ASSERT_TRUE(unit1.ok() && unit2.ok());
        std::filesystem::create_symlink(unit1.slaveName(), path("unit1"));
        std::filesystem::create_symlink(unit2.slaveName(), path("unit2"));
        std::ofstream(path("notes.txt")) << "not a port\n";
    }

    std::string path(const std::string& name) const {
        return dir.path().toStdString() + "/" + name;
    }

    // The ports listed from our folder, in listing order (USB devices of the
    // machine running the tests are left out).
    std::vector<std::string> listed(std::vector<std::string> patterns) {
        // Each call builds a new source, so nothing carries over from an earlier listing. The
        // slash behind the folder name keeps out a neighbouring folder whose name merely begins
        // the same way.
        std::vector<std::string> ours;
        for (auto& name : LinuxPortSource(std::move(patterns)).usablePorts())
            if (name.starts_with(dir.path().toStdString() + "/")) ours.push_back(name);
        return ours;
    }

    // What the source left out of our folder, as (path, problem).
    std::vector<std::pair<std::string, PortProblem>> skipped(const LinuxPortSource& source) {
        std::vector<std::pair<std::string, PortProblem>> ours;
        for (const auto& port : source.skipped()) {
            if (!port.path.starts_with(dir.path().toStdString() + "/")) continue;
            // Checked for each entry on the way, so the text shown to a user cannot drift from the
            // problem code.
            EXPECT_EQ(port.reason, PortProblemText(port.problem)) << port.path;
            ours.emplace_back(port.path, port.problem);
        }
        return ours;
    }

    // A lock taken through a handle of its own, as another instance would.
    int lock(const std::string& name) {
        // O_NOCTTY keeps the port from becoming the controlling terminal of the test, and
        // O_NONBLOCK keeps the open from waiting for a carrier.
        const int fd = ::open(path(name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0);
        // LOCK_NB makes a taken lock fail at once instead of blocking the test. The lock lasts
        // until the caller closes the returned handle.
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    }

    // Used where a glob yields several names, so that those tests do not depend on the order of
    // the matches.
    static std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    QTemporaryDir dir;
    PseudoTerminal unit1;
    PseudoTerminal unit2;
};

TEST_F(PortEnumerationTest, GlobsAndPlainPathsKeepTheNamesAsGiven) {
    EXPECT_EQ(sorted(listed({path("unit*")})), sorted({path("unit1"), path("unit2")}));
    EXPECT_EQ(listed({path("unit2")}), std::vector{path("unit2")});
    // Brackets are glob characters too: unit[1] stands for unit1 and not for a file of that
    // literal name.
    EXPECT_EQ(listed({path("unit[1]")}), std::vector{path("unit1")});
}

TEST_F(PortEnumerationTest, MissingPathsAndFilesThatAreNoPortsMatchNothing) {
    EXPECT_TRUE(listed({path("missing"), path("nothing*"), path("sub/unit1")}).empty());
    EXPECT_TRUE(listed({path("notes.txt")}).empty());
    // The star also matches notes.txt, which has to drop out because it is no terminal.
    EXPECT_EQ(sorted(listed({path("*")})), sorted({path("unit1"), path("unit2")}));
    EXPECT_TRUE(listed({}).empty());
}

TEST_F(PortEnumerationTest, DuplicatesAreListedOnce) {
    // unit1 is matched by all four entries and unit2 by the two globs, yet each appears once.
    EXPECT_EQ(sorted(listed({path("unit1"), path("unit*"), path("unit1"), path("unit?")})),
              sorted({path("unit1"), path("unit2")}));
}

TEST_F(PortEnumerationTest, PortHeldByAnotherProgramIsNotListed) {
    {
        // flock belongs to the open file and not to the process, so this handle conflicts with the
        // source's own attempt even though both are in one program.
        const int fd = lock("unit1");
        EXPECT_EQ(listed({path("unit*")}), std::vector{path("unit2")});
        ::close(fd);
    }
    {
        // Held by an open port of the program itself.
        korvel::app::QtSerialPorts ports;
        ASSERT_TRUE(ports.open(0, path("unit2")));
        EXPECT_EQ(listed({path("unit*")}), std::vector{path("unit1")});
    }
    // Both holders are gone by now: the handle was closed, and the ports object was destroyed at
    // the end of its block.
    EXPECT_EQ(sorted(listed({path("unit*")})), sorted({path("unit1"), path("unit2")}))
        << "listed again once released";
}

TEST_F(PortEnumerationTest, CandidatesLeftOutAreKeptWithTheReason) {
    std::filesystem::create_directory(path("folder"));
    // The target is never created, so the link exists but leads nowhere and counts as a missing
    // file.
    std::filesystem::create_symlink(path("gone"), path("dangling"));
    const int held = lock("unit2");
    const struct {
        std::string given;
        PortProblem problem;
    } cases[] = {
        {path("missing"), PortProblem::NoSuchFile},
        {path("dangling"), PortProblem::NoSuchFile},
        {path("notes.txt/unit1"), PortProblem::NoSuchFile},
        {path("notes.txt"), PortProblem::NotATerminal},
        {path("folder"), PortProblem::NotATerminal},
        {path("nothing*"), PortProblem::PatternMatchesNothing},
        {path("unit2"), PortProblem::InUse},
    };
    // Each candidate is first tried alone and must give exactly one entry under the name it was
    // given. A path that runs through the ordinary file, notes.txt/unit1, also counts as missing.
    for (const auto& c : cases) {
        LinuxPortSource source({c.given});
        (void)source.usablePorts();
        EXPECT_EQ(skipped(source), (std::vector{std::pair{c.given, c.problem}})) << c.given;
    }

    // All at once, beside a usable port: reported in the order given, each once,
    // and found again on the next listing once the holder lets go.
    std::vector<std::string> given{path("unit1")};
    for (const auto& c : cases)
        given.push_back(c.given);
    // Given a second time: expected holds it only once, at its first place.
    given.push_back(path("missing"));
    LinuxPortSource source(given);
    std::vector<std::string> ours;
    for (auto& name : source.usablePorts())
        if (name.starts_with(dir.path().toStdString() + "/")) ours.push_back(name);
    EXPECT_EQ(ours, std::vector{path("unit1")});
    std::vector<std::pair<std::string, PortProblem>> expected;
    for (const auto& c : cases)
        expected.emplace_back(c.given, c.problem);
    // Compared without sorting, because the order of the report is part of what is checked.
    EXPECT_EQ(skipped(source), expected);

    ::close(held);
    (void)source.usablePorts();
    // Seven problems were expected before. With the lock on unit2 gone, the new listing must start
    // its report afresh and leave six.
    EXPECT_EQ(skipped(source).size(), expected.size() - 1) << "unit2 is free again";
}

// The kernel lets root past both of these, so they are seen only by an
// ordinary user, which is what an operator is.
TEST_F(PortEnumerationTest, ExclusiveModeAndFilePermissionsAsAnOrdinaryUser) {
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: TIOCEXCL and file modes do not apply";
    const int fd = ::open(path("unit1").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // Exclusive mode belongs to the terminal, not to this handle. unit1 keeps its slave side open,
    // so closing the handle alone would not end it; TIOCNXCL below does.
    ASSERT_EQ(::ioctl(fd, TIOCEXCL), 0);
    EXPECT_EQ(CheckPort(path("unit1")).problem, PortProblem::InUse);
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    EXPECT_TRUE(CheckPort(path("unit1")).usable());

    std::filesystem::permissions(path("notes.txt"), std::filesystem::perms::none);
    // The same file counts as NotATerminal while it can be opened. Without permission the open
    // fails first, so that is the answer.
    EXPECT_EQ(CheckPort(path("notes.txt")).problem, PortProblem::PermissionDenied);
    EXPECT_EQ(CheckPort(path("notes.txt")).reason,
              "permission denied (add your user to the dialout group)");
}

TEST(PortPatterns, SplitsCommaSeparatedLists) {
    const struct {
        std::string text;
        std::vector<std::string> items;
    } cases[] = {
        {"", {}},
        {",", {}},
        {"/dev/ttyS4", {"/dev/ttyS4"}},
        {"/tmp/a/*,/dev/ttyS4", {"/tmp/a/*", "/dev/ttyS4"}},
        {" /tmp/a/* , ,/dev/ttyS4 ,", {"/tmp/a/*", "/dev/ttyS4"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitPortPatterns(c.text), c.items) << c.text;
}

TEST(PortPatterns, ComeFromKorvelPorts) {
    ASSERT_EQ(::setenv("KORVEL_PORTS", "/tmp/u/*, /dev/ttyS1", 1), 0);
    EXPECT_EQ(PortPatternsFromEnvironment(), (std::vector<std::string>{"/tmp/u/*", "/dev/ttyS1"}));
    // Also keeps the setting from reaching tests that run later in this process.
    ASSERT_EQ(::unsetenv("KORVEL_PORTS"), 0);
    EXPECT_TRUE(PortPatternsFromEnvironment().empty());
}

} // namespace
