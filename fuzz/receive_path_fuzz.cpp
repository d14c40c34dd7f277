// Feeds arbitrary bytes, cut into chunks of input-chosen sizes, through the
// whole receive path of a connected and an unconnected channel.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "link/receive_path.h"

namespace {

struct Sink : korvel::link::LinkEvents {
    std::size_t seen = 0;
    void portListChanged() override {}
    void channelReset(int) override {}
    void findingDevice(int) override {}
    void deviceFound(int, std::string_view id) override { seen += id.size(); }
    void deviceRejected(int) override { ++seen; }
    void olderFirmwareFound(int) override { ++seen; }
    void progressReport(int, std::span<const std::uint8_t> p) override { seen += p[0]; }
    void decodeFailed(int, std::uint8_t s) override { seen += s; }
    void replyReceived(int, std::uint8_t r, std::span<const std::uint8_t> p) override {
        seen += r + p.size();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto link = std::make_unique<korvel::link::LinkState>();
    for (auto& ch : link->channels)
        ch.Reset();
    link->channels[0].connected = true;
    if (size > 0) link->firmwareFileVersion[0] = (data[0] & 1) ? 'V' : '\0';
    Sink sink;
    std::size_t at = 0;
    while (at < size) {
        // The first byte of each step picks the chunk size, up to 4 KiB.
        const std::size_t want = (static_cast<std::size_t>(data[at]) << 4) + 1;
        const std::size_t take = want < size - at ? want : size - at;
        const std::span<const std::uint8_t> chunk(data + at, take);
        korvel::link::ReceiveChunk(*link, 0, chunk, sink);
        korvel::link::ReceiveChunk(*link, 1, chunk, sink);
        at += take;
    }
    return 0;
}
