// What a save does when the path names something other than a plain file:
// links are followed to the file they name, anything that is not a regular
// file is refused untouched.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "image_test_support.h"
#include "images/file_io.h"

#ifndef _WIN32 // links, FIFOs and sockets as a POSIX system has them
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace korvel::images;
using namespace korvel::testing;
namespace fs = std::filesystem;

namespace {

const std::vector<std::uint8_t> kNew = {'n', 'e', 'w'};

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A Unix socket bound to `path`; the descriptor is closed, the entry stays.
void MakeSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    ASSERT_LT(text.size(), sizeof address.sun_path) << text;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::close(fd);
    ASSERT_EQ(bound, 0) << std::strerror(error);
}

TEST(AtomicWrite, RefusesWhatIsNotARegularFileAndTouchesNothing) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make; // creates the node at the path
        fs::file_type type;
        std::string error; // the reason given
    };
    const std::vector<Case> cases = {
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         fs::file_type::fifo, "it is a FIFO (named pipe), not a regular file"},
        {"socket", [](const fs::path& p) { MakeSocket(p); }, fs::file_type::socket,
         "it is a socket, not a regular file"},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, fs::file_type::directory,
         "it is a folder, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path node = dir / "node";
        c.make(node);
        if (::testing::Test::HasFatalFailure()) return;
        fs::create_symlink("node", dir / "link");
        const std::set<std::string> before = Names(dir.path());

        const FileWriteResult direct = WriteFileAtomically(node.string(), kNew);
        EXPECT_FALSE(direct.ok);
        EXPECT_EQ(direct.error, c.error);
        // Reached through a link, the reason names where the link leads.
        const FileWriteResult linked = WriteFileAtomically((dir / "link").string(), kNew);
        EXPECT_FALSE(linked.ok);
        EXPECT_EQ(linked.error, "it is a link to \"" + node.string() + "\", " +
                                    c.error.substr(std::string("it is ").size()));

        EXPECT_EQ(fs::symlink_status(node).type(), c.type);
        EXPECT_TRUE(fs::is_symlink(dir / "link"));
        EXPECT_EQ(Names(dir.path()), before) << "no temporary file left";
    }
}

// Only as root, on a device node the test makes in its own folder with the
// numbers of the null device: a save must refuse it, not replace it.
TEST(AtomicWrite, RefusesACharacterDevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    TempDir dir;
    const fs::path node = dir / "device";
    if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod is not allowed here: " << std::strerror(errno);
    const FileWriteResult r = WriteFileAtomically(node.string(), kNew);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "it is a character device, not a regular file");
    struct stat st {};
    ASSERT_EQ(::lstat(node.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"device"});
}

// The file a link names is replaced, beside itself; the link stays a link.
TEST(AtomicWrite, FollowsSymbolicLinksToTheFileTheyName) {
    struct Case {
        const char* name;
        // link -> what it holds; a text starting with "/" is made absolute inside `dir`
        std::vector<std::pair<std::string, std::string>> links;
        std::string save;   // the path given, in `dir`
        std::string target; // the file written, in `dir`
        bool targetExists;
    };
    const std::vector<Case> cases = {
        {"absolute link", {{"a/link.hex", "/b/fw.hex"}}, "a/link.hex", "b/fw.hex", true},
        {"relative link", {{"a/link.hex", "../b/fw.hex"}}, "a/link.hex", "b/fw.hex", true},
        {"chain",
         {{"a/first.hex", "second.hex"}, {"a/second.hex", "../b/fw.hex"}},
         "a/first.hex",
         "b/fw.hex",
         true},
        {"dangling link", {{"a/link.hex", "../b/new.hex"}}, "a/link.hex", "b/new.hex", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directory(dir / "a");
        fs::create_directory(dir / "b");
        const fs::path target = dir / c.target;
        if (c.targetExists) {
            WriteText(target, "old firmware");
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
        }
        for (const auto& [link, text] : c.links) {
            fs::create_symlink(text[0] == '/' ? dir.path().string() + text : text, dir / link);
        }

        const FileWriteResult r = WriteFileAtomically((dir / c.save).string(), kNew);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(ReadBytes(target), kNew);
        ASSERT_FALSE(fs::is_symlink(target));
        if (c.targetExists) {
            EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask,
                      fs::perms::owner_read | fs::perms::owner_write);
        }
        for (const auto& [link, text] : c.links) {
            ASSERT_TRUE(fs::is_symlink(dir / link)) << link;
            if (text[0] != '/') {
                EXPECT_EQ(fs::read_symlink(dir / link).string(), text);
            }
        }
        for (const char* folder : {"a", "b"})
            for (const std::string& name : Names(dir / folder))
                EXPECT_EQ(name.find(".tmp-"), std::string::npos) << folder << "/" << name;
    }
}

TEST(AtomicWrite, ReasonsForPathsThatLeadNowhere) {
    TempDir dir;
    fs::create_symlink("gone/fw.hex", dir / "dangling");
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    WriteText(dir / "plain", "x");
    struct Case {
        fs::path path;
        std::string error;
    };
    const std::vector<Case> cases = {
        {dir / "missing" / "fw.hex",
         "the folder \"" + (dir / "missing").string() + "\" does not exist"},
        {dir / "dangling", "the folder \"" + (dir / "gone").string() + "\" does not exist"},
        {dir / "plain" / "fw.hex", "\"" + (dir / "plain").string() + "\" is not a folder"},
        {dir / "loop-a", "too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        const FileWriteResult r = WriteFileAtomically(c.path.string(), kNew);
        EXPECT_FALSE(r.ok) << c.path;
        EXPECT_EQ(r.error, c.error) << c.path;
    }
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"dangling", "loop-a", "loop-b", "plain"}));
}

} // namespace

#endif
