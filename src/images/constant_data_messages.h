#pragma once
// Texts the constant-data functions show to the operator.

#include <cstdint>
#include <string>
#include <string_view>

#include "images/constant_data.h"

namespace korvel::images {

// Constant data need a chip (its addresses) and an image to go into.
inline constexpr std::string_view kSelectChipAndLoadFirst = "请先选择芯片并加载数据文件！";
inline constexpr std::string_view kEnterValidData = "请输入有效的序列号数据!";
// The selected chip has no NVM to receive the data.
inline constexpr std::string_view kNoNvmArea = "所选芯片没有EEP数据地址区！";

// A token of hexadecimal data that is not one byte, named as typed.
std::string BadHexTokenText(std::string_view token);

// The data from `first` to `last` do not lie inside the area's memory.
std::string OutsideAreaText(ConstantDataArea area, std::uint64_t first, std::uint64_t last,
                            std::uint32_t areaFirst, std::uint32_t areaLast);

} // namespace korvel::images
