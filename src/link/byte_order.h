#pragma once
// Little-endian fields in byte spans: the one set of helpers every wire and
// file layout is written and read with. A field that runs past the span is
// cut: bytes past the end are not written and read as zero, so a short or
// damaged input never leads to an access outside its buffer.

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvel::link {

constexpr void PutLe16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
    for (std::size_t i = 0; i < 2 && at + i < bytes.size(); ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr void PutLe32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr std::uint16_t GetLe16(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint16_t value = 0;
    for (std::size_t i = 0; i < 2 && at + i < bytes.size(); ++i)
        value = static_cast<std::uint16_t>(value | bytes[at + i] << (8 * i));
    return value;
}

constexpr std::uint32_t GetLe32(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
        value |= std::uint32_t{bytes[at + i]} << (8 * i);
    return value;
}

} // namespace korvel::link
