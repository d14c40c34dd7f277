#pragma once
// The requests the program sends to a unit. Each encoder lays its packet out
// in the channel's packetBuffer, seals it with the CRC, puts the wire form in
// the channel's txBuffer and writes it to the channel's port. It returns the
// port's write result; nothing allocates.
//
// The blocks and images come in as spans from the caller. A block whose data
// would lie past the end of the span given carries zeros there: an encoder
// never reads outside what it was handed.

#include <array>
#include <cstdint>
#include <span>

#include "link/channel_state.h"
#include "link/request_layout.h"
#include "link/serial_ports.h"

namespace korvel::link {

// What the header says about the selected chip (bytes 3..5).
struct ChipIdentification {
    std::uint8_t familyCode = 0;
    std::uint8_t modelIndex = 0;
    std::uint8_t programmerModelCode = kProgrammerModelCode;
};

using ChipBlockBytes = std::span<const std::uint8_t, kChipBlockSize>;
using SetupBlockBytes = std::span<const std::uint8_t, kSetupBlockSize>;

// The NVM region: the NVM image (4096 bytes), then the option buffer (256).
struct NvmRegion {
    std::span<const std::uint8_t> nvmImage;
    std::span<const std::uint8_t> optionBytes;
};

// 0x53: the setup block and its copy, the 1024 payload bytes masked with the
// masks of `parameter`. The setup block may already sit at packet offset 8 of
// the channel's packetBuffer.
bool SendDownloadHeader(LinkState& link, int c, SerialPorts& ports, const ChipIdentification& chip,
                        SetupBlockBytes setupBlock, std::uint8_t command, std::uint16_t parameter);

// 0x55: 4096 bytes of the main image, no chip block.
bool SendStoreFlashBlock(LinkState& link, int c, SerialPorts& ports, const ChipIdentification& chip,
                         std::span<const std::uint8_t> mainImage, std::uint8_t command,
                         std::uint16_t blockIndex, std::uint32_t address);

// 0x5A: 4096 bytes of the NVM region, no chip block.
bool SendStoreNvmBlock(LinkState& link, int c, SerialPorts& ports, const ChipIdentification& chip,
                       NvmRegion region, std::uint8_t command, std::uint16_t blockIndex,
                       std::uint32_t nvmStart);

// 0x8A: the guard bytes in place of parameter and chip identification, two
// zero payload bytes.
bool SendFinishRestart(LinkState& link, int c, SerialPorts& ports);

// Any request with a 208-byte payload: the chip block, then zeros (0x93 with
// erase, blank check, read NVM, read UID; 0x9B; 0x9D).
bool SendShortRequest(LinkState& link, int c, SerialPorts& ports, const ChipIdentification& chip,
                      ChipBlockBytes chipBlock, std::uint8_t command, std::uint16_t parameter);

// 0x93 / 0x35: the chip block, then the first 128 option bytes.
bool SendOptionBytes(LinkState& link, int c, SerialPorts& ports, const ChipIdentification& chip,
                     ChipBlockBytes chipBlock, std::span<const std::uint8_t> optionBytes);

// 0x93 / 0x79: the chip block with the read start address and length written
// over its bytes 48..53.
bool SendReadAddress(LinkState& link, int c, SerialPorts& ports, const ChipIdentification& chip,
                     ChipBlockBytes chipBlock, std::uint8_t command, std::uint16_t parameter,
                     std::uint32_t readAddress, std::uint16_t readLength);

// 0x95: the chip block, then 4096 bytes of the main image.
bool SendFlashBlock(LinkState& link, int c, SerialPorts& ports, const ChipIdentification& chip,
                    ChipBlockBytes chipBlock, std::span<const std::uint8_t> mainImage,
                    std::uint8_t command, std::uint16_t blockIndex, std::uint32_t address);

// 0x99: the chip block, then 4096 bytes of the NVM region.
bool SendNvmBlock(LinkState& link, int c, SerialPorts& ports, const ChipIdentification& chip,
                  ChipBlockBytes chipBlock, NvmRegion region, std::uint8_t command,
                  std::uint16_t blockIndex, std::uint32_t nvmStart);

// The random values that mask one firmware block; the unit needs them only
// to undo the masking.
struct FirmwareBlockRandom {
    std::uint16_t maskWord = 0;                                   // R: 0..0xFFF4
    std::array<std::uint8_t, 2> headerBytes{};                    // bytes 4..5: 0..254
    std::array<std::uint8_t, kFirmwarePadRandomBytes> padBytes{}; // three per pad group: 0..254
};

// 0xB7: block `block` of the unmasked firmware data (bytes block * 2048 ..
// + 2047; every fourth is not sent), masked with `random`. Data past the end
// of `firmwareData` go as zeros.
bool SendFirmwareBlock(LinkState& link, int c, SerialPorts& ports,
                       std::span<const std::uint8_t> firmwareData, std::uint16_t block,
                       const FirmwareBlockRandom& random);

// 0xBD: byte 1 zero, bytes 2..3 the guard, bytes 4..5 zero, two zero payload
// bytes; 12 bytes in all.
bool SendUpgradeEnd(LinkState& link, int c, SerialPorts& ports);

// Sends channel c's last request again, byte for byte, behind one extra
// delimiter. False when there is none or the port does not take it.
bool ResendLastRequest(LinkState& link, int c, SerialPorts& ports);

} // namespace korvel::link
