#pragma once
// The serial number a chip gets on line: four bytes at snAddress in that
// channel's copy of the main-flash block, and the same bytes expected back
// when the block is verified. The job stays as it was frozen; the patch is
// the channel's own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chips/current_chip.h"
#include "images/serial_number_form.h"

namespace korvel::operations {

struct Job;

inline constexpr std::size_t kSerialBytes = 4;

struct SerialPatch {
    std::size_t index = 0; // in the main image: snAddress - flashStart
    // The number's bytes in the chip's order; none when the chip's number is
    // not known (a verify alone): those bytes are then not compared.
    std::optional<std::array<std::uint8_t, kSerialBytes>> bytes;

    bool Overlaps(std::size_t first, std::size_t count) const {
        return index < first + count && first < index + kSerialBytes;
    }
};

// The number's bytes, most significant first when bigEndian.
std::array<std::uint8_t, kSerialBytes> SerialBytes(std::uint32_t number, bool bigEndian);

// Where the job's chips take their on-line number; none when the job has no
// on-line serial numbers or snAddress leaves no 4 bytes inside the flash.
std::optional<SerialPatch> SerialPatchOf(const Job& job, std::optional<std::uint32_t> number);

// The job's main image with the patch applied (the image is extended with
// zeros when the patch reaches past it, as the block encoders send them).
std::vector<std::uint8_t> PatchedImage(std::span<const std::uint8_t> image,
                                       const SerialPatch& patch);

// The serial-number controls checked before anything is sent: the text of
// the first control that cannot be used, naming it and its value (e.g.
// "GainEdit=0x00: the increment must be 1 to 0xFFFF"); empty when they are
// fine or serial numbers are off. `chip` bounds serialAddress.
std::string SerialNumberFormError(const images::SerialNumberForm& form,
                                  const chips::CurrentChip& chip);

} // namespace korvel::operations
