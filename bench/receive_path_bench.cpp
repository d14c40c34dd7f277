// The receive path (accumulate, extract, decode, check) and the encoder for
// the largest packet, 4170 bytes of random data.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "link/frame_codec.h"
#include "link/packet_header.h"
#include "link/receive_path.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The fixed seed gives the same packet in every run, so timings compare like with like. The order
// matters: the header overwrites some of the random bytes, and the seal comes last because it must
// cover the finished header and data.
Bytes RandomPacket() {
    std::mt19937 rng(1234);
    Bytes p(korvel::link::kMaxPacketSize);
    for (auto& b : p)
        b = static_cast<std::uint8_t>(rng());
    korvel::link::WritePacketHeader(p, {.command = 0x9B, .length = 4160});
    korvel::link::SealPacket(p, p.size() - korvel::link::kPacketCrcSize);
    return p;
}

struct Sink : korvel::link::LinkEvents {
    int replies = 0;
    void portListChanged() override {}
    void channelReset(int) override {}
    void findingDevice(int) override {}
    void deviceFound(int, std::string_view) override {}
    void deviceRejected(int) override {}
    void olderFirmwareFound(int) override {}
    void progressReport(int, std::span<const std::uint8_t>) override {}
    void decodeFailed(int, std::uint8_t) override {}
    void replyReceived(int, std::uint8_t r, std::span<const std::uint8_t>) override {
        // Only replies with result 0 count, so a frame that arrives with another result shows up
        // as a missing reply at the end.
        replies += r == 0 ? 1 : 0;
    }
};

void BM_ReceivePath(benchmark::State& state) {
    const Bytes packet = RandomPacket();
    Bytes wire(korvel::link::kTxBufferSize);
    // The buffer starts at full transmit size for the encoder to write into, then shrinks to the
    // encoded length, so that the loop feeds frame bytes and no padding.
    wire.resize(korvel::link::EncodeFrame(packet, wire));
    auto link = std::make_unique<korvel::link::LinkState>();
    link->channels[0].connected = true;
    Sink sink;
    // The port hands over chunks of up to 2048 bytes.
    const std::size_t chunk = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        for (std::size_t at = 0; at < wire.size(); at += chunk) {
            // The last chunk may be shorter: a 4200-byte wire form in chunks of 2048 goes in as
            // 2048, 2048 and 104.
            const std::size_t n = std::min(chunk, wire.size() - at);
            korvel::link::ReceiveChunk(*link, 0, std::span(wire.data() + at, n), sink);
        }
    }
    // Each iteration feeds exactly one whole frame, so good replies and iterations must match.
    if (sink.replies != static_cast<int>(state.iterations())) state.SkipWithError("lost a frame");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_ReceivePath)->Arg(2048)->Arg(64);

void BM_EncodeFrame(benchmark::State& state) {
    const Bytes packet = RandomPacket();
    Bytes wire(korvel::link::kTxBufferSize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(korvel::link::EncodeFrame(packet, wire));
        benchmark::ClobberMemory();
    }
    // The rate counts packet bytes before encoding, whereas BM_ReceivePath counts encoded bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet.size()));
}
BENCHMARK(BM_EncodeFrame);

} // namespace
