/*
 * Byte-level XOR masking and summing for the project file. Text fields are XORed with one key
 * byte, section runs with a pad and a key byte, and the sum is taken over plain bytes in order.
 * MaskRun and ByteSum work in eight-byte words and finish the remaining bytes singly, with the
 * same result as a byte loop.
 */
#include "project/masked_runs.h"

#include <algorithm>
#include <cstring>

namespace korvel::project {

void PutScrambledText(std::span<std::uint8_t> field, std::string_view text, std::uint8_t key) {
    const std::size_t n = std::min(text.size(), field.size());
    for (std::size_t i = 0; i < n; ++i)
        field[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(text[i]) ^ key);
}

std::string ReadScrambledText(std::span<const std::uint8_t> field, std::uint8_t key) {
    std::string text;
    for (const std::uint8_t b : field) {
        // The stored byte is tested before unmasking, so a character equal to the key ends the
        // text: with key 0x6B, a 'k' is stored as 0.
        if (b == 0) break;
        text.push_back(static_cast<char>(b ^ key));
    }
    return text;
}

void MaskRun(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
             std::span<const std::uint8_t> pad, std::uint8_t key) {
    const std::size_t n = std::min({in.size(), out.size(), pad.size()});
    // Eight bytes per step: the compiler does not vectorise the byte loop.
    const std::uint64_t keys = key * 0x0101010101010101ULL;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t data;
        std::uint64_t mask;
        // Both words are loaded before the store, which is what allows `out` to start at or before
        // `in` in one buffer. memcpy also permits unaligned positions.
        std::memcpy(&data, in.data() + i, 8);
        std::memcpy(&mask, pad.data() + i, 8);
        data ^= mask ^ keys;
        std::memcpy(out.data() + i, &data, 8);
    }
    for (; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(in[i] ^ pad[i] ^ key);
}

std::uint32_t ByteSum(std::span<const std::uint8_t> bytes) {
    // Eight bytes at a time, added in 16-bit lanes: a lane takes at most
    // 2 x 255 per word, so 128 words cannot overflow it.
    constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFULL;
    std::uint32_t sum = 0;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    while (n >= 8) {
        // 128 words add at most 128 x 510 = 65280 to a lane, below 65536; the lanes are folded
        // into `sum` before the next block.
        const std::size_t words = std::min<std::size_t>(n / 8, 128);
        std::uint64_t lanes = 0;
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t x;
            std::memcpy(&x, p + w * 8, 8);
            lanes += (x & kLowBytes) + ((x >> 8) & kLowBytes);
        }
        // Fold the four 16-bit lanes.
        lanes = (lanes & 0x0000FFFF0000FFFFULL) + ((lanes >> 16) & 0x0000FFFF0000FFFFULL);
        sum += static_cast<std::uint32_t>(lanes) + static_cast<std::uint32_t>(lanes >> 32);
        p += words * 8;
        n -= words * 8;
    }
    while (n-- > 0)
        sum += *p++;
    return sum;
}

} // namespace korvel::project
