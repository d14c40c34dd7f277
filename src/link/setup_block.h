#pragma once
// The 512-byte setup block a download sends and a project file keeps: one
// struct, written and read by one pair of functions that the program, the
// project files, the simulator and the tests share. Offsets are in
// request_layout.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "link/chip_block.h"
#include "link/request_layout.h"

namespace korvel::link {

// A name field as it stands in the block: the text's bytes cut to the field,
// a single "?" for an empty text, zeros up to the field's end.
template <std::size_t Width> using NameField = std::array<std::uint8_t, Width>;

template <std::size_t Width> constexpr NameField<Width> MakeNameField(std::string_view text) {
    NameField<Width> field{};
    if (text.empty()) text = "?";
    for (std::size_t i = 0; i < Width && i < text.size(); ++i)
        field[i] = static_cast<std::uint8_t>(text[i]);
    return field;
}

// The field's text: its bytes up to the first zero.
template <std::size_t Width> std::string_view NameText(const NameField<Width>& field) {
    std::size_t n = 0;
    while (n < Width && field[n] != 0)
        ++n;
    return {reinterpret_cast<const char*>(field.data()), n};
}

struct SetupBlock {
    ChipBlock chip; // its setupRandom is the block's
    std::uint8_t snEnable = 0;
    std::uint8_t snLength = 0;
    std::uint16_t snIncrement = 0;
    std::uint32_t snAddress = 0;
    std::uint32_t snValue = 0;
    std::uint8_t limitEnable = 0;
    std::uint32_t limitCount = 0;
    std::array<std::uint8_t, kOptionBytesSent> optionBytes{}; // the first 128 option bytes
    NameField<setup_block::kModelNameWidth> modelName{};
    NameField<setup_block::kProductNameWidth> productName{};
    std::array<std::uint8_t, setup_block::kRandomBytesCount> randomBytes{}; // each 0..254
    bool operator==(const SetupBlock&) const = default;
};

// Writes all 512 bytes: the tag, the fields, zeros where nothing is
// assigned, then the CRC over bytes 0..507 at 508 and the 16-bit sum of
// bytes 0..509 at 510.
void WriteSetupBlock(std::span<std::uint8_t, kSetupBlockSize> bytes, const SetupBlock& block);

// Reads the fields back; the tag, the unassigned bytes and the two checks are
// not looked at (SetupBlockChecksHold does that).
SetupBlock ReadSetupBlock(std::span<const std::uint8_t, kSetupBlockSize> bytes);

// True when the CRC at 508 and the sum at 510 match the bytes before them.
bool SetupBlockChecksHold(std::span<const std::uint8_t, kSetupBlockSize> bytes);

} // namespace korvel::link
