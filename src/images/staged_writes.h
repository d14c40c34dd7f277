#pragma once
// A reader's output held back until the whole file has read cleanly, so that
// a file refused halfway leaves the image exactly as it was.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "images/image_sink.h"

namespace korvel::images {

class StagedWrites final : public ImageSink {
public:
    // Data may land at addresses base .. base + capacity - 1 (index = address - base).
    StagedWrites(std::uint32_t base, std::size_t capacity) : base_(base), capacity_(capacity) {}

    ParseError accept(std::uint32_t address, std::span<const std::uint8_t> bytes) override;

    // Reserves room for about this many data bytes (a hint, to spare regrowth).
    void reserve(std::size_t bytes) { data_.reserve(bytes); }

    bool empty() const { return segments_.empty(); }
    // Lowest and highest address that received data; meaningless when empty().
    std::uint32_t lowest() const { return lowest_; }
    std::uint32_t highest() const { return highest_; }

    // Writes the staged bytes in file order: a later record wins over an
    // earlier one at the same address, as direct writes would. `image` must
    // hold at least `capacity` bytes.
    void applyTo(std::span<std::uint8_t> image) const;

private:
    struct Segment {
        std::size_t index;  // image index of the first byte
        std::size_t offset; // position in data_
        std::size_t length;
    };

    std::uint32_t base_;
    std::size_t capacity_;
    std::vector<std::uint8_t> data_;
    std::vector<Segment> segments_;
    std::uint32_t lowest_ = 0;
    std::uint32_t highest_ = 0;
};

} // namespace korvel::images
