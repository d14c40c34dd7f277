#pragma once
// The result codes the program acts on, and the message of every code, in
// one place. The decoder's own statuses (a damaged CRC, a broken frame) are
// the link's, shared with the simulator.
#include <cstdint>
#include <string>

#include "link/protocol.h"
#include "logging/chip_record.h"

namespace korvel::operations {

inline constexpr std::uint8_t kResultOk = 0x00;          // a reply that carries data
inline constexpr std::uint8_t kResultAcknowledge = 0x06; // "操作成功！"
inline constexpr std::uint8_t kResultWriteProtected = 0x10;
inline constexpr std::uint8_t kResultReadProtected = 0x13;
inline constexpr std::uint8_t kResultNotBlank = 0x15; // the blank check found data
inline constexpr std::uint8_t kResultCrcMismatch = link::kStatusCrcMismatch;
inline constexpr std::uint8_t kResultPacketError = link::kStatusPacketError;
inline constexpr std::uint8_t kResultVerifyError = 0x31; // "数据校验错误！"
inline constexpr std::uint8_t kResultMaybeProtected = 0x5A;

// The message of a result code: its own text, or the generic failure text
// with the code in decimal and two-digit lower-case hexadecimal.
std::string ResultMessage(std::uint8_t code);

// "串口通讯错误！": the port reported a line error while a reply was awaited.
inline constexpr std::uint8_t kLineErrorCode = 0xE0;

// "Stopped by the operator.": the chip was not judged (Esc, Stop, a signal).
inline constexpr std::uint8_t kResultStoppedByOperator = logging::kStoppedByOperatorCode;

// 0x00 and 0x06 are success; everything else is a failure.
constexpr bool IsSuccess(std::uint8_t code) {
    return code == kResultOk || code == kResultAcknowledge;
}

} // namespace korvel::operations
