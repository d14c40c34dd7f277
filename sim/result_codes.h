#pragma once
// Result codes a unit reports in the first payload byte of a status reply.

#include <cstdint>

namespace korvel::sim {

inline constexpr std::uint8_t kResultNotErased = 0x04;
inline constexpr std::uint8_t kResultAcknowledge = 0x06;
inline constexpr std::uint8_t kResultWriteProtected = 0x10;
inline constexpr std::uint8_t kResultReadProtected = 0x13;
inline constexpr std::uint8_t kResultNotBlank = 0x15;
inline constexpr std::uint8_t kResultCrcMismatch = 0x23;
inline constexpr std::uint8_t kResultUnknownCommand = 0x25;
inline constexpr std::uint8_t kResultPacketError = 0x2A;
inline constexpr std::uint8_t kResultFlashError = 0x2C;
inline constexpr std::uint8_t kResultExecutionError = 0x45;
inline constexpr std::uint8_t kResultFlashSizeMismatch = 0x51;
inline constexpr std::uint8_t kResultAddressOutOfRange = 0x55;

} // namespace korvel::sim
