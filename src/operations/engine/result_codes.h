#pragma once
#include <cstdint>
#include <string>

namespace korvel::operations {

// The message of a result code: its own text, or the generic failure text
// with the code in decimal and two-digit lower-case hexadecimal.
std::string ResultMessage(std::uint8_t code);

// "串口通讯错误！": the port reported a line error while a reply was awaited.
inline constexpr std::uint8_t kLineErrorCode = 0xE0;

// 0x00 and 0x06 are success; everything else is a failure.
constexpr bool IsSuccess(std::uint8_t code) {
    return code == 0x00 || code == 0x06;
}

} // namespace korvel::operations
