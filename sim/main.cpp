// korvel-unit-sim: simulated programmer units on pseudo-terminals.

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "firmware_image.h"
#include "pty_host.h"
#include "unit_identity.h"
#include "unit_options.h"

#ifndef KORVEL_PROGRAM_VERSION
#define KORVEL_PROGRAM_VERSION ""
#endif

namespace {

// These codes are spelled out for users in kExitStatusText below, so the two change together.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFolderInUse = 3;

constexpr const char* kExitStatusText =
    R"(
Exit status: 0 after SIGINT or SIGTERM (--make-firmware: once the file is
written), 1 when the units cannot be set up or the file cannot be written,
2 for a usage error, 3 when another running simulator owns DIR (it holds
DIR/.korvel-unit-sim.lock for its whole run). Stop the simulator with SIGINT
or SIGTERM: after SIGKILL its links stay behind, and the next simulator
started on DIR replaces them.
)";

// --make-firmware: the file is written whole or not at all.
int WriteFirmwareFile(const korvel::sim::SimOptions& options) {
    using namespace korvel::sim;
    const std::string version = options.version.value_or(std::string(kDefaultFirmwareVersion));
    const auto blocks = static_cast<std::size_t>(options.firmwareBlocks);
    const std::vector<std::uint8_t> file = MakeFirmwareFile(version, blocks);
    const std::filesystem::path& path = *options.makeFirmware;
    std::filesystem::path partial = path;
    // += extends the file name itself, so fw.bin is first written as fw.bin.partial in the same
    // folder. The rename below then stays within one file system and replaces the target in one
    // step.
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
        // Buffered bytes may be written out only here, so a full disk can first show up as a
        // failed close. The test of out has to come after it.
        out.close();
        std::error_code ec;
        if (out) std::filesystem::rename(partial, path, ec);
        // ec stays clear when the writing failed, since the rename was then skipped, so both are
        // tested. A file already at path is left as it was in either case.
        if (!out || ec) {
            std::filesystem::remove(partial, ec);
            std::fprintf(stderr, "korvel-unit-sim: cannot write %s\n", path.c_str());
            return kExitFailed;
        }
    }
    std::printf("korvel-unit-sim: wrote %s (firmware %s, %zu block%s, %zu bytes)\n", path.c_str(),
                version.c_str(), blocks, blocks == 1 ? "" : "s", file.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    using namespace korvel::sim;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParseOutcome parsed = ParseOptions(args);
    if (!parsed.ok()) {
        std::fprintf(stderr, "korvel-unit-sim: %s\nTry 'korvel-unit-sim --help'.\n",
                     parsed.error.c_str());
        return kExitUsage;
    }
    if (parsed.options.help) {
        std::fputs(std::string(UsageText()).c_str(), stdout);
        std::fputs(kExitStatusText, stdout);
        return 0;
    }
    if (parsed.options.showVersion) {
        std::fputs(VersionLine(KORVEL_PROGRAM_VERSION).c_str(), stdout);
        return 0;
    }
    // Returns before the signals are blocked and before Open takes a folder lock, so a file can be
    // made while a simulator is running.
    if (parsed.options.makeFirmware) return WriteFirmwareFile(parsed.options);

    // The stop signals are taken from a descriptor in the poll loop, so they
    // are blocked before anything exists that would need cleaning up.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // A signal that is not blocked would still take its default action and end the process with
    // the links left behind, signalfd or not. The mask is never lifted, so a second SIGINT cannot
    // cut the cleanup at the end short.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN); // a closed stdout must not end the simulator
    const int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (stopFd < 0) {
        std::perror("korvel-unit-sim: signalfd");
        return kExitFailed;
    }

    // Each simulator's chips get IDs of their own unless --uid-seed asks
    // for the same ones again.
    SimOptions options = parsed.options;
    if (!options.uidSeed) {
        std::random_device device;
        // The process id and the clock keep two simulators apart even where random_device gives
        // the same sequence each time.
        options.uidSeed =
            device() ^ static_cast<std::uint32_t>(getpid()) ^
            static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    PtyHost::OpenError error;
    auto host = PtyHost::Open(options, error);
    if (!host) {
        std::fprintf(stderr, "korvel-unit-sim: %s\n", error.text.c_str());
        close(stopFd);
        // folderInUse is set only when another holder has the lock; a folder that cannot be
        // created or a terminal that cannot be opened gives 1.
        return error.folderInUse ? kExitFolderInUse : kExitFailed;
    }
    for (std::size_t i = 0; i < host->unitCount(); ++i)
        std::printf("%s -> %s\n", host->linkPath(i).c_str(), host->terminalName(i).c_str());
    std::printf("korvel-unit-sim: %zu unit%s ready in %s\n", host->unitCount(),
                host->unitCount() == 1 ? "" : "s", parsed.options.dir.c_str());
    // Output to a pipe is held back in a buffer, and Serve does not return until the run ends.
    // Without the flush, a script waiting for the ready line would not see it.
    std::fflush(stdout);

    // Gives 0 once stopFd has an event and 1 when polling fails; the links are removed below
    // either way.
    const int rc = host->Serve(stopFd);
    host.reset(); // removes the links
    close(stopFd);
    return rc;
}
