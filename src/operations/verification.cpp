#include "operations/verification.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "link/request_layout.h"
#include "operations/operation_codes.h"
#include "operations/operator_texts.h"
#include "operations/session.h"

namespace korvel::operations {

namespace {

constexpr std::array<BoxButton, 2> kButtons = {BoxButton::Yes, BoxButton::Abort};
constexpr std::size_t kRowBytes = 16;

std::string DifferenceText(const char* format, std::uint32_t address, std::uint8_t image,
                           std::uint8_t chip) {
    char text[96];
    std::snprintf(text, sizeof text, format, address, unsigned{image}, unsigned{chip});
    return text;
}

// The box about one difference. The unit waits for the operator as much as
// the program does, so the channel's watchdog does not count meanwhile.
// True when the operator chose to go on.
bool GoOn(Session& session, int c, const std::string& text) {
    Engine& engine = session.engine();
    engine.HoldWatchdog(c, true);
    const BoxButton answer = session.surface().question(text, kButtons, BoxButton::Abort);
    engine.HoldWatchdog(c, false);
    return answer == BoxButton::Yes;
}

// Whether channel c still waits in `step` after a box: another step may have
// replaced it meanwhile, and then the verdict is no longer its to give.
bool StillIn(Session& session, int c, OperationCode step) {
    return std::as_const(session.engine()).channel(c).operation.currentOperation == CodeValue(step);
}

} // namespace

Verdict VerifyFlashBlock(Session& session, int c, std::span<const std::uint8_t, 4096> chip) {
    const ApplicationState& state = session.state();
    const auto& image = state.image.mainImage;
    const std::size_t base =
        std::size_t{session.engine().channel(c).operation.blockIndex} * link::kBlockIndexUnit;
    for (std::size_t row = 0; row < chip.size() / kRowBytes; ++row) {
        bool differs = false;
        for (std::size_t column = 0; column < kRowBytes; ++column) {
            const std::size_t i = row * kRowBytes + column;
            const std::uint8_t expected = base + i < image.size() ? image[base + i] : 0;
            if (chip[i] == expected) continue;
            differs = true;
            const auto address = static_cast<std::uint32_t>(state.chip.flashStart + base + i);
            const bool goOn = GoOn(
                session, c, DifferenceText(kFlashDifferenceFormat, address, expected, chip[i]));
            if (!StillIn(session, c, OperationCode::VerifyFlash)) return Verdict::Abandoned;
            if (!goOn) return Verdict::Mismatch;
        }
        if (differs) return Verdict::Mismatch;
    }
    return Verdict::Match;
}

Verdict VerifyNvm(Session& session, int c, std::span<const std::uint8_t> chip) {
    const ApplicationState& state = session.state();
    const std::size_t size =
        std::min({std::size_t{state.chip.nvmSize}, state.image.nvmImage.size(), chip.size()});
    bool differs = false;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t expected = state.image.nvmImage[i];
        if (chip[i] == expected) continue;
        differs = true;
        const auto address = static_cast<std::uint32_t>(state.chip.nvmStart + i);
        const bool goOn =
            GoOn(session, c, DifferenceText(kNvmDifferenceFormat, address, expected, chip[i]));
        if (!StillIn(session, c, OperationCode::VerifyNvm)) return Verdict::Abandoned;
        if (!goOn) break;
    }
    return differs ? Verdict::Mismatch : Verdict::Match;
}

} // namespace korvel::operations
