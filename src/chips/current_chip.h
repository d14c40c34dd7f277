#pragma once
// The selected target: the codes that travel in every request, the memory
// geometry and the settings seeds of its family.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::chips {

enum class ChipFamily : std::uint8_t { LKS = 0, CPT = 1, FG = 2, SC = 3 };

inline constexpr std::size_t kChipFamilyCount = 4;

// A family byte from a stored file; nullopt when it names no family.
std::optional<ChipFamily> ChipFamilyFromByte(std::uint8_t value);

inline constexpr std::size_t kChipNameMax = 16; // the model field takes at most 16 characters

// Chip-block positions of the four seeded settings bytes, in the order of
// ChipModel::settingsSeeds.
inline constexpr std::array<std::size_t, 4> kSettingsSeedPositions = {32, 35, 36, 37};

struct ChipModel {
    std::string name; // as catalogued, trailing space included
    ChipFamily family = ChipFamily::LKS;
    std::uint8_t familyCode = 0;
    std::uint8_t modelIndex = 0;
    std::uint16_t flashSizeKB = 0;
    std::uint16_t nvmSize = 0; // 0: no NVM area the program handles
    std::uint16_t pageSize = 0;
    std::uint16_t pageCount = 0;
    std::uint32_t flashStart = 0;
    std::uint32_t flashEnd = 0;
    std::uint32_t nvmStart = 0;
    std::uint32_t nvmEnd = 0;
    std::uint32_t optionAreaStart = 0; // only project files keep these two
    std::uint32_t optionAreaEnd = 0;
    std::uint8_t optionDataLength = 0;           // a multiple of 16 (CPT)
    std::array<std::uint8_t, 4> settingsSeeds{}; // chip-block bytes 32, 35, 36, 37
    bool a3Variant = false;
};

struct CurrentChip : ChipModel {
    bool chipSelected = false; // a model was confirmed or restored from a project
};

// True when the name begins with "CPT2816Cxx-A3".
bool IsA3Variant(std::string_view name);

} // namespace korvel::chips
