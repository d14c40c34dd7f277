// Object-file parsing of a full 4 MiB image held in memory, and the core work
// of a main-flash view refresh for a 128 KiB chip.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "images/image_load.h"
#include "images/image_refresh.h"
#include "images/intel_hex_reader.h"
#include "images/memory_image.h"
#include "images/object_writers.h"
#include "images/srec_reader.h"
#include "images/staged_writes.h"

namespace {

using namespace korvel::images;

std::vector<std::uint8_t> RandomBytes(std::size_t n) {
    std::mt19937 rng(42);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

const std::string& HexText() {
    static const std::string text = WriteIntelHex(RandomBytes(kMainImageSize), 0);
    return text;
}

const std::string& SRecordText() {
    static const std::string text = WriteSRecord(RandomBytes(kMainImageSize), 0);
    return text;
}

// Counts the bytes and nothing else: the reader alone.
class CountingSink final : public ImageSink {
public:
    std::size_t bytes = 0;
    ParseError accept(std::uint32_t, std::span<const std::uint8_t> data) override {
        bytes += data.size();
        return ParseError::None;
    }
};

template <ParseResult (*Parse)(std::span<const char>, ImageSink&)>
void ReaderOnly(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        CountingSink sink;
        const ParseResult r = Parse(text, sink);
        if (!r.ok()) state.SkipWithError("the text did not parse");
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// What a load does before it changes the image: the reader and the staging.
template <ParseResult (*Parse)(std::span<const char>, ImageSink&)>
void ReaderStaged(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        StagedWrites staged(0, kMainImageSize);
        staged.reserve(text.size() / 2);
        const ParseResult r = Parse(text, staged);
        if (!r.ok()) state.SkipWithError("the text did not parse");
        benchmark::DoNotOptimize(staged.highest());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseIntelHex4MiB(benchmark::State& state) {
    ReaderOnly<ParseIntelHex>(state, HexText());
}
void BM_ParseIntelHex4MiBStaged(benchmark::State& state) {
    ReaderStaged<ParseIntelHex>(state, HexText());
}
void BM_ParseSRecord4MiB(benchmark::State& state) {
    ReaderOnly<ParseSRecord>(state, SRecordText());
}
void BM_ParseSRecord4MiBStaged(benchmark::State& state) {
    ReaderStaged<ParseSRecord>(state, SRecordText());
}

// The core side of a main-flash view refresh after a load of a 128 KiB chip:
// the checksums over the flash, their lines and panels, and the new window
// of the view (8192 rows). Cell texts are produced by the model only for the
// rows on screen, so they are not part of it.
void BM_FlashRefresh128KiB(benchmark::State& state) {
    const ImageGeometry g{ImageFamily::SC, 0, 0x1FFFF, 0, 0x1FF, 512};
    MemoryImage image;
    const auto bytes = RandomBytes(0x20000);
    std::copy(bytes.begin(), bytes.end(), image.mainImage.begin());
    for (auto _ : state) {
        ImageReport r = ComputeFlashChecksums(image, g, g.flashStart, g.flashEnd);
        r.append(RefreshFlashView(g, g.flashStart, g.flashEnd));
        if (r.flashView->rowCount != 8192) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// A whole "Load Object File" of a 128 KiB HEX file, from its text in memory
// to the report the screen shows.
void BM_LoadHexFile128KiB(benchmark::State& state) {
    const ImageGeometry g{ImageFamily::SC, 0, 0x1FFFF, 0, 0x1FF, 512};
    const std::string text = WriteIntelHex(RandomBytes(0x20000), 0);
    const std::span<const std::uint8_t> contents(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                 text.size());
    MemoryImage image;
    for (auto _ : state) {
        ImageReport r = LoadObjectData(image, g, LoadKind::Fresh, "app.hex", contents);
        if (r.messageBox) state.SkipWithError("the file was refused");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

} // namespace

BENCHMARK(BM_ParseIntelHex4MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseIntelHex4MiBStaged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSRecord4MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSRecord4MiBStaged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlashRefresh128KiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadHexFile128KiB)->Unit(benchmark::kMicrosecond);
