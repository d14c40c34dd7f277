/*
 * Builds the operator's texts from fixed wording and the values passed in; it keeps no state and
 * shows nothing itself. The address and checksum texts go through Line, which has Hex4 format the
 * number, so a change to Hex4 alters them all, together with the ranges in the flash warning.
 * Address texts end in a period, checksum texts end with the number. The texts about files are
 * joined piece by piece around the quoted path.
 */
#include "images/image_messages.h"

#include <cstdio>

namespace korvel::images {
namespace {

std::string Line(std::string_view prefix, std::uint32_t value, std::string_view suffix = {}) {
    std::string text(prefix);
    text += Hex4(value);
    text += suffix;
    return text;
}

} // namespace

// The precision pads to four digits but cuts nothing off: 0x1f gives 0x001f, 0x12345 gives
// 0x12345. The longest result, eight digits with prefix and terminator, takes 11 of the 16 bytes.
std::string Hex4(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%.4x", static_cast<unsigned>(value));
    return buffer;
}

std::string FileLoadedText(std::string_view path) {
    std::string text = "File \"";
    text += path;
    text += "\" has been loaded!";
    return text;
}

std::string LoadedStartText(std::uint32_t a) {
    return Line("目标文件首地址 = ", a, ".");
}
std::string LoadedEndText(std::uint32_t a) {
    return Line("目标文件尾地址 = ", a, ".");
}
std::string FlashStartText(std::uint32_t a) {
    return Line("目标Flash首地址 = ", a, ".");
}
std::string FlashEndText(std::uint32_t a) {
    return Line("目标Flash尾地址 = ", a, ".");
}
std::string FlashCrcText(std::uint16_t v) {
    return Line("主 Flash CRC CheckSum = ", v);
}
std::string FlashAccText(std::uint16_t v) {
    return Line("主 Flash ACC CheckSum = ", v);
}
std::string FileChecksumPanelText(std::uint16_t v) {
    return Line(kFileChecksumPanel, v);
}
std::string ChipChecksumPanelText(std::uint16_t v) {
    return Line(kChipChecksumPanel, v);
}
std::string NvmStartText(std::uint32_t a) {
    return Line("目标EEP/NVM Data首地址 = ", a, ".");
}
std::string NvmEndText(std::uint32_t a) {
    return Line("目标EEP/NVM Data尾地址 = ", a, ".");
}
std::string NvmCrcText(std::uint16_t v) {
    return Line("NVM CRC CheckSum = ", v);
}
std::string NvmAccText(std::uint16_t v) {
    return Line("NVM ACC CheckSum = ", v);
}

std::string LoadRefusedText(std::string_view path, std::uint32_t line, std::string_view reason) {
    std::string text = "File \"";
    text += path;
    text += "\" was not loaded: ";
    if (line != 0) text += "line " + std::to_string(line) + ": ";
    text += reason;
    text += '.';
    return text;
}

std::string DataOutsideFlashText(std::uint32_t first, std::uint32_t last, std::uint32_t flashStart,
                                 std::uint32_t flashEnd) {
    return "Warning: data at " + Hex4(first) + "–" + Hex4(last) +
           " lie outside the chip's flash (" + Hex4(flashStart) + "–" + Hex4(flashEnd) +
           ") and will not be programmed.";
}

std::string SaveFailedText(std::string_view path, std::string_view reason) {
    std::string text = "File \"";
    text += path;
    text += "\" was not saved: ";
    text += reason;
    text += '.';
    return text;
}

} // namespace korvel::images
