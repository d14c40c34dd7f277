#include "images/staged_writes.h"

#include <algorithm>
#include <cstring>

namespace korvel::images {

ParseError StagedWrites::accept(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return ParseError::None;
    if (address < base_) return ParseError::BelowImage;
    const std::uint64_t index = std::uint64_t{address} - base_;
    if (index + bytes.size() > capacity_) return ParseError::BeyondImage;

    const auto last = static_cast<std::uint32_t>(address + bytes.size() - 1);
    if (segments_.empty()) {
        lowest_ = address;
        highest_ = last;
    } else {
        lowest_ = std::min(lowest_, address);
        highest_ = std::max(highest_, last);
    }

    // Records that continue the previous one (the usual case) extend its
    // segment, so a sequential file costs one segment, not one per record.
    const std::size_t offset = data_.size();
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    if (!segments_.empty()) {
        Segment& prev = segments_.back();
        if (prev.index + prev.length == index) {
            prev.length += bytes.size();
            return ParseError::None;
        }
    }
    segments_.push_back({static_cast<std::size_t>(index), offset, bytes.size()});
    return ParseError::None;
}

void StagedWrites::applyTo(std::span<std::uint8_t> image) const {
    for (const Segment& s : segments_) {
        if (s.index + s.length > image.size()) continue; // never outside the image
        std::memcpy(image.data() + s.index, data_.data() + s.offset, s.length);
    }
}

} // namespace korvel::images
