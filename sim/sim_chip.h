#pragma once
// The chip in a simulated unit's socket: main flash, NVM, option bytes, a
// unique ID and a read-protection flag. Pure state; the request handler
// decides what each request does with it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chip_geometry.h"
#include "link/request_layout.h"

namespace korvel::sim {

// The family code of the FG parts: their erased flash reads 0x00, every other
// family's 0xFF.
inline constexpr std::uint8_t kFamilyCodeFg = 0x10;

// The value of an erased byte on a chip of the family `familyCode`.
constexpr std::uint8_t ErasedValueFor(std::uint8_t familyCode) {
    return familyCode == kFamilyCodeFg ? 0x00 : 0xFF;
}

// The largest memories a simulated chip takes on.
inline constexpr std::uint32_t kMaxFlashBytes = 4u << 20;
inline constexpr std::uint16_t kMaxNvmBytes = 4096;

// The NVM block requests address one region: the NVM bytes from offset 0 and
// the option bytes from this offset.
inline constexpr std::size_t kRegionOptionOffset = link::kNvmImageSize;

using Uid = std::array<std::uint8_t, link::kUidSize>;

// The 12 ID bytes of the chip in unit `unitNumber` of a simulator whose own
// part is `simulatorSeed`: the unit number in bytes 2..3, the simulator's
// part in bytes 4..7, so that units of one simulator, and of simulators
// with different seeds, never share an ID.
Uid UidForUnit(int unitNumber, std::uint32_t simulatorSeed = 0);
// The ID of the unit's `chip`-th chip programmed (0: the one it starts
// with): the unit's own bytes with the count mixed into bytes 8..11, so that
// no two chips of one unit share an ID.
Uid UidForChip(const Uid& unitUid, std::uint32_t chip);

// How the chip is found in the socket whenever a new one is put in (the
// first request, or a request describing another geometry).
struct ChipFaults {
    bool notBlank = false; // comes with data in its first flash bytes
    bool protectedAtStart = false;
    std::optional<std::uint32_t> badByteAddress; // reads back inverted in data reads
};

enum class WriteResult { Ok, OutOfRange, NotErased };

class SimChip {
public:
    SimChip(Uid uid, ChipFaults faults) : unitUid_(uid), uid_(uid), faults_(faults) {}

    // Fits the chip to `geometry`. A different geometry means another chip:
    // memory is allocated afresh, erased, with the start faults applied.
    // Geometry beyond kMaxFlashBytes / kMaxNvmBytes is refused (false).
    bool Shape(const ChipGeometry& geometry);
    const ChipGeometry& geometry() const { return geometry_; }
    std::uint8_t erasedValue() const;

    bool isProtected() const { return protected_; }
    void SetProtected(bool on) { protected_ = on; }

    // Flash, and the NVM too when `withNvm`, all erased.
    bool IsBlank(bool withNvm) const;
    // Erases the flash (and the NVM when `withNvm`) and lifts the protection.
    void Erase(bool withNvm);

    // Programs `data` at flash offset `offset`; bytes past the chip's end are
    // dropped. A program from offset 0 is a new chip in the socket: it gets
    // the next UID (see UidForChip). OutOfRange when the block starts past the end; NotErased (and
    // nothing written) when a bit would have to return to its erased state.
    WriteResult ProgramFlash(std::size_t offset, std::span<const std::uint8_t> data);
    // Programs `data` at `regionOffset` of the NVM region: NVM bytes checked as
    // flash bytes are, option bytes stored as given (the unit rewrites them
    // whole), bytes outside both dropped. OutOfRange when it touches neither.
    WriteResult ProgramNvmRegion(std::size_t regionOffset, std::span<const std::uint8_t> data);
    void WriteOptions(std::span<const std::uint8_t> firstBytes);

    // Data as a read reply carries it, with the bad-byte fault applied.
    // Flash: 4096 bytes from `offset`, erased past the end; nullopt when
    // `offset` is past the end.
    std::optional<std::vector<std::uint8_t>> ReadFlash(std::size_t offset, std::size_t count) const;
    // NVM bytes from `offset` to the NVM's end, at most `count`; nullopt when
    // there are none.
    std::optional<std::vector<std::uint8_t>> ReadNvm(std::size_t offset, std::size_t count) const;
    // `count` bytes from chip address `address`: flash, else NVM, else option
    // bytes at their region place; erased where the chip has nothing.
    std::vector<std::uint8_t> ReadAddress(std::uint32_t address, std::size_t count) const;

    std::span<const std::uint8_t> flash() const { return flash_; }
    std::span<const std::uint8_t> nvm() const { return nvm_; }
    std::span<const std::uint8_t, link::kOptionBufferSize> options() const { return options_; }
    const Uid& uid() const { return uid_; }

private:
    bool Programmable(std::uint8_t now, std::uint8_t wanted) const;
    std::uint8_t WithFault(std::uint32_t address, std::uint8_t value) const;
    std::size_t RegionStart() const;

    Uid unitUid_;
    Uid uid_;
    std::uint32_t chipsProgrammed_ = 0;
    ChipFaults faults_;
    bool shaped_ = false;
    ChipGeometry geometry_;
    std::vector<std::uint8_t> flash_;
    std::vector<std::uint8_t> nvm_;
    std::array<std::uint8_t, link::kOptionBufferSize> options_{};
    bool protected_ = false;
};

} // namespace korvel::sim
