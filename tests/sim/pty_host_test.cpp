#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "program_side.h"
#include "pty_host.h"

using namespace korvel;
using namespace korvel::sim;
using korvel::sim::testing::ProgramSide;
using korvel::sim::testing::RequestWire;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class PtyHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "korvel-sim-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        for (int fd : clients_)
            ::close(fd);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    std::unique_ptr<PtyHost> OpenHost(std::vector<std::string_view> extra) {
        dirText_ = (root_ / "links").string();
        extra.insert(extra.end(), {"--dir", dirText_});
        const auto parsed = ParseOptions(extra);
        EXPECT_TRUE(parsed.ok()) << parsed.error;
        std::string error;
        auto host = PtyHost::Open(parsed.options, error);
        EXPECT_TRUE(host) << error;
        return host;
    }

    // Opens a unit's link the way the program opens a port (no terminal setup).
    int OpenClient(const fs::path& link) {
        const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0) << link;
        clients_.push_back(fd);
        return fd;
    }

    void CloseClient(int fd) {
        ::close(fd);
        std::erase(clients_, fd);
    }

    // Runs the host's loop and feeds what arrives on `fd` to `program` until
    // `done` holds; false when five seconds pass first.
    static bool Exchange(PtyHost& host, int fd, ProgramSide& program,
                         const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        std::vector<std::uint8_t> buffer(4096);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            host.ServeOnce(-1, 50ms);
            ssize_t n;
            while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
                program.receive(std::span(buffer).first(static_cast<std::size_t>(n)));
        }
        return true;
    }

    fs::path root_;
    std::string dirText_;
    std::vector<int> clients_;
};

void WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

} // namespace

TEST_F(PtyHostTest, ServesUnitsOnLinkedTerminals) {
    fs::create_directories(root_ / "links");
    fs::create_symlink("/nonexistent/pts", root_ / "links" / "unit2"); // stale, from a crash
    auto host = OpenHost({"--units", "2"});
    ASSERT_TRUE(host);
    const fs::path unit1 = root_ / "links" / "unit1";
    const fs::path unit2 = root_ / "links" / "unit2";
    EXPECT_EQ(fs::read_symlink(unit1), host->terminalName(0));
    EXPECT_EQ(fs::read_symlink(unit2), host->terminalName(1));
    EXPECT_NE(host->terminalName(0), host->terminalName(1));

    // Bytes a cooked terminal would translate or act on (CR, LF, ^C, XOFF,
    // ^D) must pass untouched both ways.
    int fd = OpenClient(unit1);
    {
        ProgramSide program(/*connected=*/true);
        WriteAll(fd, RequestWire(0x93, 0x0A0D, {0x03, 0x13, 0x04}, 208));
        ASSERT_TRUE(Exchange(*host, fd, program, [&] { return !program.results.empty(); }));
        EXPECT_EQ(program.results, std::vector<std::uint8_t>{0x25});
        const auto reply = program.lastPacket();
        EXPECT_EQ(std::vector<std::uint8_t>(reply.begin(), reply.begin() + 9),
                  (std::vector<std::uint8_t>{0x93, 0x0D, 0x0A, 0x03, 0x13, 0x04, 2, 0, 0x25}));
    }

    // The program closes its port: the unit waits quietly (no hang-up storm)
    // and serves the port again when it is reopened.
    CloseClient(fd);
    EXPECT_EQ(host->ServeOnce(-1, 20ms), PtyHost::Round::Timeout);
    fd = OpenClient(unit1);
    {
        ProgramSide program;
        WriteAll(fd,
                 std::vector<std::uint8_t>(link::kIdentifyWire.begin(), link::kIdentifyWire.end()));
        ASSERT_TRUE(Exchange(*host, fd, program, [&] { return !program.found.empty(); }));
        EXPECT_EQ(program.found[0], "Korvel200QMT Gang Programmer V1.06, SN 00001");
    }

    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::write(stop[1], "x", 1), 1);
    EXPECT_EQ(host->Serve(stop[0]), 0);
    ::close(stop[0]);
    ::close(stop[1]);

    host.reset();
    EXPECT_FALSE(fs::exists(fs::symlink_status(unit1)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(unit2)));
    EXPECT_TRUE(fs::is_directory(root_ / "links"));
}

TEST_F(PtyHostTest, RefusesToReplaceAFileAndUndoesItsLinks) {
    fs::create_directories(root_ / "links");
    { std::ofstream(root_ / "links" / "unit2") << "not mine"; }
    const auto parsed = ParseOptions(
        std::vector<std::string_view>{"--units", "2", "--dir", (root_ / "links").c_str()});
    ASSERT_TRUE(parsed.ok());
    std::string error;
    EXPECT_EQ(PtyHost::Open(parsed.options, error), nullptr);
    EXPECT_NE(error.find("not a link"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "links" / "unit1")));
    EXPECT_TRUE(fs::is_regular_file(root_ / "links" / "unit2"));
}

TEST_F(PtyHostTest, PacedOutputIsNoFasterThanTheLine) {
    auto host = OpenHost({"--pace"});
    ASSERT_TRUE(host);
    const int fd = OpenClient(root_ / "links" / "unit1");
    std::vector<std::uint8_t> requests;
    for (int i = 0; i < 100; ++i)
        requests.insert(requests.end(), link::kIdentifyWire.begin(), link::kIdentifyWire.end());

    ProgramSide program(/*connected=*/true); // identity replies then count as replies
    const auto start = std::chrono::steady_clock::now();
    WriteAll(fd, requests);
    ASSERT_TRUE(Exchange(*host, fd, program, [&] { return program.results.size() == 100; }));
    const auto elapsed = std::chrono::steady_clock::now() - start;

    Unit reference(UnitConfig{"Korvel200QMT Gang Programmer V1.06, SN 00001"});
    std::size_t bytes = 0;
    for (const auto& reply : reference.Receive(requests))
        bytes += reply.size();
    ASSERT_GT(bytes, 8000U);
    EXPECT_GE(elapsed, kLineByteTime * static_cast<long>(bytes));
}
