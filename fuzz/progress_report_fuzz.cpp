// Feeds arbitrary bytes, cut into reports of ten bytes, to the off-line
// progress report handler on input-chosen channels. With the channel byte's
// top bit set the check byte is made right first, so that the stages are
// reached. The per-channel counts must always add up to the totals.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "operations/engine/engine.h"
#include "operations/steps/progress_reports.h"

namespace {

using namespace korvel;

struct NoPorts : link::SerialPorts {
    bool open(int, const std::string&) override { return false; }
    void close(int) override {}
    bool isOpen(int) const override { return false; }
    bool write(int, std::span<const std::uint8_t>) override { return false; }
};
struct NoSource : link::PortSource {
    std::vector<std::string> usablePorts() override { return {}; }
};
using NoSurface = operations::SilentSurface;
struct FixedClock : operations::Clock {
    std::string timeText() override { return "00:00:00"; }
    std::string dateText() override { return "2026-01-01"; }
};
struct CountingHook : operations::FinishedPartHook {
    std::uint32_t parts = 0;
    void partFinished(const operations::FinishedPart&) override { ++parts; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    NoPorts ports;
    NoSource source;
    NoSurface surface;
    FixedClock clock;
    operations::Engine engine(ports, source, surface, clock);
    logging::PartCounters totals;
    CountingHook hook;
    constexpr std::size_t kStep = 11; // a channel byte, then ten report bytes
    for (std::size_t at = 0; at + 1 < size; at += kStep) {
        const std::uint8_t pick = data[at];
        const int channel = (pick & 0x0F) - 4; // some out of range on purpose
        std::vector<std::uint8_t> report(data + at + 1, data + std::min(size, at + kStep));
        if ((pick & 0x80) != 0 && report.size() >= 8) {
            std::uint8_t sum = 0;
            for (std::size_t i = 0; i < 7; ++i)
                sum = static_cast<std::uint8_t>(sum + report[i]);
            report[7] = static_cast<std::uint8_t>(0x100 - sum);
        }
        operations::HandleProgressReport(engine, totals, hook, channel, report);
    }
    std::int64_t ok = 0;
    std::int64_t ng = 0;
    for (int c = 0; c < 8; ++c) {
        ok += engine.channel(c).operation.offlineOkCount;
        ng += engine.channel(c).operation.offlineFailCount;
    }
    if (ok != totals.okTotal || ng != totals.ngTotal || hook.parts != ok + ng) std::abort();
    return 0;
}
