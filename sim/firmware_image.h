#pragma once
// The firmware a simulated unit runs, and the firmware file that carries it
// as the units' vendor ships it. Pure.
//
// The simulator's firmware image names its version in the bytes a block
// transfers (three of every four: the fourth byte of each group is filler
// and never sent): the tag, then the version text, zero-padded to eight
// bytes. A unit upgraded with such an image reports that version.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::sim {

inline constexpr std::string_view kFirmwareTag = "KQMT-FW:";
inline constexpr std::size_t kFirmwareVersionBytes = 8;
inline constexpr std::size_t kDefaultFirmwareBlocks = 16;
// A file of this many 2048-byte blocks still fits the program's 64 KiB buffer.
inline constexpr std::size_t kMaxFirmwareBlocks = 29;

// The firmware data of `blocks` blocks naming `version` (at most 8 bytes).
std::vector<std::uint8_t> FirmwareImage(std::string_view version, std::size_t blocks);

// The version an image names, or nullopt when it carries no tag.
std::optional<std::string> FirmwareImageVersion(std::span<const std::uint8_t> data);

// The firmware file: marker, `version` in the version field, the last
// firmware address of `blocks` blocks, the image masked with a mask table,
// the filler and the checksum.
std::vector<std::uint8_t> MakeFirmwareFile(std::string_view version, std::size_t blocks);

// Why `version` cannot go into a firmware file, or empty when it can.
std::string CheckFirmwareVersion(std::string_view version);

} // namespace korvel::sim
