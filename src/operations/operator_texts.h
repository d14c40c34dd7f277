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

// Preconditions of the programming commands, in the order they are checked.
inline constexpr std::string_view kChooseAndConfirmChip = "请选择并确认芯片型号！";
inline constexpr std::string_view kLoadObjectFileFirst = "请加载目标文件！";

} // namespace korvel::operations
