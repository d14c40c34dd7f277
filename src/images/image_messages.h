#pragma once
// The texts the image functions show, exactly as the operator sees them.

#include <cstdint>
#include <string>
#include <string_view>

#include "images/image_sink.h"

namespace korvel::images {

inline constexpr std::string_view kSeparator = "...........................................";
inline constexpr std::string_view kSelectChipFirst = "请先选择芯片型号！";
// Status bar panels 0 and 1; a checksum follows once a file is loaded.
inline constexpr std::string_view kFileChecksumPanel = "文件校验和：";
inline constexpr std::string_view kChipChecksumPanel = "芯片校验和：";
inline constexpr std::string_view kNvmDataCaption = "NVM Data";
inline constexpr std::string_view kOptionDataCaption = "Option Data";

// "0x%0.4x": at least four lower-case digits, more when the value needs them.
std::string Hex4(std::uint32_t value);

std::string FileLoadedText(std::string_view path);    // File "…" has been loaded!
std::string LoadedStartText(std::uint32_t address);   // 目标文件首地址 = 0x….
std::string LoadedEndText(std::uint32_t address);     // 目标文件尾地址 = 0x….
std::string FlashStartText(std::uint32_t address);    // 目标Flash首地址 = 0x….
std::string FlashEndText(std::uint32_t address);      // 目标Flash尾地址 = 0x….
std::string FlashCrcText(std::uint16_t crc);          // 主 Flash CRC CheckSum = 0x…
std::string FlashAccText(std::uint16_t acc);          // 主 Flash ACC CheckSum = 0x…
std::string FileChecksumPanelText(std::uint16_t acc); // 文件校验和：0x…
std::string ChipChecksumPanelText(std::uint16_t acc); // 芯片校验和：0x…
std::string NvmStartText(std::uint32_t address);      // 目标EEP/NVM Data首地址 = 0x….
std::string NvmEndText(std::uint32_t address);        // 目标EEP/NVM Data尾地址 = 0x….
std::string NvmCrcText(std::uint16_t crc);            // NVM CRC CheckSum = 0x…
std::string NvmAccText(std::uint16_t acc);            // NVM ACC CheckSum = 0x…

// A refused load: File "…" was not loaded: line N: reason. (no line part
// when line is 0).
std::string LoadRefusedText(std::string_view path, std::uint32_t line, std::string_view reason);
// A load that goes ahead although part of the data cannot reach the chip:
// Warning: data at 0x…–0x… lie outside the chip's flash (0x…–0x…) and will not be programmed.
std::string DataOutsideFlashText(std::uint32_t first, std::uint32_t last, std::uint32_t flashStart,
                                 std::uint32_t flashEnd);
// A failed save: File "…" was not saved: reason.
std::string SaveFailedText(std::string_view path, std::string_view reason);
inline constexpr std::string_view kNothingToSaveText =
    "Nothing to save: load an object file or read the chip's memory first.";

} // namespace korvel::images
