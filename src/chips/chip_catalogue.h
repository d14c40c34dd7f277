#pragma once
// The built-in catalogue: four families, 67 models. Plain constant data; the
// list position of a name is its modelIndex.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "chips/current_chip.h"

namespace korvel::chips {

struct FamilyInfo {
    ChipFamily family;
    std::string_view member;        // "LKS", "CPT", "FG", "SC"
    std::string_view vendorCaption; // caption of the family's radio button
    std::uint8_t familyCode;        // sent in every request
    std::uint16_t nvmSize;          // what confirming a model of the family assigns
    std::string_view radioButton;   // object name of the dialog's radio button
};

// Families in ChipFamily order.
std::span<const FamilyInfo> Families();
// nullptr for a value outside the enumeration.
const FamilyInfo* FindFamily(ChipFamily family);

// The ordered model names of a family (empty for a value outside the enumeration).
std::span<const std::string_view> ModelNames(ChipFamily family);

// Main flash size in KiB for a name of the family: LKS by the 12th character,
// SC by the name's prefix, CPT 32, FG 64.
std::uint16_t FlashSizeKBFor(ChipFamily family, std::string_view name);

// The per-model values that confirming the selection assigns: name, family,
// familyCode, modelIndex, flashSizeKB and nvmSize; the other fields stay 0.
// nullopt when the index is outside the family's list.
std::optional<ChipModel> CatalogueModel(ChipFamily family, std::size_t modelIndex);

// The catalogue entry of a name: the exact name first, else the one that equals
// it once trailing spaces are ignored on both sides (a name typed on a command
// line rarely carries the catalogue's trailing space).
std::optional<ChipModel> FindCatalogueModel(std::string_view name);

inline constexpr std::size_t kCatalogueModelCount = 67;

} // namespace korvel::chips
