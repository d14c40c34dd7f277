/*
 * Works out where a chip's serial number sits in the flash image and checks the number controls
 * beforehand. SerialPatchOf turns a frozen job and a number into an index with four bytes, and
 * PatchedImage lays them over a copy, so channels can share one job image. SerialNumberFormError
 * applies the same flash bounds to the typed address.
 */
#include "operations/settings/serial_patch.h"

#include <algorithm>
#include <cstdio>

#include "images/serial_number_text.h"
#include "operations/commands/job.h"

namespace korvel::operations {

namespace {

std::size_t FlashBytes(const chips::CurrentChip& chip) {
    return std::size_t{chip.flashSizeKB} * 1024;
}

// snAddress as an index into the main image, when 4 bytes fit in the flash.
std::optional<std::size_t> SerialIndex(std::uint32_t address, const chips::CurrentChip& chip) {
    // Must come before the subtraction, which would otherwise wrap to a huge index.
    if (address < chip.flashStart) return std::nullopt;
    const std::size_t index = address - chip.flashStart;
    // With 64 KB of flash, index 65532 is the last accepted, as 65532 + 4 = 65536; 65533 is
    // refused.
    if (index + kSerialBytes > FlashBytes(chip)) return std::nullopt;
    return index;
}

} // namespace

std::array<std::uint8_t, kSerialBytes> SerialBytes(std::uint32_t number, bool bigEndian) {
    std::array<std::uint8_t, kSerialBytes> bytes{};
    // Takes the lowest byte first: 0x12345678 gives 78 56 34 12, and the reversal for big endian
    // gives 12 34 56 78.
    for (std::size_t i = 0; i < kSerialBytes; ++i)
        bytes[i] = static_cast<std::uint8_t>(number >> (8 * i));
    if (bigEndian) std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

std::optional<SerialPatch> SerialPatchOf(const Job& job, std::optional<std::uint32_t> number) {
    if (!job.onlineSerial || job.settings.snEnable != images::kSnEnabled) return std::nullopt;
    const auto index = SerialIndex(job.settings.snAddress, job.chip);
    if (!index) return std::nullopt;
    SerialPatch patch{*index, std::nullopt};
    // Without a number the patch still carries its index, so the place is known though the bytes
    // are not.
    if (number) patch.bytes = SerialBytes(*number, (job.settings.modeFlags & kModeBigEndian) != 0);
    return patch;
}

std::vector<std::uint8_t> PatchedImage(std::span<const std::uint8_t> image,
                                       const SerialPatch& patch) {
    std::vector<std::uint8_t> copy(image.begin(), image.end());
    if (!patch.bytes) return copy;
    // An image of 10 bytes with index 12 grows to 16, bytes 10 and 11 being zero; the copy below
    // needs that room.
    if (copy.size() < patch.index + kSerialBytes) copy.resize(patch.index + kSerialBytes, 0);
    std::copy(patch.bytes->begin(), patch.bytes->end(),
              copy.begin() + static_cast<std::ptrdiff_t>(patch.index));
    return copy;
}

std::string SerialNumberFormError(const images::SerialNumberForm& form,
                                  const chips::CurrentChip& chip) {
    if (!form.serialNumbersOn.checked) return {};
    const std::string& gain = form.serialIncrement.text;
    const auto increment = images::ReadIntegerText(gain);
    if (!increment || *increment < 1 || *increment > 0xFFFF)
        return "GainEdit=" + gain + ": the increment must be a number from 1 to 0xFFFF";
    const std::string& start = form.serialStart.text;
    const auto value = images::ReadIntegerText(start);
    if (!value || *value < 0 || *value > 0xFFFFFFFFLL)
        return "SNEdit1=" + start + ": the serial number must be a number from 0 to 0xFFFFFFFF";
    const std::string& addressText = form.serialAddress.text;
    const auto address = images::ReadIntegerText(addressText);
    // The range test comes first so that the cast to 32 bits loses nothing. A flash size of 0
    // skips the flash bound.
    if (!address || *address < 0 || *address > 0xFFFFFFFFLL ||
        (chip.flashSizeKB != 0 && !SerialIndex(static_cast<std::uint32_t>(*address), chip))) {
        char range[80];
        std::snprintf(range, sizeof range, "0x%08X to 0x%08X",
                      static_cast<unsigned>(chip.flashStart),
                      static_cast<unsigned>(chip.flashStart + FlashBytes(chip) - kSerialBytes));
        return "AddrEdit=" + addressText +
               ": the serial number's 4 bytes must lie in the chip's flash (an address from " +
               range + ")";
    }
    return {};
}

} // namespace korvel::operations
