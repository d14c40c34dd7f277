#pragma once
// Fixed-width text fields of the blocks the units receive (the model and
// product names of the setup block).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvel::link {

// Writes `text` into bytes offset..offset+width-1 of `packet`: its bytes cut
// to the width, or the single "?" when it is empty, then zeros to the end of
// the field. Nothing is written past the field or past the packet.
void PutTextField(std::span<std::uint8_t> packet, std::size_t offset, std::size_t width,
                  std::string_view text);

} // namespace korvel::link
