#include "app/port_enumeration.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/pseudo_terminal.h"
#include "app/qt_serial_ports.h"

using korvel::app::LinuxPortSource;
using korvel::app::PortPatternsFromEnvironment;
using korvel::app::SplitPortPatterns;
using korvel::testing::PseudoTerminal;

namespace {

// Two units as the simulator presents them: symlinks to pseudo-terminals in a
// folder, beside a file that is no port.
class PortEnumerationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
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
        std::vector<std::string> ours;
        for (auto& name : LinuxPortSource(std::move(patterns)).usablePorts())
            if (name.starts_with(dir.path().toStdString() + "/")) ours.push_back(name);
        return ours;
    }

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
    EXPECT_EQ(listed({path("unit[1]")}), std::vector{path("unit1")});
}

TEST_F(PortEnumerationTest, MissingPathsAndFilesThatAreNoPortsMatchNothing) {
    EXPECT_TRUE(listed({path("missing"), path("nothing*"), path("sub/unit1")}).empty());
    EXPECT_TRUE(listed({path("notes.txt")}).empty());
    EXPECT_EQ(sorted(listed({path("*")})), sorted({path("unit1"), path("unit2")}));
    EXPECT_TRUE(listed({}).empty());
}

TEST_F(PortEnumerationTest, DuplicatesAreListedOnce) {
    EXPECT_EQ(sorted(listed({path("unit1"), path("unit*"), path("unit1"), path("unit?")})),
              sorted({path("unit1"), path("unit2")}));
}

TEST_F(PortEnumerationTest, PortHeldByAnotherProgramIsNotListed) {
    {
        // A lock taken through a handle of its own, as another instance would.
        const int fd = ::open(path("unit1").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(listed({path("unit*")}), std::vector{path("unit2")});
        ::close(fd);
    }
    {
        // Held by an open port of the program itself.
        korvel::app::QtSerialPorts ports;
        ASSERT_TRUE(ports.open(0, path("unit2")));
        EXPECT_EQ(listed({path("unit*")}), std::vector{path("unit1")});
    }
    EXPECT_EQ(sorted(listed({path("unit*")})), sorted({path("unit1"), path("unit2")}))
        << "listed again once released";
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
    ASSERT_EQ(::unsetenv("KORVEL_PORTS"), 0);
    EXPECT_TRUE(PortPatternsFromEnvironment().empty());
}

} // namespace
