#pragma once
// The raw binary reader, used for object files, NVM data files and the
// programmers' firmware file.

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvel::images {

struct RawReadResult {
    std::size_t copied = 0; // bytes written to the destination
    bool complete = false;  // every byte of the count fitted the destination
};

// Copies the file's bytes to the destination. `last` is in/out: in, 0 means
// no limit and any other value L means at most L + 1 bytes; out, the index of
// the last byte of the count (file size - 1 without a limit). Nothing is
// written past the count or past the destination; a count that does not fit
// is reported as incomplete. An empty file copies nothing, sets `last` to 0
// and is incomplete.
RawReadResult ReadRawBinary(std::span<const std::uint8_t> file, std::span<std::uint8_t> destination,
                            std::uint32_t& last);

} // namespace korvel::images
