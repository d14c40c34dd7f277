/*
 * Builds the operator messages that carry values: a rejected token is quoted as it was typed, and
 * a refused data range is shown next to the limits of the area it missed.
 */
#include "images/constant_data_messages.h"

#include <cstdio>

namespace korvel::images {

std::string BadHexTokenText(std::string_view token) {
    return "无效的16进制数据\"" + std::string(token) +
           "\"：每个数据为一个字节(00~FF)，以空格分隔！";
}

std::string OutsideAreaText(ConstantDataArea area, std::uint64_t first, std::uint64_t last,
                            std::uint32_t areaFirst, std::uint32_t areaLast) {
    // The ends are 64-bit, so one past 0xFFFFFFFF prints with nine or more digits instead of
    // wrapping.
    char range[96];
    std::snprintf(range, sizeof range, "0x%08llx~0x%08llx", static_cast<unsigned long long>(first),
                  static_cast<unsigned long long>(last));
    char areaRange[64];
    std::snprintf(areaRange, sizeof areaRange, "0x%08lx~0x%08lx",
                  static_cast<unsigned long>(areaFirst), static_cast<unsigned long>(areaLast));
    const std::string_view item = area == ConstantDataArea::Nvm ? kNvmAreaItem : kMainAreaItem;
    return "数据地址" + std::string(range) + "超出" + std::string(item) + std::string(areaRange) +
           "！";
}

} // namespace korvel::images
