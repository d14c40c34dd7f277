// Project files for a chip with a full 4 MiB main flash and 4 KiB of NVM:
// the writer and the reader on bytes in memory, and a whole save and load
// through a session and the disk (the save flushes the file to the disk, so
// those two are timed by the clock on the wall). Each reports bytes of file
// per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "operations/commands/image_commands.h"
#include "operations/session.h"
#include "project/project_file.h"
#include "project/project_load.h"
#include "project/project_save.h"

namespace {

using namespace korvel;

constexpr std::size_t kFlashBytes = 4 * 1024 * 1024;
constexpr std::size_t kNvmBytes = 4096;

class NoPorts final : public link::SerialPorts {
public:
    bool open(int, const std::string&) override { return false; }
    void close(int) override {}
    bool isOpen(int) const override { return false; }
    bool write(int, std::span<const std::uint8_t>) override { return false; }
};

class NoPortSource final : public link::PortSource {
public:
    std::vector<std::string> usablePorts() override { return {}; }
};

class BenchClock final : public operations::Clock {
public:
    std::string timeText() override { return "12:34:56"; }
    std::string dateText() override { return "2026-12-15"; }
};

// A screen that shows nothing.
using QuietSurface = operations::SilentSurface;

// A run with an LKS model stretched to a 4 MiB flash, random data loaded.
struct BenchRun {
    NoPorts ports;
    NoPortSource source;
    QuietSurface surface;
    BenchClock clock;
    operations::Session session{ports, source, surface, clock};
    operations::SettingsForm form;

    BenchRun() {
        operations::ResetChipAndImages(session);
        operations::SelectChipByName(session, "LKS32MC088C6Tx");
        operations::ApplicationState& state = session.state();
        state.chip.flashSizeKB = kFlashBytes / 1024;
        state.chip.flashEnd = state.chip.flashStart + kFlashBytes - 1;
        state.chip.nvmSize = kNvmBytes;
        std::mt19937 rng(42);
        for (std::uint8_t& b : state.image.mainImage)
            b = static_cast<std::uint8_t>(rng());
        for (std::uint8_t& b : state.image.nvmImage)
            b = static_cast<std::uint8_t>(rng());
        state.image.imageLoaded = true;
    }
};

const std::vector<std::uint8_t>& ProjectBytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        BenchRun run;
        return project::EncodeProject(run.session.state(), run.session.settings(), run.form,
                                      run.session.random());
    }();
    return bytes;
}

// A name of its own, so that two benchmark runs never share the file.
std::string BenchFile() {
    const std::string name = "korvel-bench-" + std::to_string(std::random_device{}()) + ".pmw";
    return (std::filesystem::temp_directory_path() / name).string();
}

void SetFileBytes(benchmark::State& state, std::size_t fileBytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
}

void BM_ProjectWrite(benchmark::State& state) {
    auto run = std::make_unique<BenchRun>();
    std::size_t size = 0;
    for (auto _ : state) {
        const auto bytes = project::EncodeProject(run->session.state(), run->session.settings(),
                                                  run->form, run->session.random());
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    SetFileBytes(state, size);
}
BENCHMARK(BM_ProjectWrite)->Unit(benchmark::kMillisecond);

void BM_ProjectRead(benchmark::State& state) {
    const auto& bytes = ProjectBytes();
    for (auto _ : state) {
        const project::ProjectReadResult read = project::ReadProject(bytes);
        if (!read.ok()) state.SkipWithError("the file did not read");
        benchmark::DoNotOptimize(read.contents.flash().data());
    }
    SetFileBytes(state, bytes.size());
}
BENCHMARK(BM_ProjectRead)->Unit(benchmark::kMillisecond);

void BM_ProjectSave(benchmark::State& state) {
    auto run = std::make_unique<BenchRun>();
    const std::string path = BenchFile();
    for (auto _ : state) {
        if (!project::SaveProject(run->session, run->form, path).saved)
            state.SkipWithError("the save failed");
    }
    SetFileBytes(state, ProjectBytes().size());
    std::filesystem::remove(path);
}
BENCHMARK(BM_ProjectSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProjectLoad(benchmark::State& state) {
    auto saver = std::make_unique<BenchRun>();
    const std::string path = BenchFile();
    project::SaveProject(saver->session, saver->form, path);
    auto loader = std::make_unique<BenchRun>();
    for (auto _ : state) {
        if (!project::LoadProject(loader->session, loader->form, path).ok())
            state.SkipWithError("the load failed");
        loader->session.engine().ClearInformation();
    }
    SetFileBytes(state, ProjectBytes().size());
    std::filesystem::remove(path);
}
BENCHMARK(BM_ProjectLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
