#pragma once
// The operator texts of the operations room and the shells above it, each
// written once here. Texts of the images and chips rooms live in those rooms
// (images/image_messages.h, chips/...) and are used from there.

#include <string_view>

namespace korvel::operations {

// Device panel and discovery lines.
inline constexpr std::string_view kInfoPanelDesignText = "Device = ??????";
inline constexpr std::string_view kDeviceFoundPrefix = "找到设备："; // + identity + "!"
inline constexpr std::string_view kDeviceNotFoundPanel = "未找到设备！";
inline constexpr std::string_view kDeviceNotFoundLine = "未找到设备!";
inline constexpr std::string_view kFindingDevicePrefix = "查找设备"; // + channel + dots
inline constexpr std::string_view kFindingDeviceDots = "............";
inline constexpr std::string_view kOfflineStartLine = "Start Off-Line Programming......";

// Status bar panel 3; panels 0 and 1 are the images' checksum panels.
inline constexpr std::string_view kOnlineCounterPanel = "联机计数器："; // + count
inline constexpr int kOnlineCounterPanelIndex = 3;

// Preconditions of the programming commands, in the order they are checked.
inline constexpr std::string_view kChooseAndConfirmChip = "请选择并确认芯片型号！";
inline constexpr std::string_view kLoadObjectFileFirst = "请加载目标文件！";

// Operation watchdog: the unit stayed silent. "%d" is the channel number,
// channel + 1; the programmer line is for a download that never got its first
// reply, the chip line for every other step.
inline constexpr std::string_view kProgrammerTimeoutFormat = "编程器 %d ：操作超时！";
inline constexpr std::string_view kChipTimeoutFormat = "芯片 %d ：操作超时！";
// The port of a busy channel hung up (the unit was unplugged or switched off).
// A reply came while the channel's step has no handler for it.
inline constexpr std::string_view kUnexpectedReplyLine =
    "A reply came that no step waits for: the operation was ended.";
inline constexpr std::string_view kUnitDisconnectedLine =
    "The unit was disconnected: the operation was ended.";
// The port of an idle channel's unit hung up.
inline constexpr std::string_view kUnitLostLine = "the unit was lost.";
// A data step got a bare acknowledgement instead of its data.
inline constexpr std::string_view kNoDataDetail = "the unit sent no data";
// A running batch is never changed under the units, and Stop ends it red.
inline constexpr std::string_view kBatchRunningLine =
    "A batch is running: wait for it to end or press Esc to stop it.";
inline constexpr std::string_view kStoppedByOperatorLine = "Stopped by the operator.";

// The channel lines the operation starters write first.
inline constexpr std::string_view kStartDownloadLine = "开始下载数据......";
inline constexpr std::string_view kStartFlashDownloadLine = "开始下载Mian Flash数据......";
inline constexpr std::string_view kStartNvmDownloadLine = "开始下载Data/EEP/NVM数据......";
inline constexpr std::string_view kBlankCheckLine = "芯片查空......";
inline constexpr std::string_view kWriteNvmDataLine = "写EEP/NVM Data......";
inline constexpr std::string_view kStartVerifyLine = "开始Mian Flash数据校验......";
inline constexpr std::string_view kStartNvmVerifyLine = "开始EEP/NVM数据校验......";
inline constexpr std::string_view kWriteOptionDataLine = "写Option/NVM Data......";
inline constexpr std::string_view kReadFlashLine = "读取芯片Main Flash......";
// The start texts callers hand to the erase and program starters.
inline constexpr std::string_view kEraseChipLine = "执行芯片擦除......";
inline constexpr std::string_view kChipEraseLine = "芯片擦除...";
inline constexpr std::string_view kProtectedEraseLine = "芯片已保护，擦除芯片...";
inline constexpr std::string_view kStartProgramLine = "开始编程......";
inline constexpr std::string_view kStartChipProgramLine = "开始芯片编程...";
// The general lines of the channel-0 read commands.
inline constexpr std::string_view kReadNvmDataLine = "读NVM Data ......";
inline constexpr std::string_view kReadChipLine = "读取芯片......";

// The lines of the reply handlers.
inline constexpr std::string_view kChipBlankLine = "芯片为空！";
inline constexpr std::string_view kChipNotBlankLine = "芯片不为空！";
inline constexpr std::string_view kEraseSucceededLine = "擦除芯片操作成功！";
inline constexpr std::string_view kProgramSucceededLine = "编程操作成功！";
inline constexpr std::string_view kFlashVerifiedLine = "Main Flash数据校验成功！";
inline constexpr std::string_view kNvmVerifiedLine = "EEP/NVM数据校验成功！";
inline constexpr std::string_view kOptionDataWrittenLine = "写Option/NVM Data操作成功！";
inline constexpr std::string_view kFlashReadSucceededLine = "Main Flash读取成功！";
inline constexpr std::string_view kDownloadSucceededLine = "数据下载成功！";
inline constexpr std::string_view kReadOptionDataPrefix = "Read Option/NVM Data: ";
inline constexpr std::string_view kReadNvmDataPrefix = "Read NVM Data: ";
inline constexpr std::string_view kUidPrefix = "UID=";
// The verification boxes: the chip in the channel's own socket, address,
// image byte, chip byte, and how much of the block differs: one box per block,
// not one per byte. Yes and Abort alike end the chip failed, and the text says
// so, so that "Yes" is not read as accepting it.
inline constexpr const char* kFlashDifferenceFormat =
    "Chip %d: Buffer Address 0x%0.8x = 0x%0.2x, Chip = 0x%0.2x";
inline constexpr const char* kNvmDifferenceFormat =
    "Chip %d: OTP Buffer Address 0x%0.8x = 0x%0.2x, Chip = 0x%0.2x";
inline constexpr const char* kBlockDifferenceCountFormat =
    " (%zu of the block's 4096 bytes differ); the chip fails verification.";
inline constexpr const char* kNvmDifferenceCountFormat =
    " (%zu of the NVM bytes differ); the chip fails verification.";
// The data listings: a CPT option row's label (the row number), a memory
// range row's address, and every byte.
inline constexpr const char* kOptionRowFormat = " 0x08010%0.2x0:";
inline constexpr const char* kMemoryRowFormat = "0x%0.8x : ";
inline constexpr const char* kListedByteFormat = "%0.2x ";
inline constexpr const char* kOptionWordFormat = "0x%0.2x%0.2x, "; // high byte, low byte

} // namespace korvel::operations
