/*
 * Turns typed text into bytes, checks that they fit one memory area, and copies them into that
 * area's image. ReadConstantData and PlaceConstantData report a failure as message text, and their
 * result counts only when that text is empty. The placement carries an index relative to the
 * area's start to WriteConstantData, which checks it again against the span it is given, whose
 * size may differ from the address map.
 */
#include "images/constant_data.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "images/constant_data_messages.h"
#include "images/hex_digits.h"

namespace korvel::images {
namespace {

// One token as one byte; nothing when a character is not a hexadecimal digit
// or the value does not fit a byte (a silently cut value would program
// something other than what the operator typed).
std::optional<std::uint8_t> ReadHexByte(std::string_view token) {
    unsigned value = 0;
    for (const char c : token) {
        // Plain char may be signed; the cast keeps bytes above 0x7F from becoming negative
        // indexes.
        const std::uint8_t digit = detail::kHexValue[static_cast<unsigned char>(c)];
        if (digit == detail::kNotHex) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
        // Tested per digit, so a long token stops before value can overflow: "0FF" passes as 255,
        // "100" reaches 256 and is refused.
        if (value > 0xFF) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

} // namespace

HexTokens ReadHexTokens(std::string_view text) {
    HexTokens result;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // find gives npos when no space follows, and min turns that into the end of the text.
        const std::size_t end = std::min(text.find(' ', i), text.size());
        const std::string_view token = text.substr(i, end - i);
        const auto byte = ReadHexByte(token);
        if (!byte) {
            result.bytes.clear();
            // A token starts at a non-space character, so it is never empty and callers can test
            // badToken for emptiness.
            result.badToken = std::string(token);
            return result;
        }
        result.bytes.push_back(*byte);
        i = end;
    }
    return result;
}

ConstantDataBytes ReadConstantData(std::string_view text, ConstantDataFormat format) {
    ConstantDataBytes result;
    if (format == ConstantDataFormat::String) {
        result.bytes.assign(text.begin(), text.end());
    } else {
        HexTokens tokens = ReadHexTokens(text);
        if (!tokens.badToken.empty()) {
            result.error = BadHexTokenText(tokens.badToken);
            return result;
        }
        result.bytes = std::move(tokens.bytes);
    }
    if (result.bytes.empty()) result.error = std::string(kEnterValidData);
    return result;
}

std::uint32_t AreaStart(ConstantDataArea area, const ConstantDataChip& chip) {
    return area == ConstantDataArea::Nvm ? chip.nvmStart : chip.flashStart;
}

PlacementResult PlaceConstantData(ConstantDataArea area, const ConstantDataChip& chip,
                                  std::uint32_t address, std::vector<std::uint8_t> bytes) {
    PlacementResult result;
    if (area == ConstantDataArea::Nvm && chip.nvmSize == 0) {
        result.error = std::string(kNoNvmArea);
        return result;
    }
    const std::uint64_t areaFirst = AreaStart(area, chip);
    // The last address is inclusive; a zero NVM size was turned away above because the subtraction
    // would land before the area.
    const std::uint64_t areaLast =
        area == ConstantDataArea::Nvm ? areaFirst + chip.nvmSize - 1 : std::uint64_t{chip.flashEnd};
    // 64-bit so that data running past the top of the address space cannot wrap.
    const std::uint64_t first = address;
    // Four bytes at 0x1000 end at 0x1003. An empty list is treated as touching its one start
    // address.
    const std::uint64_t last = first + bytes.size() - (bytes.empty() ? 0 : 1);
    if (first < areaFirst || last > areaLast || areaLast < areaFirst) {
        result.error = OutsideAreaText(area, first, last, static_cast<std::uint32_t>(areaFirst),
                                       static_cast<std::uint32_t>(areaLast));
        return result;
    }
    result.placement.area = area;
    result.placement.address = address;
    result.placement.index = static_cast<std::uint32_t>(first - areaFirst);
    result.placement.bytes = std::move(bytes);
    return result;
}

bool WriteConstantData(const ConstantDataPlacement& placement, std::span<std::uint8_t> mainImage,
                       std::span<std::uint8_t> nvmImage) {
    const std::span<std::uint8_t> image =
        placement.area == ConstantDataArea::Nvm ? nvmImage : mainImage;
    // The index is compared first so that the subtraction cannot drop below zero.
    if (placement.index > image.size() || placement.bytes.size() > image.size() - placement.index)
        return false;
    std::copy(placement.bytes.begin(), placement.bytes.end(),
              image.begin() + static_cast<std::ptrdiff_t>(placement.index));
    return true;
}

} // namespace korvel::images
