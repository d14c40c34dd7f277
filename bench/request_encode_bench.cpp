// Building and sending the largest request: a 4170-byte program-flash block
// (chip block, 4096 image bytes, CRC, wire form) into a port that only counts.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "link/request_encoders.h"

namespace {

using korvel::link::SerialPorts;

// Stands in for open ports that take whatever they are given, so the time measured is that of
// building the request and not of a device. An empty write is reported as failed.
struct CountingPorts : SerialPorts {
    std::size_t bytes = 0;
    bool open(int, const std::string&) override { return true; }
    void close(int) override {}
    bool isOpen(int) const override { return true; }
    bool write(int, std::span<const std::uint8_t> b) override {
        bytes += b.size();
        return !b.empty();
    }
};

void BM_SendFlashBlock(benchmark::State& state) {
    std::mt19937 rng(99);
    std::vector<std::uint8_t> mainImage(0x400000);
    for (auto& b : mainImage)
        b = static_cast<std::uint8_t>(rng());
    std::array<std::uint8_t, korvel::link::kChipBlockSize> chipBlock{};
    for (auto& b : chipBlock)
        b = static_cast<std::uint8_t>(rng());
    // One link state serves all iterations, so whatever a send leaves in it carries over to the
    // next.
    auto link = std::make_unique<korvel::link::LinkState>();
    CountingPorts ports;
    const korvel::link::ChipIdentification chip{.familyCode = 1, .modelIndex = 3};

    std::uint16_t blockIndex = 0;
    for (auto _ : state) {
        const bool sent =
            korvel::link::SendFlashBlock(*link, 0, ports, chip, chipBlock, mainImage,
                                         korvel::link::kCmdProgramFlash, blockIndex, 0);
        benchmark::DoNotOptimize(sent);
        // The index runs 0, 4, ... 252 and then back to 0, which makes 64 different blocks. At
        // 4096 bytes a block, one index step is 1 KiB, and the reads stay well inside the 4 MiB
        // image.
        blockIndex = static_cast<std::uint16_t>((blockIndex + 4) % 256); // first 256 KiB
    }
    // Counts one full packet per iteration, before the wire form, and not the bytes the port
    // received.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(korvel::link::kMaxPacketSize));
    if (ports.bytes == 0) state.SkipWithError("nothing written");
}
BENCHMARK(BM_SendFlashBlock);

} // namespace
