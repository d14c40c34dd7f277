#pragma once
// Constant data ("固定SN初始数据"): a string or a row of hexadecimal bytes that
// the operator types once and that is programmed into every chip with the
// rest of the image. Pure functions: reading the text, checking where it goes,
// and writing it into the image the caller hands over.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::images {

// Items of RadioGroupFM.
enum class ConstantDataFormat { String = 0, Hex = 1 };
// Items of RadioGrpSN: which memory of the chip receives the data.
enum class ConstantDataArea { MainFlash = 0, Nvm = 1 };

inline constexpr std::string_view kMainAreaItem = "主数据地址区";
inline constexpr std::string_view kNvmAreaItem = "EEP数据地址区";

// The selected chip's address map (from the chip catalogue's current model).
struct ConstantDataChip {
    std::uint32_t flashStart = 0;
    std::uint32_t flashEnd = 0; // inclusive
    std::uint32_t nvmStart = 0;
    std::uint32_t nvmSize = 0; // bytes; 0 when the chip has no NVM
};

struct HexTokens {
    std::vector<std::uint8_t> bytes;
    // The first token that is not one byte in hexadecimal (00 to FF, leading
    // zeros allowed); empty when every token was read. Nothing of a text with
    // a bad token may be placed.
    std::string badToken;
};

// Cuts the text at spaces; every token is one byte in hexadecimal. The last
// token counts whether or not a space follows it.
HexTokens ReadHexTokens(std::string_view text);

struct ConstantDataBytes {
    std::vector<std::uint8_t> bytes;
    std::string error; // message to show; empty when the text was read
};

// The bytes of the data text: for String, the text's bytes as they stand
// (UTF-8); for Hex, the tokens. A text with nothing to place (empty, or only
// spaces in hexadecimal) is refused with the "enter valid data" message.
ConstantDataBytes ReadConstantData(std::string_view text, ConstantDataFormat format);

// Where the data land: `index` is the index of the first byte in the image of
// `area` (the main-flash image for MainFlash, the NVM image for Nvm).
struct ConstantDataPlacement {
    ConstantDataArea area = ConstantDataArea::MainFlash;
    std::uint32_t address = 0;
    std::uint32_t index = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const ConstantDataPlacement&) const = default;
};

struct PlacementResult {
    ConstantDataPlacement placement;
    std::string error; // message to show; empty when the data fit the area
};

// First address of an area; the dialog proposes it in AddrEditSN.
std::uint32_t AreaStart(ConstantDataArea area, const ConstantDataChip& chip);

// Checks that `size` bytes from `address` lie inside the chip's memory of the
// area (main flash flashStart..flashEnd, or the nvmSize bytes from nvmStart)
// and gives the image index of the first byte.
PlacementResult PlaceConstantData(ConstantDataArea area, const ConstantDataChip& chip,
                                  std::uint32_t address, std::vector<std::uint8_t> bytes);

// Writes a placement into its image. Returns false and writes nothing when the
// bytes would not fit inside the span given for that image.
bool WriteConstantData(const ConstantDataPlacement& placement, std::span<std::uint8_t> mainImage,
                       std::span<std::uint8_t> nvmImage);

} // namespace korvel::images
