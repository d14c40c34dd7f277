#pragma once
// Which finished operations make a chip record, and what goes in it. A chip
// record is made for every chip that the automatic sequence, "Programming"
// or "Verification" finishes on line, good or failed: the operations that
// put the loaded image into a chip or check a chip against it. Erase, blank
// check, option writes, downloads into the unit and the reads make none.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "link/protocol.h"
#include "logging/chip_record.h"
#include "operations/engine/engine.h"

namespace korvel::operations {

class Session;

// Where the records' times come from: the local time with its offset, and
// a steady millisecond count for the durations.
class RecordClock {
public:
    virtual ~RecordClock() = default;
    virtual logging::LocalTime localTime() = 0;
    virtual std::uint64_t steadyMs() = 0;
};

enum class RecordedOperation : std::uint8_t { None, Auto, Program, Verify };

// The operation a channel's first step begins: `autoSequence` as the
// starter left it.
RecordedOperation RecordedOperationOf(std::uint8_t firstStep, bool autoSequence);
// "auto", "program", "verify" (the command line's names); "" for None.
std::string_view RecordedOperationName(RecordedOperation operation);

// Watches the engine and hands a record to `sink` as each recorded
// operation ends. What the chip was programmed with (chip, image name,
// checksums) is taken when the operation starts; the serial number is the
// one the chip was given on line, if any.
class ChipRecords : private EngineObserver {
public:
    using Sink = std::function<void(const logging::ChipRecord& record)>;
    ChipRecords(Session& session, RecordClock& clock, Sink sink);
    ChipRecords(const ChipRecords&) = delete; // the engine holds on to it
    ChipRecords& operator=(const ChipRecords&) = delete;

private:
    void stepStarted(int channel, bool first) override;
    void operationFinished(int channel, bool failed) override;

    struct Running {
        RecordedOperation operation = RecordedOperation::None;
        std::uint64_t startMs = 0;
        std::string chip;
        std::string image;
        std::string imageSha256;
        std::uint16_t flashCrc = 0;
        std::uint16_t flashAcc = 0;
        std::string jobHash;
        std::optional<std::uint16_t> nvmCrc;
        std::optional<std::uint16_t> nvmAcc;
    };

    Session& session_;
    RecordClock& clock_;
    Sink sink_;
    std::array<Running, link::kMaxChannels> running_{};
    Engine::Subscription subscription_;
};

} // namespace korvel::operations
