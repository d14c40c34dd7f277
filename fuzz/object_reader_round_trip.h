#pragma once
// The body of the object-file reader fuzzers. Whatever a reader accepts must
// lie inside the sink's range, and must survive a round trip through the
// matching writer: the bytes it placed, written out and read again, come back
// unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "images/object_writers.h"
#include "images/staged_writes.h"

namespace korvel::fuzz {

inline void Check(bool condition) {
    if (!condition) std::abort();
}

template <typename Parse, typename Write>
int ReaderRoundTrip(const std::uint8_t* data, std::size_t size, Parse parse, Write write) {
    using namespace korvel::images;
    constexpr std::uint32_t kBase = 0x0800;    // addresses below are refused
    constexpr std::size_t kCapacity = 0x20000; // as are those past base + 128 KiB

    StagedWrites staged(kBase, kCapacity);
    const ParseResult result = parse({reinterpret_cast<const char*>(data), size}, staged);
    if (!result.ok()) {
        Check(result.error != ParseError::None);
        return 0;
    }
    Check(!staged.empty());
    Check(staged.lowest() >= kBase && staged.lowest() <= staged.highest());
    Check(staged.highest() - kBase < kCapacity);

    static std::vector<std::uint8_t> image(kCapacity);
    static std::vector<std::uint8_t> again(kCapacity);
    std::fill(image.begin(), image.end(), 0xA5);
    staged.applyTo(image);

    const std::size_t first = staged.lowest() - kBase;
    const std::size_t count = staged.highest() - staged.lowest() + 1;
    const auto range = std::span<const std::uint8_t>(image).subspan(first, count);
    const std::string text = write(range, staged.lowest());
    StagedWrites reread(kBase, kCapacity);
    Check(parse(text, reread).ok());
    Check(reread.lowest() == staged.lowest() && reread.highest() == staged.highest());
    std::fill(again.begin(), again.end(), 0xA5);
    reread.applyTo(again);
    Check(
        std::equal(range.begin(), range.end(), again.begin() + static_cast<std::ptrdiff_t>(first)));
    return 0;
}

} // namespace korvel::fuzz
