#pragma once
// What the writer and the reader share below the layout: scrambled text
// fields, run masking and the file's byte sum (little-endian fields are
// link/byte_order.h's).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvel::project {

// The text's bytes XORed with `key`, cut to the field; the rest of the field
// is left as it is (zero in a fresh file).
void PutScrambledText(std::span<std::uint8_t> field, std::string_view text, std::uint8_t key);
// Up to the first zero byte, each byte XORed with `key`.
std::string ReadScrambledText(std::span<const std::uint8_t> field, std::uint8_t key);

// out[i] = in[i] ^ pad[i] ^ key for one run (at most the pad's length);
// masking and unmasking are the same operation. `out` may also start at or
// before `in` in the same buffer (unmasking in place while closing the gaps
// of the run keys): every byte is read before anything is written over it.
void MaskRun(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
             std::span<const std::uint8_t> pad, std::uint8_t key);

// The sum of the bytes, modulo 2^32.
std::uint32_t ByteSum(std::span<const std::uint8_t> bytes);

} // namespace korvel::project
