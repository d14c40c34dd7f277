/*
 * Forwards each request to its link encoder, adding the channel's link state, the channel number
 * and the ports that the sender was built with. It keeps no progress of its own and enforces no
 * order of calls: which block or step comes next is the caller's decision. The encoder's bool is
 * returned unchanged, without a retry. Since link_ and ports_ are references, a sender must not be
 * used after the objects behind them are gone.
 */
#include "operations/engine/request_sender.h"

#include "link/discovery.h"

namespace korvel::operations {

bool RequestSender::DownloadHeader(const link::ChipIdentification& chip,
                                   link::SetupBlockBytes setupBlock, std::uint8_t command,
                                   std::uint16_t parameter) {
    return link::SendDownloadHeader(link_, c_, ports_, chip, setupBlock, command, parameter);
}

// blockIndex and address travel separately and neither is derived from the other here, so the
// caller must advance them together. Unlike FlashBlock, this form takes no chip block.
bool RequestSender::StoreFlashBlock(const link::ChipIdentification& chip,
                                    std::span<const std::uint8_t> mainImage, std::uint8_t command,
                                    std::uint16_t blockIndex, std::uint32_t address) {
    return link::SendStoreFlashBlock(link_, c_, ports_, chip, mainImage, command, blockIndex,
                                     address);
}

// The store form for NVM data: the region is handed over with its start address, and again no chip
// block is needed.
bool RequestSender::StoreNvmBlock(const link::ChipIdentification& chip, link::NvmRegion region,
                                  std::uint8_t command, std::uint16_t blockIndex,
                                  std::uint32_t nvmStart) {
    return link::SendStoreNvmBlock(link_, c_, ports_, chip, region, command, blockIndex, nvmStart);
}

bool RequestSender::FinishRestart() {
    return link::SendFinishRestart(link_, c_, ports_);
}

bool RequestSender::ShortRequest(const link::ChipIdentification& chip,
                                 link::ChipBlockBytes chipBlock, std::uint8_t command,
                                 std::uint16_t parameter) {
    return link::SendShortRequest(link_, c_, ports_, chip, chipBlock, command, parameter);
}

// There is no command argument, unlike in ShortRequest, so a caller cannot choose the command
// here.
bool RequestSender::OptionBytes(const link::ChipIdentification& chip,
                                link::ChipBlockBytes chipBlock,
                                std::span<const std::uint8_t> optionBytes) {
    return link::SendOptionBytes(link_, c_, ports_, chip, chipBlock, optionBytes);
}

// readLength has 16 bits, so one request can name at most 65535 bytes; a length of 65536 would
// arrive as 0.
bool RequestSender::ReadAddress(const link::ChipIdentification& chip,
                                link::ChipBlockBytes chipBlock, std::uint8_t command,
                                std::uint16_t parameter, std::uint32_t readAddress,
                                std::uint16_t readLength) {
    return link::SendReadAddress(link_, c_, ports_, chip, chipBlock, command, parameter,
                                 readAddress, readLength);
}

// Takes the image as a span plus a block index, so the caller passes the same view for each block
// and changes only blockIndex and address.
bool RequestSender::FlashBlock(const link::ChipIdentification& chip, link::ChipBlockBytes chipBlock,
                               std::span<const std::uint8_t> mainImage, std::uint8_t command,
                               std::uint16_t blockIndex, std::uint32_t address) {
    return link::SendFlashBlock(link_, c_, ports_, chip, chipBlock, mainImage, command, blockIndex,
                                address);
}

bool RequestSender::NvmBlock(const link::ChipIdentification& chip, link::ChipBlockBytes chipBlock,
                             link::NvmRegion region, std::uint8_t command, std::uint16_t blockIndex,
                             std::uint32_t nvmStart) {
    return link::SendNvmBlock(link_, c_, ports_, chip, chipBlock, region, command, blockIndex,
                              nvmStart);
}

// The random values come from the caller instead of being drawn here, so a test can fix them.
bool RequestSender::FirmwareBlock(std::span<const std::uint8_t> firmwareData, std::uint16_t block,
                                  const link::FirmwareBlockRandom& random) {
    return link::SendFirmwareBlock(link_, c_, ports_, firmwareData, block, random);
}

bool RequestSender::UpgradeEnd() {
    return link::SendUpgradeEnd(link_, c_, ports_);
}

bool RequestSender::Identify() {
    return link::SendIdentify(link_, c_, ports_);
}

} // namespace korvel::operations
