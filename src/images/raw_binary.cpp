/*
 * Copies a raw file into a caller's buffer, under an optional limit on the last index.
 */
#include "images/raw_binary.h"

#include <algorithm>
#include <cstring>

namespace korvel::images {

RawReadResult ReadRawBinary(std::span<const std::uint8_t> file, std::span<std::uint8_t> destination,
                            std::uint32_t& last) {
    if (file.empty()) {
        last = 0;
        return {};
    }
    std::size_t count = file.size();
    // The limit is an index: 9 on a 20-byte file copies 10 bytes. A limit at or past the file size
    // is lowered to the file's final index.
    if (last != 0 && last < file.size())
        count = std::size_t{last} + 1;
    else
        last = static_cast<std::uint32_t>(file.size() - 1);

    const std::size_t copied = std::min(count, destination.size());
    if (copied > 0) std::memcpy(destination.data(), file.data(), copied);
    return {copied, copied == count};
}

} // namespace korvel::images
