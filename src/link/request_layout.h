#pragma once
// Where everything sits in the requests the program sends: command codes,
// sub-functions, payload sizes, and the field offsets of the 64-byte chip
// block and the 512-byte setup block. The program's encoders and builders
// and the simulator's decoder both use these, so the layout is written once.

#include <cstddef>
#include <cstdint>

#include "link/protocol.h"

namespace korvel::link {

// Byte 0 of a request.
inline constexpr std::uint8_t kCmdDownloadHeader = 0x53;
inline constexpr std::uint8_t kCmdStoreFlash = 0x55;
inline constexpr std::uint8_t kCmdStoreNvm = 0x5A;
// kCmdFinishRestart (0x8A) is in protocol.h beside its guard bytes.
inline constexpr std::uint8_t kCmdChipFunction = 0x93;
inline constexpr std::uint8_t kCmdProgramFlash = 0x95;
inline constexpr std::uint8_t kCmdProgramNvm = 0x99;
inline constexpr std::uint8_t kCmdReadFlash = 0x9B;
inline constexpr std::uint8_t kCmdReadNvm = 0x9D;
inline constexpr std::uint8_t kCmdFirmwareBlock = 0xB7;
inline constexpr std::uint8_t kCmdFirmwareEnd = 0xBD;

// The parameter of kCmdChipFunction.
inline constexpr std::uint16_t kSubErase = 0x03;
inline constexpr std::uint16_t kSubBlankCheck = 0x05;
inline constexpr std::uint16_t kSubReadNvm = 0x33;      // NVM / option data, not SC
inline constexpr std::uint16_t kSubWriteOptions = 0x35; // option bytes, not SC
inline constexpr std::uint16_t kSubReadUid = 0x3C;
inline constexpr std::uint16_t kSubReadAddress = 0x79;

// Payload lengths N (the packet is 10 + N bytes).
inline constexpr std::size_t kShortPayload = 208;      // chip block + 144 unused bytes
inline constexpr std::size_t kBlockPayload = 4160;     // chip block + one data block
inline constexpr std::size_t kStorePayload = 4096;     // one data block, no chip block
inline constexpr std::size_t kOptionPayload = 192;     // chip block + 128 option bytes
inline constexpr std::size_t kReadAddressPayload = 64; // chip block only
inline constexpr std::size_t kDownloadPayload = 1024;  // setup block twice, masked
inline constexpr std::size_t kFinishPayload = 2;

inline constexpr std::size_t kDataBlockSize = 4096;  // one flash or NVM block
inline constexpr std::size_t kBlockIndexUnit = 1024; // blockIndex counts these
inline constexpr std::size_t kBlockIndexStep = 4;    // one data block in blockIndex units
inline constexpr std::size_t kOptionBytesSent = 128; // of the 256-byte option buffer
inline constexpr std::size_t kOptionBufferSize = 256;
inline constexpr std::size_t kNvmImageSize = 4096;
inline constexpr std::size_t kUidSize = 12;

// Where block data come from. Main flash: mainImage index blockIndex * 1024
// plus the address argument with its low four bits cleared. NVM: the NVM
// image followed by the option buffer form one region, entered at
// ((nvmStart & kNvmOffsetMask) >> kNvmOffsetShift) + blockIndex * 1024.
inline constexpr std::uint32_t kBlockAddressMask = ~std::uint32_t{0xF};
inline constexpr std::uint32_t kNvmOffsetMask = 0xFFFFF;
inline constexpr unsigned kNvmOffsetShift = 4;

// The chip block: 64 bytes at packet offset 8 of most requests and at offset
// 4 of the setup block. Offsets within the block; little-endian fields.
inline constexpr std::size_t kChipBlockSize = 64;
inline constexpr std::size_t kChipBlockInPacket = kPacketHeaderSize;
// What follows the chip block in a request (block data, option bytes).
inline constexpr std::size_t kAfterChipBlockInPacket = kChipBlockInPacket + kChipBlockSize;
namespace chip_block {
inline constexpr std::size_t kProgrammerModel = 3;
inline constexpr std::size_t kFamilyCode = 4;
inline constexpr std::size_t kModelIndex = 5;
inline constexpr std::size_t kRandomByte = 6; // 0..254, drawn for every block
inline constexpr std::size_t kAutoDetect = 7;
inline constexpr std::size_t kReservedWord = 8; // 2
inline constexpr std::size_t kSetupRandom = 10; // 2; 0 outside the setup block
inline constexpr std::size_t kFlashBytes = 16;  // 4: (flashSizeKB * 4, 16 bits) * 256
inline constexpr std::size_t kFlashSizeKB = 20; // 2
inline constexpr std::size_t kPageCount = 22;   // 2
inline constexpr std::size_t kPageSize = 24;    // 2
inline constexpr std::size_t kNvmSize = 26;     // 2
inline constexpr std::size_t kFixedZero = 28;   // always 0
inline constexpr std::size_t kFixedOne = 29;    // always 1
inline constexpr std::size_t kNvmStartLow = 30; // 2: low half of nvmStart
inline constexpr std::size_t kModeFlags = 32;
inline constexpr std::size_t kLevelFlags = 33;
inline constexpr std::size_t kSignalFlags = 34;
inline constexpr std::size_t kMemoryFlags = 35;
inline constexpr std::size_t kCheckFlags = 36;
inline constexpr std::size_t kFamilyFlags = 37;
inline constexpr std::size_t kFlashStart = 38; // 4
inline constexpr std::size_t kPowerUpDelay = 42;
inline constexpr std::size_t kPowerDownDelay = 43;
inline constexpr std::size_t kInsertDelay = 44;
inline constexpr std::size_t kRemoveDelay = 45;
inline constexpr std::size_t kNvmStartHigh = 46; // 2: high half of nvmStart
inline constexpr std::size_t kFlashCrc = 48;     // 2
inline constexpr std::size_t kFlashAcc = 50;     // 2
inline constexpr std::size_t kNvmCrc = 52;       // 2
inline constexpr std::size_t kNvmAcc = 54;       // 2
inline constexpr std::size_t kSpareChecksum1 = 56;
inline constexpr std::size_t kSpareChecksum2 = 58;
inline constexpr std::size_t kOptionDataLength = 60;
inline constexpr std::size_t kRunShutTime = 62; // 2
} // namespace chip_block

// The firmware block request (kCmdFirmwareBlock): byte 1 the block number
// times 4 (8 bits), bytes 2..3 the mask word R, bytes 4..5 two random bytes;
// the payload is the block's masked data, then a pad of groups of three
// random bytes and a zero, the data XORed with the pad's first bytes.
inline constexpr std::size_t kFirmwarePayload = 4128;        // masked data, then the pad
inline constexpr std::size_t kFirmwareEndPayload = 2;        // two zero bytes
inline constexpr std::size_t kFirmwareBlockData = 2048;      // data bytes of one block
inline constexpr std::size_t kFirmwareBlockAddresses = 1024; // firmware addresses per block
inline constexpr std::size_t kFirmwareBlockNumberAt = 1;     // packet offset
inline constexpr std::size_t kFirmwareBlockNumberStep = 4;   // byte 1 = block * 4, kept to 8 bits
inline constexpr std::size_t kFirmwareMaskWordAt = 2;        // 2 bytes: R
inline constexpr std::size_t kFirmwareRandomAt = 4;          // 2 bytes, 0..254 each
inline constexpr std::size_t kFirmwarePadAt = kFirmwareBlockData; // payload offset
inline constexpr std::size_t kFirmwarePadGroups = 520; // three random bytes and a zero each
inline constexpr std::size_t kFirmwarePadRandomBytes = 3 * kFirmwarePadGroups; // drawn per block
inline constexpr std::uint16_t kFirmwareMaskWordMax = 0xFFF4;                  // largest R
inline constexpr std::uint8_t kRandomByteMax = 254; // random bytes of the requests: 0..254
static_assert(kFirmwarePadAt + 4 * kFirmwarePadGroups == kFirmwarePayload);

// The read-address request overwrites packet bytes 56..61 (chip block bytes
// 48..53) with the read start address (4) and length (2).
inline constexpr std::size_t kReadAddressAt = 56;
inline constexpr std::size_t kReadLengthAt = 60;

// Check-flag and memory-flag bits the unit acts on.
inline constexpr std::uint8_t kCheckNotBlankIsError = 0x01;
inline constexpr std::uint8_t kCheckEnableProtection = 0x80;
inline constexpr std::uint8_t kMemoryNvmBits = 0x03; // both set: erase and write the NVM area

// The setup block: 512 bytes, sent by the download request and stored in
// project files. Offsets within the block.
inline constexpr std::size_t kSetupBlockSize = 512;
namespace setup_block {
inline constexpr std::size_t kTag = 0; // 4: "ZWLP"
inline constexpr std::size_t kChipBlock = 4;
inline constexpr std::size_t kSnEnable = 68;
inline constexpr std::size_t kSnLength = 69;
inline constexpr std::size_t kSnIncrement = 70; // 2
inline constexpr std::size_t kSnAddress = 72;   // 4
inline constexpr std::size_t kSnValue = 76;     // 4
inline constexpr std::size_t kLimitEnable = 84;
inline constexpr std::size_t kLimitCount = 86;   // 4
inline constexpr std::size_t kOptionBytes = 112; // 128
inline constexpr std::size_t kModelName = 240;   // 16
inline constexpr std::size_t kModelNameWidth = 16;
inline constexpr std::size_t kProductName = 256; // 48
inline constexpr std::size_t kProductNameWidth = 48;
inline constexpr std::size_t kRandomBytes = 304; // 64 bytes 0..254
inline constexpr std::size_t kRandomBytesCount = 64;
inline constexpr std::size_t kCrc = 508; // CalcPacketCrc over bytes 0..507
inline constexpr std::size_t kSum = 510; // 16-bit sum of bytes 0..509
} // namespace setup_block
inline constexpr std::uint8_t kSetupBlockTag[4] = {0x5A, 0x57, 0x4C, 0x50};

} // namespace korvel::link
