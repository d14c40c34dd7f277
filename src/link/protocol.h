#pragma once
// Values both the program and the unit (and the simulator) must agree on.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvel::link {

inline constexpr std::uint8_t kFrameDelimiter = 0xC0;   // opens and closes every frame
inline constexpr std::uint8_t kEscape = 0xDB;           // escape byte of the wire form
inline constexpr std::uint8_t kEscapedDelimiter = 0xDC; // 0xDB 0xDC stands for 0xC0
inline constexpr std::uint8_t kEscapedEscape = 0xDD;    // 0xDB 0xDD stands for 0xDB
inline constexpr std::uint8_t kTrailerByte = 0xFF;      // filler after the closing delimiter
inline constexpr std::size_t kTrailerLength = 5;        // five trailer bytes per frame

inline constexpr std::uint16_t kCrcConstant = 0x4A12; // XORed in when the shifted-out bit was 1

inline constexpr std::size_t kPacketHeaderSize = 8; // command, parameter, model, family, index, N
inline constexpr std::size_t kPacketCrcSize = 2;
inline constexpr std::size_t kMinPacketSize = 8;    // shorter decoded packets are "packet error"
inline constexpr std::size_t kMaxPacketSize = 4170; // largest request: 4160 payload bytes
inline constexpr std::size_t kMaxWireSize = 2 * kMaxPacketSize + 7; // every byte escaped

inline constexpr std::size_t kTxBufferSize = 8448; // wire form; holds kMaxWireSize

inline constexpr std::size_t kMaxChannels = 8;

inline constexpr std::uint8_t kProgrammerModelCode = 12; // byte 3 of most requests

// The identify request: a fixed body without header and CRC.
inline constexpr std::array<std::uint8_t, 3> kIdentifyBody = {0xA3, 0xA5, 0x35};
inline constexpr std::array<std::uint8_t, 10> kIdentifyWire = {0xC0, 0xA3, 0xA5, 0x35, 0xC0,
                                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr std::size_t kIdentityTextOffset = 28; // packet offset of the identity text
inline constexpr std::size_t kIdentityTextMax = 127;   // longest identity text kept
inline constexpr std::size_t kVersionTokenMax = 8;     // "V1.06" and the like
inline constexpr std::string_view kIdentityPrefix = "Korvel200QMT";

inline constexpr std::uint8_t kProgressReportMarker = 0xFD; // byte 0 of off-line reports

// Guard bytes of the finish-and-restart request (bytes 1 to 5): four capital
// letters and one more byte, checked by the unit before it restarts.
inline constexpr std::array<std::uint8_t, 5> kFinishRestartGuard = {'K', 'Q', 'M', 'T', 0x5A};

// The download request's payload is masked with M0 (even offsets) and M1
// (odd offsets): M0 = (parameter low byte ^ first) | 0x80, M1 = (parameter
// high byte ^ second) | 0x80; with parameter 0, M0 = 0xA7 and M1 = 0xBD.
inline constexpr std::uint8_t kDownloadScrambleFirst = 0xA7;  // fixed by the units' firmware
inline constexpr std::uint8_t kDownloadScrambleSecond = 0x3D; // fixed by the units' firmware
// Bytes a request carries but nothing defines: bytes 72..215 of the 208-byte
// payload requests and NVM block bytes beyond the NVM region.
inline constexpr std::uint8_t kUndefinedRequestByte = 0x00;

// Result codes that the link itself produces.
inline constexpr std::uint8_t kStatusNoClosingDelimiter = 0x20;
inline constexpr std::uint8_t kStatusCrcMismatch = 0x23;
inline constexpr std::uint8_t kStatusPacketError = 0x2A;

// Receive watchdog values, in 10 ms ticks.
inline constexpr std::uint16_t kTicksOnReceive = 1000;
inline constexpr std::uint16_t kTicksOnDiscovery = 500;
inline constexpr std::uint16_t kTicksOnOfflineStart = 300;

inline constexpr std::uint8_t kOperationIdle = 0xF0;
inline constexpr std::uint8_t kCmdFinishRestart = 0x8A;

// Off-line progress reports (byte 0 kProgressReportMarker): only their first
// eight bytes are read, and their CRC is not checked.
inline constexpr std::size_t kReportSize = 8;          // the bytes of a report that are read
inline constexpr std::size_t kReportStageAt = 1;       // the stage code below
inline constexpr std::size_t kReportResultAt = 2;      // at kStageCompleted: the chip's result
inline constexpr std::size_t kReportStepAt = 3;        // 2 bytes: current step (program stages)
inline constexpr std::size_t kReportStepsAt = 5;       // 2 bytes: number of steps (program stages)
inline constexpr std::size_t kReportCheckAt = 7;       // bytes 0..7 add up to 0 modulo 256
inline constexpr std::uint8_t kStageInitialise = 0x10; // programming interface set up
inline constexpr std::uint8_t kStageBlankCheck = 0x20; // blank check
inline constexpr std::uint8_t kStageErase = 0x30;      // erase
inline constexpr std::uint8_t kStageProgramFlash = 0x40; // main flash, step by step
inline constexpr std::uint8_t kStageProgramNvm = 0x50;   // NVM data, step by step
inline constexpr std::uint8_t kStageVerifyFlash = 0x70;  // main flash verification
inline constexpr std::uint8_t kStageVerifyNvm = 0x80;    // NVM data verification
inline constexpr std::uint8_t kStageWriteOptions = 0xA0; // option bytes
inline constexpr std::uint8_t kStageCompleted = 0xF0;    // the chip is finished
inline constexpr std::uint8_t kReportResultGood = 0x06;  // result of a good chip

// The units' firmware file: nonzero marker bytes are XORed with this mask.
inline constexpr std::uint8_t kFirmwareMarkerMask = 0x6E;
// Bytes 2..3 of the upgrade end request, checked by the unit.
inline constexpr std::array<std::uint8_t, 2> kUpgradeEndGuard = {0x5A, 0xA5};

// Layout of the units' firmware file; multi-byte values little-endian.
namespace firmware_file {
inline constexpr std::string_view kMarker = "KorFmWr"; // bytes 0..6, masked
inline constexpr std::size_t kVersionAt = 7;           // 8 bytes, plain, "V1.06"
inline constexpr std::size_t kVersionSize = 8;         // zero-padded
inline constexpr std::size_t kBaseWordAt = 15;         // W
inline constexpr std::size_t kLastAddressAt = 17;      // last firmware address XOR W
inline constexpr std::size_t kUnusedWord1At = 19;      // XOR W, not used
inline constexpr std::size_t kUnusedWord2At = 21;      // XOR W, not used
inline constexpr std::size_t kDataLengthAt = 23;       // data length L XOR W
inline constexpr std::size_t kMaskTableAt = 25;        // the table T the data are masked with
inline constexpr std::size_t kMaskTableSize = 3290;    // bytes of T
inline constexpr std::size_t kDataAt = kMaskTableAt + kMaskTableSize; // 3315
inline constexpr std::size_t kDataGroup = 16;      // the data D is L rounded up to this
inline constexpr std::size_t kFillerSize = 876;    // after the data, counted in the checksum only
inline constexpr std::size_t kChecksumSize = 4;    // 32-bit sum of every byte before it
inline constexpr std::size_t kMaxFileSize = 65536; // the reader's buffer
// The mask table is used as a 4096-byte table whose bytes past it are 0.
inline constexpr std::size_t kMaskScratchSize = 4096;
inline constexpr std::uint32_t kFirstAddress = 0x1000; // addresses count units of 2 data bytes
static_assert(kDataAt == 3315);
} // namespace firmware_file

} // namespace korvel::link
