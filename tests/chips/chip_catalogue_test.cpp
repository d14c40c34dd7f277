/*
 * Compares the chip catalogue with a table typed out independently, so a changed name, order or
 * size shows up as a failing row. One test walks that table, counting positions per family, and
 * checks each model by index and again by name. The others cover vendor captions, the flash size
 * rule for names outside the list, and how exactly a name has to match. A catalogue change needs
 * its row, name length and family count changed here too.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "chips/chip_catalogue.h"

using namespace korvel::chips;

namespace {

// The index within the family is not stored but follows from the row order, so moving a row
// changes what it is checked against. As for the length, "LKS32MC088C6Tx " counts 15 with its
// space and 14 without.
struct Expected {
    ChipFamily family;
    std::string_view name;
    std::size_t length; // counted separately: catches a lost trailing space
    std::uint16_t flashKB;
};

// Written out by hand, row by row, in catalogue order.
constexpr Expected kExpected[] = {
    {ChipFamily::LKS, "LKS32MC088C6Tx ", 15, 32}, {ChipFamily::LKS, "LKS32MC088C6Qx", 14, 32},
    {ChipFamily::LKS, "LKS32MC088C8Tx", 14, 64},  {ChipFamily::LKS, "LKS32MC088C8Qx", 14, 64},
    {ChipFamily::LKS, "LKS32MC088K6Tx", 14, 32},  {ChipFamily::LKS, "LKS32MC088K6Qx", 14, 32},
    {ChipFamily::LKS, "LKS32MC088K8Tx", 14, 64},  {ChipFamily::LKS, "LKS32MC088K8Qx", 14, 64},
    {ChipFamily::LKS, "LKS32MC088R6Tx", 14, 32},  {ChipFamily::LKS, "LKS32MC088R6Qx", 14, 32},
    {ChipFamily::LKS, "LKS32MC088R8Tx", 14, 64},  {ChipFamily::LKS, "LKS32MC088R8Qx", 14, 64},
    {ChipFamily::LKS, "LKS32MC089C8Tx", 14, 64},  {ChipFamily::LKS, "LKS32MC089C8Qx", 14, 64},
    {ChipFamily::LKS, "LKS32MC089K6Tx", 14, 32},  {ChipFamily::LKS, "LKS32MC089K6Qx", 14, 32},
    {ChipFamily::LKS, "LKS32MC089K8Tx", 14, 64},  {ChipFamily::LKS, "LKS32MC089K8Qx", 14, 64},
    {ChipFamily::LKS, "LKS32MC089R6Tx", 14, 32},  {ChipFamily::LKS, "LKS32MC089R6Qx", 14, 32},
    {ChipFamily::LKS, "LKS32MC089R8Tx", 14, 64},  {ChipFamily::LKS, "LKS32MC089R8Qx ", 15, 64},

    {ChipFamily::CPT, "CPT2816QN24-A1", 14, 32},  {ChipFamily::CPT, "CPT2816QN16-A1", 14, 32},
    {ChipFamily::CPT, "CPT2816SP16-A1", 14, 32},  {ChipFamily::CPT, "CPT2816SS28-A1", 14, 32},
    {ChipFamily::CPT, "CPT2816CS12_A1", 14, 32},  {ChipFamily::CPT, "CPT2816SP16-A3", 14, 32},
    {ChipFamily::CPT, "CPT2816Cxx-A3", 13, 32},

    {ChipFamily::FG, "FG8190F48xx ", 12, 64},     {ChipFamily::FG, "FG8590Q48xx", 11, 64},

    {ChipFamily::SC, "SC32F5232JV1G", 13, 32},    {ChipFamily::SC, "SC32F5232JV1GTR", 15, 32},
    {ChipFamily::SC, "SC32F5232LF1G", 13, 32},    {ChipFamily::SC, "SC32F5232LF2G", 13, 32},
    {ChipFamily::SC, "SC32F5264LF1G", 13, 64},    {ChipFamily::SC, "SC32F52128LF1G", 14, 128},
    {ChipFamily::SC, "SC32F5264NF1G", 13, 64},    {ChipFamily::SC, "SC32F5264LA1G", 13, 64},
    {ChipFamily::SC, "SC32F5264LL1G", 13, 64},    {ChipFamily::SC, "SC32F5264LA2G", 13, 64},
    {ChipFamily::SC, "SC32F52128LB1G", 14, 128},  {ChipFamily::SC, "SC32F52128LA1G", 14, 128},
    {ChipFamily::SC, "SC32F52128LL1G", 14, 128},  {ChipFamily::SC, "SC32F53128LB1G", 14, 128},
    {ChipFamily::SC, "SC32F5364LB1G", 13, 64},    {ChipFamily::SC, "SC32F53128LL1G", 14, 128},
    {ChipFamily::SC, "SC32F5364LL1G", 13, 64},    {ChipFamily::SC, "SC32F5364LA1G", 13, 64},
    {ChipFamily::SC, "SC32F5632LL1G", 13, 32},    {ChipFamily::SC, "SC32F5664LL1G", 13, 64},
    {ChipFamily::SC, "SC32F5632LF1G", 13, 32},    {ChipFamily::SC, "SC32F5664LF1G", 13, 64},
    {ChipFamily::SC, "SC32F5632JV1G", 13, 32},    {ChipFamily::SC, "SC32F5632JV1GTR", 15, 32},
    {ChipFamily::SC, "SC32F5664JV1G", 13, 64},    {ChipFamily::SC, "SC32F5664JV1GTR", 15, 64},
    {ChipFamily::SC, "SC32F5632RE1G", 13, 32},    {ChipFamily::SC, "SC32F5632RE1GTR", 15, 32},
    {ChipFamily::SC, "SC32F5832LL1G", 13, 32},    {ChipFamily::SC, "SC32F5864LL1G", 13, 64},
    {ChipFamily::SC, "SC32F5832LB1G", 13, 32},    {ChipFamily::SC, "SC32F5864LB1G", 13, 64},
    {ChipFamily::SC, "SC32F5832JV1G", 13, 32},    {ChipFamily::SC, "SC32F5832JV1GTR", 15, 32},
    {ChipFamily::SC, "SC32F5864JV1G", 13, 64},    {ChipFamily::SC, "SC32F5864JV1GTR", 15, 64},
};

struct FamilyExpectation {
    ChipFamily family;
    std::string_view vendor;
    std::uint8_t code;
    std::uint16_t nvm;
    std::size_t count;
};

// Rows stand in the order of the ChipFamily values, since FamilyOf uses the value as an index: SC
// is 3 and so comes fourth.
constexpr FamilyExpectation kFamilies[] = {
    {ChipFamily::LKS, "凌鸥创新", 0x00, 1024, 22},
    {ChipFamily::CPT, "启攀微", 0x40, 0, 7},
    {ChipFamily::FG, "方为半导体", 0x10, 0, 2},
    {ChipFamily::SC, "士兰微", 0x80, 512, 36},
};

// The caller must pass one of the four listed families, because the value indexes the array
// directly.
const FamilyExpectation& FamilyOf(ChipFamily family) {
    return kFamilies[static_cast<std::size_t>(family)];
}

} // namespace

TEST(ChipCatalogue, EveryModelAsConfirmingAssignsIt) {
    ASSERT_EQ(std::size(kExpected), kCatalogueModelCount);
    std::size_t total = 0;
    for (const auto& f : kFamilies)
        total += ModelNames(f.family).size();
    EXPECT_EQ(total, kCatalogueModelCount);

    // Counts from zero for each family: the first LKS row is checked as index 0, the second as
    // index 1, and the first CPT row begins at 0 again.
    std::array<std::size_t, kChipFamilyCount> nextIndex{};
    std::set<std::string> seen;
    for (const auto& e : kExpected) {
        const std::size_t index = nextIndex[static_cast<std::size_t>(e.family)]++;
        SCOPED_TRACE(std::string(e.name));
        // These two checks are fatal so that a mistyped row or an index past the list ends the
        // test before the name list is indexed.
        ASSERT_EQ(e.name.size(), e.length);
        ASSERT_LT(index, ModelNames(e.family).size());
        EXPECT_EQ(ModelNames(e.family)[index], e.name);

        const auto model = CatalogueModel(e.family, index);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->name, e.name);
        EXPECT_EQ(model->family, e.family);
        EXPECT_EQ(model->familyCode, FamilyOf(e.family).code);
        EXPECT_EQ(model->modelIndex, index);
        EXPECT_EQ(model->flashSizeKB, e.flashKB);
        EXPECT_EQ(model->nvmSize, FamilyOf(e.family).nvm);
        EXPECT_LE(model->name.size(), kChipNameMax);
        EXPECT_TRUE(seen.insert(model->name).second) << "duplicate name";

        const auto found = FindCatalogueModel(e.name);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->family, e.family);
        EXPECT_EQ(found->modelIndex, index);
    }
    for (const auto& f : kFamilies) {
        EXPECT_EQ(nextIndex[static_cast<std::size_t>(f.family)], f.count);
        // Indexes run from 0 to count - 1, so the count itself, 22 for LKS, must give no model.
        EXPECT_FALSE(CatalogueModel(f.family, f.count)) << "one past the list";
    }
}

TEST(ChipCatalogue, FamiliesAndVendorCaptions) {
    ASSERT_EQ(Families().size(), std::size(kFamilies));
    for (const auto& f : kFamilies) {
        const FamilyInfo* info = FindFamily(f.family);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->vendorCaption, f.vendor);
        EXPECT_EQ(info->familyCode, f.code);
        EXPECT_EQ(ModelNames(f.family).size(), f.count);
    }
    // SC has the value 3, so 4 is the first value past the known families; the lookups answer it
    // with null, an empty list or no value.
    EXPECT_EQ(FindFamily(static_cast<ChipFamily>(4)), nullptr);
    EXPECT_TRUE(ModelNames(static_cast<ChipFamily>(4)).empty());
    EXPECT_EQ(ChipFamilyFromByte(3), ChipFamily::SC);
    EXPECT_FALSE(ChipFamilyFromByte(4));
}

// For LKS the 12th character decides: the '6' in "LKS32MC088C6Tx" gives 32, while a name of ten
// characters falls back to 64. SC names go by prefix, so "SC32F5332AB" gives 32 and an unmatched
// or empty name 64. The CPT and FG cases get 32 and 64 from names that carry no size.
TEST(ChipCatalogue, FlashSizeRuleBeyondTheCatalogue) {
    const struct {
        ChipFamily family;
        std::string_view name;
        std::uint16_t kb;
    } cases[] = {
        {ChipFamily::LKS, "LKS32MC08x", 64},   // too short for the flash digit
        {ChipFamily::LKS, "ABCDEFGHIJK6", 32}, // only the 12th character counts
        {ChipFamily::SC, "SC32F56128XY", 128}, // prefixes of models not listed
        {ChipFamily::SC, "SC32F58128", 128},
        {ChipFamily::SC, "SC32F5332AB", 32},
        {ChipFamily::SC, "SC32F9999", 64}, // no prefix matches
        {ChipFamily::SC, "", 64},
        {ChipFamily::CPT, "anything", 32},
        {ChipFamily::FG, "", 64},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FlashSizeKBFor(c.family, c.name), c.kb) << c.name;
    }
}

// A trailing space may be missing on either side: the typed name lacks the one the catalogue has,
// and "FG8590Q48xx " carries one the catalogue lacks. The result holds the catalogue's spelling,
// space included. A shortened name such as "LKS32MC088" is no match, although several entries
// begin with it.
TEST(ChipCatalogue, LookupByNameToleratesAMissingTrailingSpace) {
    const auto typed = FindCatalogueModel("LKS32MC088C6Tx");
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->name, "LKS32MC088C6Tx ");
    EXPECT_EQ(typed->modelIndex, 0);
    EXPECT_EQ(FindCatalogueModel("FG8590Q48xx ")->modelIndex, 1);
    EXPECT_FALSE(FindCatalogueModel("LKS32MC088"));
    EXPECT_FALSE(FindCatalogueModel(""));
}

// "CPT2816Cxx-A3" is exactly 13 characters long, so a suffix after it is ignored and a name of 12
// characters cannot match. The A3 ending alone is not enough: "CPT2816SP16-A3" already differs at
// its eighth character.
TEST(ChipCatalogue, A3VariantComparesTheFirst13Characters) {
    EXPECT_TRUE(IsA3Variant("CPT2816Cxx-A3"));
    EXPECT_TRUE(IsA3Variant("CPT2816Cxx-A3 rev"));
    EXPECT_FALSE(IsA3Variant("CPT2816SP16-A3"));
    EXPECT_FALSE(IsA3Variant("CPT2816Cxx-A"));
}
