/*
 * Follows constant data from typed text to image bytes. The text is read into bytes, the bytes and
 * an address become a placement with an index inside the flash or NVM area, and the placement is
 * written into the buffer of that area. The dialog tests then drive the same steps through a form,
 * checking the message, the focus and whether the dialog closes. The tests share nothing but the
 * constant chip maps below, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "images/constant_data.h"
#include "images/constant_data_form.h"
#include "images/constant_data_messages.h"

using namespace korvel::images;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Address maps of three families: 64 KiB of flash each.
constexpr ConstantDataChip kLks{0x00000000, 0x0000FFFF, 0x00000000, 1024};
// The values are the first and last flash address, the NVM start and the NVM size. The last flash
// address is inclusive, so two bytes at 0x0800FFFE still fit, and the NVM area begins right after
// it.
constexpr ConstantDataChip kCpt{0x08000000, 0x0800FFFF, 0x08010000, 1024};
// An NVM size of zero means there is no such area, whatever start address stands beside it.
constexpr ConstantDataChip kFgWithoutNvm{0x08000000, 0x0800FFFF, 0x08010000, 0};

} // namespace

// Tokens are separated by spaces alone. A tab therefore stays inside its token, and "12\t34" is
// reported whole as one bad token.
TEST(ConstantData, HexTokenReading) {
    struct Case {
        const char* text;
        Bytes bytes;
        // Empty when the whole text could be read, otherwise the refused token exactly as typed,
        // so that a message can quote it.
        const char* badToken;
    };
    const Case cases[] = {
        {"12 34 AB ", {0x12, 0x34, 0xAB}, ""},
        {"12 34 AB", {0x12, 0x34, 0xAB}, ""}, // the last token counts without a space
        {"   12    34  ", {0x12, 0x34}, ""},
        {"1 a 0F", {0x01, 0x0A, 0x0F}, ""},
        {"00FF", {0xFF}, ""}, // leading zeros are not data
        {"", {}, ""},
        {"    ", {}, ""},
        {"123", {}, "123"}, // more than a byte: refused, not cut to 0x23
        {"1G", {}, "1G"},
        {"12 ZZ 34", {}, "ZZ"}, // nothing is kept from a text with a bad token
        {"12\t34", {}, "12\t34"},
        {"0x12", {}, "0x12"},
    };
    for (const Case& c : cases) {
        const HexTokens tokens = ReadHexTokens(c.text);
        EXPECT_EQ(tokens.bytes, c.bytes) << '"' << c.text << '"';
        EXPECT_EQ(tokens.badToken, c.badToken) << '"' << c.text << '"';
    }
}

// In String format the bytes of the text are the data themselves, spaces included, so " 1 " gives
// three bytes. A Chinese character gives the three bytes of its UTF-8 form.
TEST(ConstantData, DataTextInBothFormats) {
    EXPECT_EQ(ReadConstantData("AB", ConstantDataFormat::String).bytes, (Bytes{0x41, 0x42}));
    EXPECT_EQ(ReadConstantData(" 1 ", ConstantDataFormat::String).bytes, (Bytes{0x20, 0x31, 0x20}));
    EXPECT_EQ(ReadConstantData("序", ConstantDataFormat::String).bytes, (Bytes{0xE5, 0xBA, 0x8F}));

    // Blank hex text holds no tokens and so no bytes, which is answered like an empty field and
    // not like a bad token.
    EXPECT_EQ(ReadConstantData("   ", ConstantDataFormat::Hex).error, kEnterValidData);
    EXPECT_EQ(ReadConstantData("", ConstantDataFormat::String).error, kEnterValidData);
    const ConstantDataBytes bad = ReadConstantData("12 1G", ConstantDataFormat::Hex);
    EXPECT_TRUE(bad.bytes.empty());
    EXPECT_EQ(bad.error, BadHexTokenText("1G"));
    // The line above compares with the output of the message function itself; this one makes sure
    // that text really quotes the token.
    EXPECT_NE(bad.error.find("\"1G\""), std::string::npos) << bad.error;
}

// The index is the address minus the start of the area: 0x08001000 - 0x08000000 = 0x1000. Both the
// first and the last byte must lie inside, so three bytes at 0x0800FFFE fail because the last one
// falls on 0x08010000.
TEST(ConstantData, AddressAreaBounds) {
    struct Case {
        const char* what;
        ConstantDataArea area;
        ConstantDataChip chip;
        std::uint32_t address;
        std::size_t size;
        std::optional<std::uint32_t> index; // nothing: refused
    };
    using enum ConstantDataArea;
    // The case at 0xFFFFFFFF guards against overflow: 0xFFFFFFFF + 2 - 1 is 0 in 32 bits, and an
    // end computed that way would seem to lie inside the area.
    const Case cases[] = {
        {"CPT flash", MainFlash, kCpt, 0x08001000, 3, 0x1000},
        {"CPT flash start", MainFlash, kCpt, 0x08000000, 1, 0},
        {"CPT last flash byte", MainFlash, kCpt, 0x0800FFFE, 2, 0xFFFE},
        {"past the flash end", MainFlash, kCpt, 0x0800FFFE, 3, std::nullopt},
        {"below the flash start", MainFlash, kCpt, 0x00001000, 1, std::nullopt},
        {"CPT option area is not flash", MainFlash, kCpt, 0x08010000, 1, std::nullopt},
        {"past the top of the address space", MainFlash, ConstantDataChip{0, 0xFFFFFFFF, 0, 0},
         0xFFFFFFFF, 2, std::nullopt},
        {"LKS NVM", Nvm, kLks, 0x00000000, 4, 0},
        {"LKS last NVM byte", Nvm, kLks, 0x000003FF, 1, 0x3FF},
        {"past the NVM end", Nvm, kLks, 0x000003FF, 2, std::nullopt},
        {"CPT NVM", Nvm, kCpt, 0x08010010, 2, 0x10},
        {"flash address in the NVM area", Nvm, kCpt, 0x08000000, 1, std::nullopt},
        {"chip without NVM", Nvm, kFgWithoutNvm, 0x08010000, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        const PlacementResult placed =
            PlaceConstantData(c.area, c.chip, c.address, Bytes(c.size, 0x5A));
        // The index is optional because 0 is a valid result, the first byte of an area, and cannot
        // double as a mark for refusal.
        if (c.index) {
            EXPECT_EQ(placed.error, "") << c.what;
            EXPECT_EQ(placed.placement,
                      (ConstantDataPlacement{c.area, c.address, *c.index, Bytes(c.size, 0x5A)}))
                << c.what;
        } else {
            EXPECT_NE(placed.error, "") << c.what;
        }
    }
    EXPECT_EQ(PlaceConstantData(Nvm, kFgWithoutNvm, 0x08010000, {1}).error, kNoNvmArea);
    // The message gives the inclusive end of the data, 0x0800FFFE + 3 - 1 = 0x08010000, beside the
    // inclusive limits of the area.
    EXPECT_EQ(PlaceConstantData(MainFlash, kCpt, 0x0800FFFE, {1, 2, 3}).error,
              "数据地址0x0800fffe~0x08010000超出主数据地址区0x08000000~0x0800ffff！");
}

TEST(ConstantData, WritesOnlyInsideTheImageOfItsArea) {
    Bytes main(0x400000, 0xFF);
    Bytes nvm(4096, 0xFF);
    const ConstantDataPlacement toMain{ConstantDataArea::MainFlash, 0x08001000, 0x1000,
                                       Bytes{0x12, 0x34, 0xAB}};
    ASSERT_TRUE(WriteConstantData(toMain, main, nvm));
    // One byte on either side of the three is compared too, so a write that starts early or runs
    // long shows up.
    EXPECT_EQ(Bytes(main.begin() + 0x0FFF, main.begin() + 0x1004),
              (Bytes{0xFF, 0x12, 0x34, 0xAB, 0xFF}));
    EXPECT_EQ(nvm, Bytes(4096, 0xFF));

    const ConstantDataPlacement toNvm{ConstantDataArea::Nvm, 0x3FE, 0x3FE, Bytes{0x01, 0x02}};
    ASSERT_TRUE(WriteConstantData(toNvm, main, nvm));
    EXPECT_EQ(nvm[0x3FE], 0x01);
    EXPECT_EQ(nvm[0x3FF], 0x02);

    // An image smaller than the chip's area: nothing is written, not even the start.
    Bytes small(0x1001, 0xFF);
    // The placement needs indices 0x1000 to 0x1002 and this buffer ends at 0x1000. One byte would
    // fit, so the size has to be checked before the first byte is stored.
    EXPECT_FALSE(WriteConstantData(toMain, small, nvm));
    EXPECT_EQ(small[0x1000], 0xFF);
    // Index 0xFFFFFFFF plus one byte is 0 in 32 bits, so a bounds check done in that width would
    // let this write through.
    const ConstantDataPlacement farOut{ConstantDataArea::Nvm, 0, 0xFFFFFFFF, Bytes{1}};
    EXPECT_FALSE(WriteConstantData(farOut, main, nvm));
}

// An empty text means the dialog may open. If either condition is missing the answer is the same
// message.
TEST(ConstantDataDialog, OpensOnlyWithAChipAndData) {
    EXPECT_EQ(ButtonCfgSNClick(true, true), "");
    EXPECT_EQ(ButtonCfgSNClick(false, true), kSelectChipAndLoadFirst);
    EXPECT_EQ(ButtonCfgSNClick(true, false), kSelectChipAndLoadFirst);
}

// Both opening the dialog and clicking an area item put the start address of the selected area
// into the field, replacing whatever was typed there.
TEST(ConstantDataDialog, AddressFollowsTheAreaItem) {
    ConfigSNForm form;
    form = FormShow(form, kCpt);
    EXPECT_EQ(form.AddrEditSN, "0x08000000");
    form.RadioGrpSN = ConstantDataArea::Nvm;
    form = RadioGrpSNClick(form, kCpt);
    EXPECT_EQ(form.AddrEditSN, "0x08010000");
    form.AddrEditSN = "0x08010020";
    EXPECT_EQ(FormShow(form, kCpt).AddrEditSN, "0x08010000") << "reopened on the NVM item";
    form.RadioGrpSN = ConstantDataArea::MainFlash;
    EXPECT_EQ(RadioGrpSNClick(form, kCpt).AddrEditSN, "0x08000000");
}

// There are three kinds of outcome. Good input closes the dialog with a placement and no message.
// Bad data or an address outside the area keeps it open with the focus on the field to correct. An
// address that is not a number closes it with a message and no placement.
TEST(ConstantDataDialog, OkPlacesOrExplains) {
    struct Case {
        const char* what;
        ConfigSNForm form;
        ConstantDataChip chip;
        std::string message;
        bool close;
        ConfigSNFocus focus;
        std::optional<ConstantDataPlacement> placement;
    };
    using enum ConstantDataArea;
    using enum ConstantDataFormat;
    // Each form lists address, area, format and data text. The address may also be written with a
    // "$" prefix for hexadecimal, as in "$0".
    const Case cases[] = {
        {"hex data on CPT",
         {"0x08001000", MainFlash, Hex, "12 34 AB"},
         kCpt,
         "",
         true,
         ConfigSNFocus::None,
         ConstantDataPlacement{MainFlash, 0x08001000, 0x1000, {0x12, 0x34, 0xAB}}},
        {"string at the flash start",
         {"$0", MainFlash, String, "AB"},
         kLks,
         "",
         true,
         ConfigSNFocus::None,
         ConstantDataPlacement{MainFlash, 0, 0, {0x41, 0x42}}},
        {"string into the LKS NVM",
         {"0x00000010", Nvm, String, "SN"},
         kLks,
         "",
         true,
         ConfigSNFocus::None,
         ConstantDataPlacement{Nvm, 0x10, 0x10, {0x53, 0x4E}}},
        {"empty data",
         {"0x08000000", MainFlash, Hex, ""},
         kCpt,
         std::string(kEnterValidData),
         false,
         ConfigSNFocus::EditDataSN,
         std::nullopt},
        {"only spaces",
         {"0x08000000", MainFlash, Hex, "   "},
         kCpt,
         std::string(kEnterValidData),
         false,
         ConfigSNFocus::EditDataSN,
         std::nullopt},
        {"bad token",
         {"0x08000000", MainFlash, Hex, "12 G1 34"},
         kCpt,
         BadHexTokenText("G1"),
         false,
         ConfigSNFocus::EditDataSN,
         std::nullopt},
        {"address not a number: the dialog closes",
         {"0x0800100Z", MainFlash, Hex, "12"},
         kCpt,
         "'0x0800100Z' is not a valid integer value",
         true,
         ConfigSNFocus::None,
         std::nullopt},
        {"outside the area",
         {"0x0800FFFF", MainFlash, Hex, "12 34"},
         kCpt,
         "数据地址0x0800ffff~0x08010000超出主数据地址区0x08000000~0x0800ffff！",
         false,
         ConfigSNFocus::AddrEditSN,
         std::nullopt},
    };
    for (const Case& c : cases) {
        const ConfigSNOkResult ok = BitBtnOKClick(c.form, c.chip);
        EXPECT_EQ(ok.message, c.message) << c.what;
        EXPECT_EQ(ok.closeDialog, c.close) << c.what;
        EXPECT_EQ(ok.focus, c.focus) << c.what;
        // Compared in the failing cases too, where it must be unset, so that a caller never
        // receives a placement together with an error.
        EXPECT_EQ(ok.placement, c.placement) << c.what;
    }
}
