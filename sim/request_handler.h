#pragma once
// The command set of a unit: one CRC-checked request in, the reply packet out,
// carried out against the simulated chip and the unit's download storage.
// Pure: the chip time it reports is what the unit would spend, not waited.

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "chip_times.h"
#include "download_store.h"
#include "firmware_receiver.h"
#include "request_log.h"
#include "sim_chip.h"

namespace korvel::sim {

// Data replies carry at least this many bytes: a payload of two bytes or
// fewer is read by the program as a status reply.
inline constexpr std::size_t kMinDataReply = 3;

// The longest read-address reply; longer requests are cut to it.
inline constexpr std::size_t kMaxReadAddressLength = link::kDataBlockSize;

class RequestHandler {
public:
    struct Answer {
        std::vector<std::uint8_t> packet;
        std::uint8_t code = 0; // result code; 0 for a data reply
        std::size_t dataBytes = 0;
        std::chrono::nanoseconds chipTime{0};
    };

    RequestHandler(Uid uid, ChipFaults faults, ChipTimes times)
        : chip_(uid, faults), times_(times) {}

    // `packet` is a whole request whose CRC matched. Fills the request part of
    // `record` (chip block, read address).
    Answer Handle(std::span<const std::uint8_t> packet, RequestRecord& record);

    const SimChip& chip() const { return chip_; }
    const DownloadStore& store() const { return store_; }
    // The version of a firmware an end request just installed, once.
    std::optional<std::string> TakeInstalledFirmware() { return firmware_.TakeInstalledVersion(); }

private:
    Answer HandleChipFunction(std::span<const std::uint8_t> packet, std::uint16_t sub,
                              const link::ChipBlock& chip, RequestRecord& record);
    Answer HandleBlock(std::span<const std::uint8_t> packet, std::uint8_t command,
                       std::uint16_t blockIndex, const link::ChipBlock& chip);

    SimChip chip_;
    DownloadStore store_;
    FirmwareReceiver firmware_;
    ChipTimes times_;
};

} // namespace korvel::sim
