/*
 * Models a chip's flash, NVM, option bytes, protection and unique ID in memory, with faults that
 * can be injected. Shape must come first: it sizes the memories and sets the erased value that the
 * other operations depend on. Program calls check the target bytes before changing any, so a
 * refused write leaves the chip as it was. Reads pass through WithFault, which alters the value
 * returned and not the one stored.
 */
#include "sim_chip.h"

#include <algorithm>

namespace korvel::sim {

namespace {

constexpr std::size_t kNotBlankBytes = 16; // data a "not blank" chip comes with

} // namespace

namespace {

// One step of a xorshift generator. Zero maps to zero, so a caller has to keep zero out.
std::uint32_t XorShift(std::uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

} // namespace

Uid UidForUnit(int unitNumber, std::uint32_t simulatorSeed) {
    Uid uid{};
    const auto n = static_cast<std::uint32_t>(unitNumber);
    // A fixed lot part, the unit number, the simulator's part (a bijection of
    // its seed: two seeds never give one part) and bytes mixed from both.
    uid[0] = 0x4B;
    uid[1] = 0x56;
    uid[2] = static_cast<std::uint8_t>(n);
    uid[3] = static_cast<std::uint8_t>(n >> 8);
    // Unsigned arithmetic wraps modulo 2^32, and an odd multiplier then maps different seeds to
    // different parts.
    const std::uint32_t part = simulatorSeed * 2654435761u + 0x9E3779B9u;
    // Highest byte first: a part of 0x12345678 puts 0x12 in uid[4] and 0x78 in uid[7].
    for (int i = 0; i < 4; ++i)
        uid[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(part >> (24 - 8 * i));
    std::uint32_t x = (n * 2654435761u + 0x9E3779B9u) ^ part;
    for (std::size_t i = 8; i < uid.size(); ++i) {
        // Zero is replaced because XorShift would stay at it and leave the remaining bytes all
        // zero.
        x = XorShift(x == 0 ? 1 : x);
        uid[i] = static_cast<std::uint8_t>(x);
    }
    return uid;
}

// Mixes the chip count into bytes 8 to 11, highest byte first: chip 1 changes only uid[11], chip
// 256 only uid[10]. Different counts give different IDs, and bytes 0 to 7 still show the unit.
Uid UidForChip(const Uid& unitUid, std::uint32_t chip) {
    Uid uid = unitUid;
    for (int i = 0; i < 4; ++i)
        uid[static_cast<std::size_t>(8 + i)] ^= static_cast<std::uint8_t>(chip >> (24 - 8 * i));
    return uid;
}

std::uint8_t SimChip::erasedValue() const {
    return ErasedValueFor(geometry_.familyCode);
}

bool SimChip::Shape(const ChipGeometry& geometry) {
    // The sizes come from the request, so they are limited before memory is allocated. A refusal
    // leaves the current chip untouched.
    if (geometry.flashBytes > kMaxFlashBytes || geometry.nvmSize > kMaxNvmBytes) return false;
    // shaped_ covers the first call, when a request equal to the default geometry_ would otherwise
    // skip the set-up.
    if (shaped_ && geometry == geometry_) return true;
    shaped_ = true;
    geometry_ = geometry;
    // Read after geometry_ is replaced, since the erased value follows the new family.
    const std::uint8_t erased = erasedValue();
    flash_.assign(geometry.flashBytes, erased);
    nvm_.assign(geometry.nvmSize, erased);
    options_.fill(erased);
    // The starting faults apply to every fresh chip, so a change of geometry brings protection
    // back even after an erase.
    protected_ = faults_.protectedAtStart;
    // i + 1 is never zero here, so each byte differs from the erased value: 0xFE, 0xFD, 0xFC and
    // so on where that is 0xFF.
    if (faults_.notBlank)
        for (std::size_t i = 0; i < std::min(kNotBlankBytes, flash_.size()); ++i)
            flash_[i] = static_cast<std::uint8_t>(erased ^ (i + 1));
    return true;
}

// Option bytes do not count, and a memory of size zero counts as blank.
bool SimChip::IsBlank(bool withNvm) const {
    const std::uint8_t erased = erasedValue();
    const auto isErased = [erased](std::uint8_t b) { return b == erased; };
    return std::all_of(flash_.begin(), flash_.end(), isErased) &&
           (!withNvm || std::all_of(nvm_.begin(), nvm_.end(), isErased));
}

// The option bytes keep their values; protection goes whether or not the NVM is included.
void SimChip::Erase(bool withNvm) {
    std::fill(flash_.begin(), flash_.end(), erasedValue());
    if (withNvm) std::fill(nvm_.begin(), nvm_.end(), erasedValue());
    protected_ = false;
}

// With 0xFF as erased, 0xF0 may become 0x70 but not 0xF1, which would set a cleared bit. Otherwise
// it is the reverse: 0x0F may become 0x1F but not 0x0E. Writing the same value again is allowed.
bool SimChip::Programmable(std::uint8_t now, std::uint8_t wanted) const {
    // Programming only moves bits away from the erased state.
    return erasedValue() == 0xFF ? (wanted & ~now) == 0 : (now & ~wanted) == 0;
}

WriteResult SimChip::ProgramFlash(std::size_t offset, std::span<const std::uint8_t> data) {
    // Also keeps the subtraction below from wrapping.
    if (offset >= flash_.size()) return WriteResult::OutOfRange;
    // Data past the end of the flash is dropped, and the write still reports Ok.
    const std::size_t count = std::min(data.size(), flash_.size() - offset);
    for (std::size_t i = 0; i < count; ++i)
        if (!Programmable(flash_[offset + i], data[i])) return WriteResult::NotErased;
    std::copy_n(data.begin(), count, flash_.begin() + static_cast<std::ptrdiff_t>(offset));
    // A successful write at offset 0 counts as the next chip in the socket and gives it a new ID.
    // It is derived from unitUid_, not from the last ID, so the counts do not pile up.
    if (offset == 0) uid_ = UidForChip(unitUid_, ++chipsProgrammed_);
    return WriteResult::Ok;
}

std::size_t SimChip::RegionStart() const {
    return (geometry_.nvmStart & link::kNvmOffsetMask) >> link::kNvmOffsetShift;
}

WriteResult SimChip::ProgramNvmRegion(std::size_t regionOffset,
                                      std::span<const std::uint8_t> data) {
    const std::size_t end = regionOffset + data.size();
    const bool touchesNvm = regionOffset < nvm_.size();
    // Overlap of two half-open ranges. A block may reach NVM, option bytes or both; only one that
    // reaches neither is refused.
    const bool touchesOptions =
        regionOffset < kRegionOptionOffset + options_.size() && end > kRegionOptionOffset;
    if (!touchesNvm && !touchesOptions) return WriteResult::OutOfRange;
    // Only NVM bytes are held to the erased rule; option bytes are simply overwritten.
    for (std::size_t r = regionOffset; r < std::min(end, nvm_.size()); ++r)
        if (!Programmable(nvm_[r], data[r - regionOffset])) return WriteResult::NotErased;
    // Bytes that fall in neither area are dropped without an error.
    for (std::size_t r = regionOffset; r < end; ++r) {
        if (r < nvm_.size())
            nvm_[r] = data[r - regionOffset];
        else if (r >= kRegionOptionOffset && r < kRegionOptionOffset + options_.size())
            options_[r - kRegionOptionOffset] = data[r - regionOffset];
    }
    return WriteResult::Ok;
}

// Replaces the leading option bytes only; those beyond `firstBytes` keep their values.
void SimChip::WriteOptions(std::span<const std::uint8_t> firstBytes) {
    std::copy_n(firstBytes.begin(), std::min(firstBytes.size(), options_.size()), options_.begin());
}

// Inverts the one bad byte on its way out: a stored 0x3C reads as 0xC3. Programming and the blank
// check look at the stored value, so they do not notice it.
std::uint8_t SimChip::WithFault(std::uint32_t address, std::uint8_t value) const {
    return faults_.badByteAddress == address ? static_cast<std::uint8_t>(~value) : value;
}

std::optional<std::vector<std::uint8_t>> SimChip::ReadFlash(std::size_t offset,
                                                            std::size_t count) const {
    if (offset >= flash_.size()) return std::nullopt;
    std::vector<std::uint8_t> out(count, erasedValue());
    // Bytes beyond the flash keep the erased value set above, and the fault is not applied to
    // them.
    const std::size_t inside = std::min(count, flash_.size() - offset);
    for (std::size_t i = 0; i < inside; ++i)
        out[i] = WithFault(static_cast<std::uint32_t>(geometry_.flashStart + offset + i),
                           flash_[offset + i]);
    return out;
}

std::optional<std::vector<std::uint8_t>> SimChip::ReadNvm(std::size_t offset,
                                                          std::size_t count) const {
    if (offset >= nvm_.size()) return std::nullopt;
    std::vector<std::uint8_t> out(std::min(count, nvm_.size() - offset));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = WithFault(static_cast<std::uint32_t>(geometry_.nvmStart + offset + i),
                           nvm_[offset + i]);
    return out;
}

std::vector<std::uint8_t> SimChip::ReadAddress(std::uint32_t address, std::size_t count) const {
    std::vector<std::uint8_t> out(count, erasedValue());
    for (std::size_t i = 0; i < count; ++i) {
        // In 64 bits, so a read that runs past 0xFFFFFFFF does not wrap around to address 0.
        const std::uint64_t at = std::uint64_t{address} + i;
        std::uint8_t value = erasedValue();
        // Decided for each byte, so one read may cross from one memory into another. Flash wins if
        // the ranges overlap, and an address that belongs to nothing reads as erased.
        if (at >= geometry_.flashStart && at - geometry_.flashStart < flash_.size()) {
            value = flash_[at - geometry_.flashStart];
        } else if (at >= geometry_.nvmStart) {
            const std::uint64_t fromStart = at - geometry_.nvmStart;
            // The option bytes have their place relative to the region, not to the NVM start,
            // hence the second offset.
            const std::uint64_t region = RegionStart() + fromStart;
            if (fromStart < nvm_.size())
                value = nvm_[fromStart];
            else if (region >= kRegionOptionOffset &&
                     region < kRegionOptionOffset + options_.size())
                value = options_[region - kRegionOptionOffset];
        }
        out[i] = WithFault(static_cast<std::uint32_t>(at), value);
    }
    return out;
}

} // namespace korvel::sim
