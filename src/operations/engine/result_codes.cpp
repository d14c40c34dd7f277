/*
 * Turns a one-byte result code into the text shown to the operator. A fixed table is searched in
 * order, and a code without an entry gets a generic failure text that carries its number.
 */
#include "operations/engine/result_codes.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "operations/engine/operator_texts.h"

namespace korvel::operations {

namespace {

// The view must refer to text of static lifetime, as the literals below do.
struct Entry {
    std::uint8_t code;
    std::string_view message;
};

constexpr std::array kMessages = {
    Entry{kResultOk, "操作成功！"},
    Entry{0x04, "芯片未擦除！"},
    Entry{kResultAcknowledge, "操作成功！"},
    Entry{0x0B, "芯片没有响应！"},
    Entry{kResultWriteProtected, "芯片已被写保护！"},
    Entry{kResultReadProtected, "芯片已被读保护！"},
    Entry{kResultCrcMismatch, "数据包校验错误！"},
    Entry{0x25, "不认识的命令！"},
    Entry{kResultPacketError, "数据包错误！"},
    Entry{0x2C, "Flash Memory错误！"},
    Entry{0x2D, "写EEP/OTP数据错误！"},
    Entry{kResultVerifyError, "数据校验错误！"},
    Entry{0x34, "芯片校验和不正确！"},
    Entry{0x36, "芯片类型不正确！"},
    Entry{0x38, "芯片厂家型号不正确！"},
    Entry{0x40, "命令执行超时！"},
    Entry{0x45, "命令执行错误！"},
    Entry{0x47, "写序列好数据错误！"},
    Entry{0x4F, "写Option Byte出错！"},
    Entry{0x51, "Flash的大小与芯片不匹配"},
    Entry{0x55, "地址空间超出芯片范围！"},
    Entry{kResultMaybeProtected, "非法操作，芯片可能被保护！"},
    Entry{0x60, "初始化编程接口错误！"},
    Entry{kLineErrorCode, "串口通讯错误！"},
    Entry{kResultStoppedByOperator, kStoppedByOperatorLine},
};

} // namespace

std::string ResultMessage(std::uint8_t code) {
    // Two codes may share a message, but with a repeated code only the first entry would be found.
    for (const auto& e : kMessages)
        if (e.code == code) return std::string(e.message);
    char text[64];
    // The 0 before %d is literal text: code 21 would print as 021(0x15).
    std::snprintf(text, sizeof text, "操作失败！错误代码: 0%d(0x%.2x)！", code, code);
    return text;
}

} // namespace korvel::operations
