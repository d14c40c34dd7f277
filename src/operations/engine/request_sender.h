#pragma once
// The one way the operations room sends a request: the encoders of the link
// room, bound to one channel's link state and the engine's ports. The engine
// hands a sender out per channel (Engine::sender) and keeps its link state
// read-only for everyone else, so nothing here can touch a channel's
// connection or receive buffers beyond what an encoder writes.
//
// Each call returns the port's write result. A request the port does not take
// is simply not sent; the operation's watchdog notices.

#include <cstdint>
#include <span>

#include "link/request_encoders.h"

namespace korvel::operations {

class Engine;

class RequestSender {
public:
    bool DownloadHeader(const link::ChipIdentification& chip, link::SetupBlockBytes setupBlock,
                        std::uint8_t command, std::uint16_t parameter);
    bool StoreFlashBlock(const link::ChipIdentification& chip,
                         std::span<const std::uint8_t> mainImage, std::uint8_t command,
                         std::uint16_t blockIndex, std::uint32_t address);
    bool StoreNvmBlock(const link::ChipIdentification& chip, link::NvmRegion region,
                       std::uint8_t command, std::uint16_t blockIndex, std::uint32_t nvmStart);
    bool FinishRestart();
    bool ShortRequest(const link::ChipIdentification& chip, link::ChipBlockBytes chipBlock,
                      std::uint8_t command, std::uint16_t parameter);
    bool OptionBytes(const link::ChipIdentification& chip, link::ChipBlockBytes chipBlock,
                     std::span<const std::uint8_t> optionBytes);
    bool ReadAddress(const link::ChipIdentification& chip, link::ChipBlockBytes chipBlock,
                     std::uint8_t command, std::uint16_t parameter, std::uint32_t readAddress,
                     std::uint16_t readLength);
    bool FlashBlock(const link::ChipIdentification& chip, link::ChipBlockBytes chipBlock,
                    std::span<const std::uint8_t> mainImage, std::uint8_t command,
                    std::uint16_t blockIndex, std::uint32_t address);
    bool NvmBlock(const link::ChipIdentification& chip, link::ChipBlockBytes chipBlock,
                  link::NvmRegion region, std::uint8_t command, std::uint16_t blockIndex,
                  std::uint32_t nvmStart);

    bool FirmwareBlock(std::span<const std::uint8_t> firmwareData, std::uint16_t block,
                       const link::FirmwareBlockRandom& random);
    bool UpgradeEnd();
    // The identify request, as discovery sends it (after an upgrade the unit
    // restarts and is asked again who it is).
    bool Identify();

private:
    friend class Engine;
    RequestSender(link::LinkState& link, link::SerialPorts& ports, int c)
        : link_(link), ports_(ports), c_(c) {}

    link::LinkState& link_;
    link::SerialPorts& ports_;
    int c_;
};

} // namespace korvel::operations
