/*
 * Holds the fixed chip tables and answers lookups by family, list position or name. A name's place
 * in its family's array is its modelIndex, so reordering a list changes the index its models get.
 * FindCatalogueModel searches the names and hands family and position to CatalogueModel, which
 * joins the name with the family's codes and the size from FlashSizeKBFor. Nothing here changes at
 * run time; the spans and pointers handed out refer to constants that live as long as the program.
 */
#include "chips/chip_catalogue.h"

namespace korvel::chips {
namespace {

// Three names end in a space; units and stored files expect it, so it stays.
constexpr std::array<std::string_view, 22> kLksNames = {
    "LKS32MC088C6Tx ", "LKS32MC088C6Qx",  "LKS32MC088C8Tx", "LKS32MC088C8Qx", "LKS32MC088K6Tx",
    "LKS32MC088K6Qx",  "LKS32MC088K8Tx",  "LKS32MC088K8Qx", "LKS32MC088R6Tx", "LKS32MC088R6Qx",
    "LKS32MC088R8Tx",  "LKS32MC088R8Qx",  "LKS32MC089C8Tx", "LKS32MC089C8Qx", "LKS32MC089K6Tx",
    "LKS32MC089K6Qx",  "LKS32MC089K8Tx",  "LKS32MC089K8Qx", "LKS32MC089R6Tx", "LKS32MC089R6Qx",
    "LKS32MC089R8Tx",  "LKS32MC089R8Qx ",
};

constexpr std::array<std::string_view, 7> kCptNames = {
    "CPT2816QN24-A1", "CPT2816QN16-A1", "CPT2816SP16-A1", "CPT2816SS28-A1",
    "CPT2816CS12_A1", "CPT2816SP16-A3", "CPT2816Cxx-A3",
};

constexpr std::array<std::string_view, 2> kFgNames = {"FG8190F48xx ", "FG8590Q48xx"};

constexpr std::array<std::string_view, 36> kScNames = {
    "SC32F5232JV1G",   "SC32F5232JV1GTR", "SC32F5232LF1G",   "SC32F5232LF2G",   "SC32F5264LF1G",
    "SC32F52128LF1G",  "SC32F5264NF1G",   "SC32F5264LA1G",   "SC32F5264LL1G",   "SC32F5264LA2G",
    "SC32F52128LB1G",  "SC32F52128LA1G",  "SC32F52128LL1G",  "SC32F53128LB1G",  "SC32F5364LB1G",
    "SC32F53128LL1G",  "SC32F5364LL1G",   "SC32F5364LA1G",   "SC32F5632LL1G",   "SC32F5664LL1G",
    "SC32F5632LF1G",   "SC32F5664LF1G",   "SC32F5632JV1G",   "SC32F5632JV1GTR", "SC32F5664JV1G",
    "SC32F5664JV1GTR", "SC32F5632RE1G",   "SC32F5632RE1GTR", "SC32F5832LL1G",   "SC32F5864LL1G",
    "SC32F5832LB1G",   "SC32F5864LB1G",   "SC32F5832JV1G",   "SC32F5832JV1GTR", "SC32F5864JV1G",
    "SC32F5864JV1GTR",
};

// Compares declared lengths only: 22 + 7 + 2 + 36 = 67. An array declared longer than its entries
// would be padded with empty names and still pass, so change length and entries together.
static_assert(kLksNames.size() + kCptNames.size() + kFgNames.size() + kScNames.size() ==
              kCatalogueModelCount);

// Rows must stand in ChipFamily order, because FindFamily uses the enum value as the index.
constexpr std::array<FamilyInfo, kChipFamilyCount> kFamilies = {{
    {ChipFamily::LKS, "LKS", "凌鸥创新", 0x00, 1024, "RadioButtonLKS"},
    {ChipFamily::CPT, "CPT", "启攀微", 0x40, 0, "RadioButtonCPT"},
    {ChipFamily::FG, "FG", "方为半导体", 0x10, 0, "RadioButtonFG"},
    {ChipFamily::SC, "SC", "士兰微", 0x80, 512, "RadioButtonSC"},
}};

struct SizePrefixes {
    std::array<std::string_view, 4> prefixes;
    std::uint16_t sizeKB;
};

// First match wins, in this order.
constexpr std::array<SizePrefixes, 3> kScSizePrefixes = {{
    {{"SC32F5232", "SC32F5332", "SC32F5632", "SC32F5832"}, 32},
    {{"SC32F5264", "SC32F5364", "SC32F5664", "SC32F5864"}, 64},
    {{"SC32F52128", "SC32F53128", "SC32F56128", "SC32F58128"}, 128},
}};

constexpr std::size_t kLksFlashDigitIndex = 11; // the 12th character

} // namespace

std::optional<ChipFamily> ChipFamilyFromByte(std::uint8_t value) {
    if (value >= kChipFamilyCount) return std::nullopt;
    return static_cast<ChipFamily>(value);
}

// The whole prefix decides, not the ending: "CPT2816SP16-A3" gives false.
bool IsA3Variant(std::string_view name) {
    return name.starts_with("CPT2816Cxx-A3");
}

std::span<const FamilyInfo> Families() {
    return kFamilies;
}

const FamilyInfo* FindFamily(ChipFamily family) {
    const auto index = static_cast<std::size_t>(family);
    return index < kFamilies.size() ? &kFamilies[index] : nullptr;
}

std::span<const std::string_view> ModelNames(ChipFamily family) {
    switch (family) {
    case ChipFamily::LKS:
        return kLksNames;
    case ChipFamily::CPT:
        return kCptNames;
    case ChipFamily::FG:
        return kFgNames;
    case ChipFamily::SC:
        return kScNames;
    }
    return {};
}

std::uint16_t FlashSizeKBFor(ChipFamily family, std::string_view name) {
    switch (family) {
    case ChipFamily::LKS:
        // The length test comes first so that a shorter name is not read past its end; it counts
        // as 64. In "LKS32MC088C6Tx " index 11 holds '6', giving 32; in "LKS32MC088C8Tx" it holds
        // '8', giving 64.
        return name.size() > kLksFlashDigitIndex && name[kLksFlashDigitIndex] == '6' ? 32 : 64;
    case ChipFamily::CPT:
        return 32;
    case ChipFamily::FG:
        return 64;
    case ChipFamily::SC:
        // "SC32F52128LF1G" fits neither "SC32F5232" nor "SC32F5264" and reaches the third row,
        // 128. A name that fits no row gets 64.
        for (const auto& group : kScSizePrefixes) {
            for (const auto prefix : group.prefixes) {
                if (name.starts_with(prefix)) return group.sizeKB;
            }
        }
        return 64;
    }
    return 64;
}

std::optional<ChipModel> CatalogueModel(ChipFamily family, std::size_t modelIndex) {
    const FamilyInfo* info = FindFamily(family);
    const auto names = ModelNames(family);
    // Both checks precede any use of info or names; a family outside the enumeration fails both,
    // as its name list is empty.
    if (info == nullptr || modelIndex >= names.size()) return std::nullopt;
    ChipModel model;
    model.name = std::string(names[modelIndex]);
    model.family = family;
    model.familyCode = info->familyCode;
    // The longest list has 36 names, so the position fits one byte.
    model.modelIndex = static_cast<std::uint8_t>(modelIndex);
    model.flashSizeKB = FlashSizeKBFor(family, model.name);
    model.nvmSize = info->nvmSize;
    return model;
}

namespace {

std::string_view WithoutTrailingSpaces(std::string_view text) {
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Walks the families in table order and each list from its start, so the first entry that
// satisfies match is the one returned.
template <class Match> std::optional<ChipModel> FindModel(Match match) {
    for (const auto& info : kFamilies) {
        const auto names = ModelNames(info.family);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (match(names[i])) return CatalogueModel(info.family, i);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<ChipModel> FindCatalogueModel(std::string_view name) {
    if (auto exact = FindModel([&](std::string_view entry) { return entry == name; })) {
        return exact;
    }
    // Reached only after the exact pass has failed over the whole catalogue. "LKS32MC088C6Tx"
    // typed without its space matches here, and the model returned still carries the catalogued
    // name with the space.
    const auto trimmed = WithoutTrailingSpaces(name);
    return FindModel(
        [&](std::string_view entry) { return WithoutTrailingSpaces(entry) == trimmed; });
}

} // namespace korvel::chips
