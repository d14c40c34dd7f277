/*
 * Runs a PtyHost in the test process and talks to it over real pseudo-terminals, as a client that
 * opens a unit's link and exchanges framed packets. A test writes requests to the client
 * descriptor, Exchange turns the host's loop by hand and feeds what comes back into a ProgramSide,
 * and the test compares what that recorded. Host and client share one thread, so a blocking read
 * on the client's side would stop the host as well. Other tests look at the folder of links: what
 * is created, replaced, refused or removed when a host opens, closes or is killed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "program_side.h"
#include "pty_host.h"
#include "request_builder.h"

using namespace korvel;
using namespace korvel::sim;
using korvel::sim::testing::ProgramSide;
using korvel::sim::testing::RequestWire;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Each test gets a temporary root of its own, so links and lock files of tests running side by
// side cannot meet. Hosts are locals of the test body and are gone before TearDown runs.
class PtyHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "korvel-sim-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the writable string. On failure the
        // assertion leaves SetUp before root_ is set.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        for (int fd : clients_)
            ::close(fd);
        // The error_code overload reports a failed removal here instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // The options with --dir naming the links folder under the test's root.
    SimOptions Options(std::vector<std::string_view> extra) {
        // The options are string views, so the folder's text needs storage that outlives this
        // statement. A member provides it, and the refusal test later looks for the same text in
        // the error message.
        dirText_ = links().string();
        extra.insert(extra.end(), {"--dir", dirText_});
        const auto parsed = ParseOptions(extra);
        // Only the EXPECT form works here: ASSERT returns without a value, which a function
        // returning SimOptions cannot do.
        EXPECT_TRUE(parsed.ok()) << parsed.error;
        return parsed.options;
    }

    // Returns null after recording the failure, so callers check the pointer with ASSERT_TRUE
    // before they use it.
    std::unique_ptr<PtyHost> OpenHost(std::vector<std::string_view> extra) {
        PtyHost::OpenError error;
        auto host = PtyHost::Open(Options(std::move(extra)), error);
        EXPECT_TRUE(host) << error.text;
        return host;
    }

    // SetUp does not create this folder. Tests that plant nothing in it leave its creation to the
    // host.
    fs::path links() const { return root_ / "links"; }
    fs::path lockFile() const { return links() / kLockFileName; }

    // Opens a unit's link the way the program opens a port (no terminal setup).
    int OpenClient(const fs::path& link) {
        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. O_NONBLOCK
        // lets the read loop in Exchange end when no bytes are waiting, rather than block the
        // thread that also runs the host.
        const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0) << link;
        clients_.push_back(fd);
        return fd;
    }

    // Forgets the descriptor as well as closing it. Otherwise TearDown would close the same number
    // again, which by then may belong to another open file.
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
        // The condition is tested before the first round, so a condition that already holds
        // returns true without turning the loop.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The wait per round is short so that control comes back to the client's descriptor
            // and to the deadline.
            host.ServeOnce(-1, 50ms);
            ssize_t n;
            // Drains what is there; both end of file and an error such as EAGAIN end the inner
            // loop. A dead terminal therefore shows up as the timeout, not as an error of its own.
            // Chunks may cut a frame anywhere, so one ProgramSide has to take all the pieces of an
            // exchange.
            while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
                program.receive(std::span(buffer).first(static_cast<std::size_t>(n)));
        }
        return true;
    }

    fs::path root_;
    std::string dirText_;
    std::vector<int> clients_;
};

// Expects a single write to take everything; a partial write is a failure, not something to
// continue. The assertion returns from this helper alone, so the calling test goes on after it.
void WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

} // namespace

TEST_F(PtyHostTest, ServesUnitsOnLinkedTerminals) {
    // The folder is made ahead of the host so that a stale link can be planted where unit2
    // belongs.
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
        // The parameter 0x0A0D travels low byte first, as CR then LF, followed by ^C, XOFF and ^D.
        // The reply repeats these six leading bytes, so the expected prefix proves both
        // directions, then gives the length 2 and the result 0x25.
        WriteAll(fd, RequestWire(0x93, 0x0A0D, {0x03, 0x13, 0x04}, 208));
        ASSERT_TRUE(Exchange(*host, fd, program, [&] { return !program.results.empty(); }));
        EXPECT_EQ(program.results, std::vector<std::uint8_t>{0x25});
        const auto reply = program.lastPacket();
        EXPECT_EQ(std::vector<std::uint8_t>(reply.begin(), reply.begin() + 9),
                  (std::vector<std::uint8_t>{0x93, 0x0D, 0x0A, 0x03, 0x13, 0x04, 2, 0, 0x25}));
    }

    // The program closes its port, which it held exclusively: the unit takes
    // the close, clears the exclusive mode, waits quietly (no hang-up storm)
    // and serves the port again when it is reopened.
    ASSERT_EQ(::ioctl(fd, TIOCEXCL), 0);
    CloseClient(fd);
    // The first round takes the close and reports it. The second must time out, which a loop woken
    // again and again by the same hang-up would not do.
    EXPECT_EQ(host->ServeOnce(-1, 20ms), PtyHost::Round::Activity);
    EXPECT_EQ(host->ServeOnce(-1, 20ms), PtyHost::Round::Timeout);
    fd = OpenClient(unit1);
    // Starts at 1 so that the check below passes only if the ioctl really wrote 0.
    int exclusive = 1;
    ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    {
        // Not connected this time, so the identity arrives through deviceFound and the wait is on
        // found, not on results.
        ProgramSide program;
        WriteAll(fd,
                 std::vector<std::uint8_t>(link::kIdentifyWire.begin(), link::kIdentifyWire.end()));
        ASSERT_TRUE(Exchange(*host, fd, program, [&] { return !program.found.empty(); }));
        EXPECT_EQ(program.found[0], "Korvel200QMT Gang Programmer V1.06, SN 00001");
    }

    // The byte is already in the pipe when Serve starts, so the stop descriptor is readable at
    // once and Serve returns instead of running on.
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::write(stop[1], "x", 1), 1);
    EXPECT_EQ(host->Serve(stop[0]), 0);
    ::close(stop[0]);
    ::close(stop[1]);

    host.reset();
    // symlink_status looks at the link itself. Plain fs::exists(path) follows it and would call a
    // dangling link absent, hiding one that was left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(unit1)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(unit2)));
    EXPECT_TRUE(fs::is_directory(root_ / "links"));
}

// A file that cannot be opened reads as an empty string, which differs from every text the callers
// expect.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Something of the user's where the simulator would put a link or its lock:
// refused, left as it was, and whatever the simulator made is undone.
TEST_F(PtyHostTest, RefusesToReplaceWhatIsNotItsOwnAndUndoesItsLinks) {
    using fs::file_type;
    // An entry planted in the links folder, the kind of thing it is, and a piece of the message
    // that must refuse it.
    struct Case {
        const char* name;
        file_type type;
        const char* error;
    };
    // The unit2 case leaves unit1 free, so a link made there before the refusal has to be taken
    // back. The last case plants a symbolic link at the lock's own path.
    for (const Case& k : {Case{"unit2", file_type::regular, "unit2 exists and is not a link"},
                          Case{"unit1", file_type::regular, "unit1 exists and is not a link"},
                          Case{"unit1", file_type::directory, "unit1 exists and is not a link"},
                          Case{".korvel-unit-sim.lock", file_type::symlink, "is a link"}}) {
        SCOPED_TRACE(k.name);
        // The entry planted by one case would get in the way of the next, so the folder starts
        // empty each time.
        fs::remove_all(links());
        fs::create_directories(links());
        const fs::path entry = links() / k.name;
        // Lies outside the links folder and is what the planted lock link points to. A host that
        // opened its lock through that link would write its pid over this text.
        const fs::path target = root_ / "users-file";
        { std::ofstream(target) << "the user's"; }
        if (k.type == file_type::regular) {
            std::ofstream(entry) << "not mine";
        } else if (k.type == file_type::directory) {
            fs::create_directory(entry);
        } else {
            fs::create_symlink(target, entry);
        }

        PtyHost::OpenError error;
        EXPECT_EQ(PtyHost::Open(Options({"--units", "2"}), error), nullptr);
        EXPECT_NE(error.text.find(k.error), std::string::npos) << error.text;
        // This flag is for a folder held by a running simulator, as the fork test shows; a foreign
        // entry must not raise it.
        EXPECT_FALSE(error.folderInUse);
        // The type is read without following links, so the symlink case compares the link and not
        // its target.
        EXPECT_EQ(fs::symlink_status(entry).type(), k.type);
        if (k.type == file_type::regular) {
            EXPECT_EQ(ReadText(entry), "not mine");
        }
        EXPECT_EQ(ReadText(target), "the user's");
        for (const char* made : {"unit1", "unit2"}) {
            // Compares text, not pointers. The planted entry is skipped because it must still
            // exist; in the lock case neither unit is skipped.
            if (made != std::string_view(k.name)) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(links() / made))) << made;
            }
        }
        // In the symlink case the path of the lock is the planted link itself, which has to stay.
        if (k.type != file_type::symlink) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(lockFile())));
        }
    }
}

// A simulator killed with SIGKILL leaves its links and its lock file behind;
// the lock itself went with it.
TEST_F(PtyHostTest, LinksOfADeadOwnerAreReplacedAndTheUsersFilesKept) {
    // Two units are opened over four dead links: unit1 and unit2 are to be replaced, unit3 and
    // unit8 removed. The regular file unit5 lies beyond the run too, but is not a link and stays.
    fs::create_directories(links());
    for (const char* name : {"unit1", "unit2", "unit3", "unit8"})
        fs::create_symlink("/nonexistent/pts/" + std::string(name), links() / name);
    { std::ofstream(links() / "unit5") << "the user's"; }
    { std::ofstream(lockFile()) << "999999\n"; } // unlocked: its owner is gone

    auto host = OpenHost({"--units", "2"});
    ASSERT_TRUE(host);
    EXPECT_EQ(fs::read_symlink(links() / "unit1"), host->terminalName(0));
    EXPECT_EQ(fs::read_symlink(links() / "unit2"), host->terminalName(1));
    // Links beyond this run's units would lead a program to terminals that
    // are someone else's by now.
    EXPECT_FALSE(fs::exists(fs::symlink_status(links() / "unit3")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(links() / "unit8")));
    EXPECT_EQ(ReadText(links() / "unit5"), "the user's");
    // The old owner's 999999 is replaced by the pid of this process, since the host runs inside
    // the test.
    EXPECT_EQ(ReadText(lockFile()), std::to_string(::getpid()) + "\n");

    host.reset();
    EXPECT_FALSE(fs::exists(fs::symlink_status(links() / "unit1")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(lockFile())));
    EXPECT_EQ(ReadText(links() / "unit5"), "the user's");
}

// Ends the child however the test ends.
struct ChildProcess {
    // Values of 0 or below mean there is no child to end. The guard in Kill matters because kill
    // gives such values a meaning of their own: 0 signals the caller's whole process group.
    pid_t pid = -1;
    // Waits for the child after killing it, so its descriptors and locks are released by the time
    // this returns. The result is the wait status, or 0 when there was nothing to kill.
    int Kill() {
        int status = 0;
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        // Makes a second call, such as the destructor's after an explicit Kill, do nothing instead
        // of signalling a number that may have been reused.
        pid = -1;
        return status;
    }
    ~ChildProcess() { Kill(); }
};

TEST_F(PtyHostTest, AFolderOwnedByARunningSimulatorIsRefusedUntilItIsKilled) {
    // Parsed before the fork, so owner and challenger ask for exactly the same folder.
    const SimOptions options = Options({"--units", "2"});
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    ChildProcess owner{::fork()};
    ASSERT_GE(owner.pid, 0);
    // The child must not return from this block: it would carry on as a second copy of the test
    // run and delete the shared root in TearDown. It leaves through _exit or by being killed.
    if (owner.pid == 0) {
        // The owner: a simulator in a process of its own, serving nothing
        // until it is killed.
        ::close(ready[0]);
        PtyHost::OpenError error;
        auto host = PtyHost::Open(options, error);
        // One byte tells the parent whether the folder was taken, so the parent's own Open cannot
        // run ahead of the owner's.
        const char made = host ? 'y' : 'n';
        if (::write(ready[1], &made, 1) != 1 || !host) ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char made = 0;
    // The parent has closed its write end, so if the child dies without writing, this read returns
    // 0 and fails the test instead of waiting forever.
    ASSERT_EQ(::read(ready[0], &made, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(made, 'y');
    const fs::path ownersUnit1 = fs::read_symlink(links() / "unit1");

    {
        PtyHost::OpenError error;
        EXPECT_EQ(PtyHost::Open(options, error), nullptr);
        EXPECT_TRUE(error.folderInUse);
        EXPECT_NE(error.text.find(dirText_), std::string::npos) << error.text;
        EXPECT_NE(error.text.find("pid " + std::to_string(owner.pid)), std::string::npos)
            << error.text;
        // The refused one took nothing over and removed nothing.
        EXPECT_EQ(fs::read_symlink(links() / "unit1"), ownersUnit1);
        EXPECT_TRUE(fs::is_symlink(links() / "unit2"));
        EXPECT_TRUE(fs::exists(fs::symlink_status(lockFile())));
    }

    const int status = owner.Kill();
    // Death by signal means no destructor ran in the owner, which is why its links are still there
    // to be taken over.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(links() / "unit1"))); // left behind

    // One unit against the dead owner's two: unit1 is replaced, and unit2, now beyond this run,
    // must go.
    auto host = OpenHost({"--units", "1"});
    ASSERT_TRUE(host);
    EXPECT_EQ(fs::read_symlink(links() / "unit1"), host->terminalName(0));
    EXPECT_FALSE(fs::exists(fs::symlink_status(links() / "unit2")));
}

// Checks a lower bound on time, so a slow machine cannot break the comparison; only the five
// seconds in Exchange limit the other side.
TEST_F(PtyHostTest, PacedOutputIsNoFasterThanTheLine) {
    auto host = OpenHost({"--pace"});
    ASSERT_TRUE(host);
    const int fd = OpenClient(root_ / "links" / "unit1");
    std::vector<std::uint8_t> requests;
    for (int i = 0; i < 100; ++i)
        requests.insert(requests.end(), link::kIdentifyWire.begin(), link::kIdentifyWire.end());

    ProgramSide program(/*connected=*/true); // identity replies then count as replies
    // Taken before the write, so the measured span covers the whole transfer.
    const auto start = std::chrono::steady_clock::now();
    WriteAll(fd, requests);
    ASSERT_TRUE(Exchange(*host, fd, program, [&] { return program.results.size() == 100; }));
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // ProgramSide keeps decoded packets, not their size on the wire. A second unit with the same
    // identity, given the same requests directly, yields the byte count to expect.
    Unit reference(UnitConfig{"Korvel200QMT Gang Programmer V1.06, SN 00001"});
    std::size_t bytes = 0;
    for (const auto& reply : reference.Receive(requests))
        bytes += reply.wire.size();
    // Keeps the time bound meaningful: the hundred replies must average more than 80 bytes each.
    ASSERT_GT(bytes, 8000U);
    EXPECT_GE(elapsed, kLineByteTime * static_cast<long>(bytes));
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// Values run from 0x21 to 0xE0, so no byte equals the 0xFF that fills unwritten option space. Seed
// 1 starts 0x22, 0x25, 0x28. Blocks with seeds 1 and 2 differ at every position, so flash and NVM
// contents cannot be mistaken for each other.
Bytes PatternBlock(std::uint8_t seed) {
    Bytes b(4096);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(0x21 + ((i * 3 + seed) % 0xC0));
    return b;
}

// One request and the reply the chip's state calls for.
struct Exchanged {
    std::string what;
    Bytes request; // packet; empty: the identify request
    std::uint8_t result;
    // Left empty when the reply's payload is not to be compared.
    std::optional<Bytes> data;
};

} // namespace

// Every request type over the pseudo-terminal, as the program sends it.
TEST_F(PtyHostTest, AnswersEveryRequestTypeOverTheTerminal) {
    using namespace korvel::sim::testing;
    const std::string log = (root_ / "requests.jsonl").string();
    const auto SystemUs = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t startUs = SystemUs();
    auto host = OpenHost({"--units", "2", "--log", log});
    ASSERT_TRUE(host);
    // The second unit is used so that the serial number, chip ID and log entries must carry 2, not
    // the number of the first unit.
    const int fd = OpenClient(links() / "unit2");

    ChipSpec lks = kLks;
    lks.memoryFlags = 0x43;
    // Used for the write-options step alone; after it, reading option data gives 0x13 until the
    // erase.
    ChipSpec protect = lks;
    protect.checkFlags = link::kCheckEnableProtection;
    const Bytes flash = PatternBlock(1);
    const Bytes nvm = PatternBlock(2);
    const Bytes options(flash.begin(), flash.begin() + 128);
    const Uid uid = UidForUnit(2);
    const Bytes setup = SetupBlockFor(kLks);
    const auto chipFn = [&](std::uint16_t sub, const ChipSpec& c = kLks) {
        return Short(link::kCmdChipFunction, sub, c);
    };
    // 128 bytes are written but 256 come back, the rest filled with 0xFF.
    Bytes optionsRead = options;
    optionsRead.resize(256, 0xFF);

    // The order matters, as each step relies on the chip state left by those before it. Blank
    // check gives 0x06, then 0x15 once programmed, then 0x06 again after the erase, while the
    // options survive that erase. Block 4 and address 0x1000 name the same place: 32 bytes read
    // from 0x1010 are bytes 16 to 47 of the flash pattern.
    const std::vector<Exchanged> steps = {
        {"blank check", chipFn(link::kSubBlankCheck), 0x06, {}},
        {"program flash", Block(link::kCmdProgramFlash, 4, lks, flash), 0x06, {}},
        {"program NVM", Block(link::kCmdProgramNvm, 0, lks, nvm), 0x06, {}},
        {"not blank now", chipFn(link::kSubBlankCheck, lks), 0x15, {}},
        {"verify flash", Short(link::kCmdReadFlash, 4, lks), 0, flash},
        {"verify NVM", Short(link::kCmdReadNvm, 0, lks), 0, Bytes(nvm.begin(), nvm.begin() + 1024)},
        {"read chip ID", chipFn(link::kSubReadUid), 0, Bytes(uid.begin(), uid.end())},
        {"read memory range", ReadAddress(kLks, 0x1000 + 16, 32), 0,
         Bytes(flash.begin() + 16, flash.begin() + 48)},
        {"write options and protect",
         ChipRequest(link::kCmdChipFunction, link::kSubWriteOptions, protect, link::kOptionPayload,
                     options),
         0x06,
         {}},
        {"read option data: protected", chipFn(link::kSubReadNvm, lks), 0x13, {}},
        {"erase", chipFn(link::kSubErase, lks), 0x06, {}},
        {"read option data", chipFn(link::kSubReadNvm, lks), 0, optionsRead},
        {"blank", chipFn(link::kSubBlankCheck, lks), 0x06, {}},
        {"download setup", DownloadRequest(setup, setup), 0x06, {}},
        {"download flash", Packet(link::kCmdStoreFlash, 0, flash), 0x06, {}},
        {"download NVM", Packet(link::kCmdStoreNvm, 0, nvm), 0x06, {}},
        {"finish and restart", FinishRestart(link::kFinishRestartGuard), 0x06, {}},
        {"unknown command", chipFn(0x7F), 0x25, {}},
    };

    ProgramSide program(/*connected=*/true);
    WriteAll(fd, Bytes(link::kIdentifyWire.begin(), link::kIdentifyWire.end()));
    ASSERT_TRUE(Exchange(*host, fd, program, [&] { return !program.results.empty(); }));
    const Bytes identity = program.lastPacket();
    EXPECT_NE(
        std::string(identity.begin() + link::kIdentityTextOffset, identity.end()).find("SN 00002"),
        std::string::npos);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Results pile up over the whole test, so each step waits for growth and then insists on
        // exactly one new entry, which catches a doubled reply.
        const std::size_t before = program.results.size();
        WriteAll(fd, Wire(step.request));
        ASSERT_TRUE(Exchange(*host, fd, program, [&] { return program.results.size() > before; }));
        ASSERT_EQ(program.results.size(), before + 1);
        EXPECT_EQ(program.results.back(), step.result);
        const Bytes reply = program.lastPacket();
        EXPECT_EQ(reply.at(0), step.request.at(0));
        if (step.data) {
            // The decoded packet still ends with its two CRC bytes, which are cut off before
            // comparing.
            EXPECT_EQ(Bytes(reply.begin() + link::kPayloadOffset, reply.end() - 2), *step.data);
        }
    }
    EXPECT_TRUE(program.decodeFailures.empty());

    // The log has one line per request, the identify request included.
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The host is still open here, so the lines must reach the file without waiting for it to
    // close. Eighteen steps and the identify request make 19.
    ASSERT_EQ(lines.size(), steps.size() + 1);
    // Each line carries the time the frame came in, on the system clock, in order.
    const std::int64_t endUs = SystemUs();
    std::int64_t previous = startUs;
    for (const auto& line : lines) {
        const std::string key = R"({"unit":2,"receivedUs":)";
        ASSERT_TRUE(line.starts_with(key)) << line;
        // stoll stops at the first character that is not a digit, so the rest of the line needs no
        // parsing.
        const std::int64_t at = std::stoll(line.substr(key.size()));
        EXPECT_GE(at, previous) << line;
        EXPECT_LE(at, endUs) << line;
        previous = at;
    }
    EXPECT_NE(
        lines[0].find(R"("request":"identify","wireBytes":5,"reply":"0x00","replyDataBytes":44,)"),
        std::string::npos)
        << lines[0];
    EXPECT_NE(lines[2].find(R"("command":"0x95","parameter":"0x0004","payloadLength":4160)"),
              std::string::npos)
        << lines[2];
}

// The fault names unit 1 and a count of two replies. Three requests are sent, so the third must go
// unanswered.
TEST_F(PtyHostTest, DisconnectFaultClosesTheTerminalAfterTheLastReply) {
    auto host = OpenHost({"--units", "2", "--fault", "1:disconnect:2"});
    ASSERT_TRUE(host);
    const int fd = OpenClient(links() / "unit1");
    ProgramSide program(/*connected=*/true);
    const auto blank = korvel::sim::testing::Wire(korvel::sim::testing::Short(
        link::kCmdChipFunction, link::kSubBlankCheck, korvel::sim::testing::kLks));
    WriteAll(fd, blank);
    WriteAll(fd, blank);
    WriteAll(fd, blank);
    ASSERT_TRUE(Exchange(*host, fd, program, [&] { return program.results.size() == 2; }))
        << program.results.size();
    // Gone as a pulled adapter is: the link removed, the terminal hung up.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The link may go in a later round than the one that sent the last reply, so the loop is
    // turned until it has gone or the deadline passes.
    while (fs::exists(fs::symlink_status(links() / "unit1")) &&
           std::chrono::steady_clock::now() < deadline)
        host->ServeOnce(-1, 10ms);
    EXPECT_FALSE(fs::exists(fs::symlink_status(links() / "unit1")));
    EXPECT_TRUE(fs::is_symlink(links() / "unit2")) << "the other unit goes on";
    std::array<std::uint8_t, 64> buffer;
    // Either end of file or an error will do; a positive count would mean bytes after the second
    // reply.
    EXPECT_LE(::read(fd, buffer.data(), buffer.size()), 0);
    EXPECT_EQ(program.results, (std::vector<std::uint8_t>{0x06, 0x06}));
}

// A paced reply starts only after the request's last byte would have arrived
// and the chip has done its work; both come on top of the reply's own bytes.
TEST_F(PtyHostTest, PacedRepliesWaitForTheRequestAndTheChip) {
    using namespace korvel::sim::testing;
    struct Case {
        const char* what;
        std::vector<std::string_view> options;
        Bytes request;
        // Has to agree with the time given in the options, since it is added to the bound below.
        std::chrono::milliseconds chipTime;
    };
    // Each case stresses one part of the wait: a short request with 150 ms of chip work, then a
    // full block with none, where the request's own line time dominates.
    const std::vector<Case> cases = {
        {"erase",
         {"--erase-time", "150"},
         Short(link::kCmdChipFunction, link::kSubErase, kLks),
         150ms},
        {"a long request, no chip time",
         {"--program-time", "0"},
         Block(link::kCmdProgramFlash, 0, kLks, PatternBlock(3)),
         0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string_view> options = c.options;
        options.push_back("--pace");
        auto host = OpenHost(options);
        ASSERT_TRUE(host);
        const int fd = OpenClient(links() / "unit1");
        ProgramSide program(/*connected=*/true);
        const Bytes wire = Wire(c.request);
        const auto start = std::chrono::steady_clock::now();
        WriteAll(fd, wire);
        ASSERT_TRUE(Exchange(*host, fd, program, [&] { return !program.results.empty(); }));
        // Framing the decoded reply again gives its length on the wire, which the bound needs.
        const auto replyWire = Wire(program.lastPacket());
        EXPECT_GE(std::chrono::steady_clock::now() - start,
                  c.chipTime + kLineByteTime * static_cast<long>(wire.size() + replyWire.size()));
        EXPECT_EQ(program.results, std::vector<std::uint8_t>{0x06});
        // The client goes before the host, which is destroyed at the end of each pass and so frees
        // the folder for the next.
        CloseClient(fd);
    }
}

TEST_F(PtyHostTest, OfflineReportsFollowTheRestartOverTheTerminal) {
    using namespace korvel::sim::testing;
    // Twenty chips, of which the second on unit 1 is to fail with 0x2C.
    auto host = OpenHost({"--offline-parts", "20", "--offline-fail", "1:2:0x2C"});
    ASSERT_TRUE(host);
    const int fd = OpenClient(links() / "unit1");
    ProgramSide program(/*connected=*/true);
    const Bytes setup = SetupBlockFor(kFg);
    WriteAll(fd, Wire(DownloadRequest(setup, setup)));
    WriteAll(fd, Wire(Packet(link::kCmdStoreFlash, 0, PatternBlock(1))));
    WriteAll(fd, Wire(FinishRestart(link::kFinishRestartGuard)));
    std::vector<std::uint8_t> completions;
    // Called after every round, so it counts afresh from all reports; adding to the old list would
    // count a chip repeatedly. Byte 1 of a report is the stage, byte 2 the code.
    const auto finished = [&] {
        completions.clear();
        for (const auto& r : program.reports)
            if (r.at(1) == link::kStageCompleted) completions.push_back(r.at(2));
        return completions.size() >= 20;
    };
    ASSERT_TRUE(Exchange(*host, fd, program, finished)) << completions.size() << " chips";
    EXPECT_EQ(program.results, (std::vector<std::uint8_t>{0x06, 0x06, 0x06}));
    EXPECT_EQ(completions[0], 0x06);
    EXPECT_EQ(completions[1], 0x2C);
    EXPECT_EQ(std::count(completions.begin(), completions.end(), 0x06), 19);
    // A passing chip accounts for 68 reports and the failing one for 36, so the total is 19 * 68 +
    // 36 = 1328.
    EXPECT_EQ(program.reports.size(), 19U * (2 + 64 + 2) + (2 + 33 + 1));
    EXPECT_TRUE(program.decodeFailures.empty());
}
