/*
 * Checks a firmware image held in memory and returns either its unmasked data or an error with a
 * reason. LoadFirmwareFile goes from cheap checks to dear ones: size, marker, header fields,
 * checksum, address range, and only then the unmasking. Each size check comes before the reads
 * that depend on it, so the order must stay. Once the version field has been read, failures carry
 * it too.
 */
#include "operations/firmware/firmware_file.h"

#include <algorithm>
#include <cstdio>

#include "link/byte_order.h"
#include "link/request_layout.h"

namespace korvel::operations {

namespace {

namespace ff = link::firmware_file;

// Leaves `firmware` empty, which is what makes valid() return false.
FirmwareLoad Invalid(FirmwareFileError error, std::string reason,
                     const std::array<char, link::kVersionTokenMax>& version = {}) {
    FirmwareLoad load;
    load.version = version;
    load.error = error;
    load.reason = std::move(reason);
    return load;
}

// A format with one placeholder simply ignores `b`; text beyond 159 characters is cut.
std::string Format(const char* format, unsigned a, unsigned b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

FirmwareLoad TooShort(std::size_t size, std::size_t needed,
                      const std::array<char, link::kVersionTokenMax>& version = {}) {
    return Invalid(FirmwareFileError::TooShort,
                   Format("the file ends before its layout does (%u bytes, %u needed)",
                          static_cast<unsigned>(size), static_cast<unsigned>(needed)),
                   version);
}

// The caller must have checked that the file is at least as long as the marker.
bool MarkerMatches(std::span<const std::uint8_t> file) {
    for (std::size_t i = 0; i < ff::kMarker.size(); ++i) {
        const std::uint8_t b = file[i];
        // A zero byte is stored unmasked, so it stands for itself instead of being XORed with the
        // mask.
        const std::uint8_t plain = b == 0 ? 0 : b ^ link::kFirmwareMarkerMask;
        if (plain != static_cast<std::uint8_t>(ff::kMarker[i])) return false;
    }
    return true;
}

// The data are masked with the table, two table bytes per four data bytes;
// the table index advances by four bytes per four data bytes and wraps after
// the 4096-byte scratch table, whose bytes past the file's table are zero.
std::vector<std::uint8_t> UnmaskData(std::span<const std::uint8_t> masked,
                                     std::span<const std::uint8_t> table) {
    std::array<std::uint8_t, ff::kMaskScratchSize> scratch{};
    // The table must not be larger than the scratch array; the rest stays zero, and XOR with zero
    // leaves data unchanged.
    std::copy(table.begin(), table.end(), scratch.begin());
    std::vector<std::uint8_t> data(masked.size());
    std::size_t t = 0;
    // Only whole groups of four are unmasked; a remainder would stay zero, so the caller passes a
    // size rounded up to the data group.
    for (std::size_t n = 0; n + 3 < masked.size(); n += 4) {
        data[n] = masked[n] ^ scratch[2 * t];
        data[n + 1] = masked[n + 1] ^ scratch[2 * t + 1];
        data[n + 2] = masked[n + 2] ^ scratch[2 * t];
        data[n + 3] = masked[n + 3] ^ scratch[2 * t + 1];
        // With t = 2 the second group uses scratch bytes 4 and 5, each twice. After 2046 the index
        // returns to 0, so the pattern repeats every 4096 data bytes.
        t = (t + 2) & 0x7FF;
    }
    return data;
}

} // namespace

std::uint16_t LoadedFirmware::blockCount() const {
    // Without this test the subtraction below would go negative and give a meaningless count.
    if (firmwareEnd < ff::kFirstAddress) return 0;
    // The end address is inclusive, hence the + 1: 0x1000 and 0x13FF both give one block, 0x1400
    // gives two.
    return static_cast<std::uint16_t>(
        (firmwareEnd - ff::kFirstAddress) / link::kFirmwareBlockAddresses + 1);
}

std::string LoadedFirmware::versionText() const {
    // A version that fills the whole field has no zero byte; the search then stops at the end of
    // the array.
    const auto end = std::find(version.begin(), version.end(), '\0');
    return {version.begin(), end};
}

FirmwareLoad LoadFirmwareFile(std::span<const std::uint8_t> file) {
    if (file.size() > ff::kMaxFileSize)
        return Invalid(FirmwareFileError::TooLong,
                       Format("the file is larger than %u bytes (%u bytes)",
                              static_cast<unsigned>(ff::kMaxFileSize),
                              static_cast<unsigned>(file.size())));
    if (file.size() < ff::kMarker.size()) return TooShort(file.size(), ff::kDataAt);
    // The marker is tested before the full header length, so a short file of another kind is
    // reported as BadMarker, not as TooShort.
    if (!MarkerMatches(file))
        return Invalid(FirmwareFileError::BadMarker,
                       "the file does not begin with the marker of a firmware file");
    if (file.size() < ff::kDataAt) return TooShort(file.size(), ff::kDataAt);

    LoadedFirmware firmware;
    if (file[ff::kVersionAt] == 'V')
        std::copy_n(file.begin() + ff::kVersionAt, ff::kVersionSize, firmware.version.begin());
    const auto& version = firmware.version;
    // The base word masks both the end address and the length: a stored 0x0234 with base 0x1234
    // gives 0x1000.
    const std::uint16_t base = link::GetLe16(file, ff::kBaseWordAt);
    firmware.firmwareEnd = link::GetLe16(file, ff::kLastAddressAt) ^ base;
    const std::size_t length = link::GetLe16(file, ff::kDataLengthAt) ^ base;
    // Rounds up to whole groups: with groups of 16, a length of 17 becomes 32 and 0 stays 0.
    const std::size_t dataSize = (length + ff::kDataGroup - 1) / ff::kDataGroup * ff::kDataGroup;
    const std::size_t checksumAt = ff::kDataAt + dataSize + ff::kFillerSize;
    if (file.size() < checksumAt + ff::kChecksumSize)
        return TooShort(file.size(), checksumAt + ff::kChecksumSize, version);

    // The sum covers the raw bytes from the marker through the filler, still masked. Bytes after
    // the checksum are not counted.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < checksumAt; ++i)
        sum += file[i];
    const std::uint32_t stored = link::GetLe32(file, checksumAt);
    if (stored != sum)
        return Invalid(
            FirmwareFileError::BadChecksum,
            Format("the checksum does not match the file (stored 0x%08x, sum 0x%08x)", stored, sum),
            version);

    // Must precede the next check: blockCount() is 0 for such an address, so no data would seem to
    // be needed.
    if (firmware.firmwareEnd < ff::kFirstAddress)
        return Invalid(FirmwareFileError::EndBelowStart,
                       Format("the last firmware address 0x%04x lies below 0x%04x",
                              firmware.firmwareEnd, ff::kFirstAddress),
                       version);
    // The last block counts in full even if the end address lies at its start: 0x1400 needs two
    // blocks, 4096 bytes.
    const std::size_t needed = std::size_t{firmware.blockCount()} * link::kFirmwareBlockData;
    if (needed > dataSize)
        return Invalid(FirmwareFileError::EndBeyondData,
                       Format("the last firmware address 0x%04x lies beyond the data (%u bytes)",
                              firmware.firmwareEnd, static_cast<unsigned>(dataSize)),
                       version);

    firmware.data = UnmaskData(file.subspan(ff::kDataAt, dataSize),
                               file.subspan(ff::kMaskTableAt, ff::kMaskTableSize));
    // `error` keeps its default on success, so callers must go by valid().
    FirmwareLoad load;
    load.version = version;
    load.firmware = std::move(firmware);
    return load;
}

} // namespace korvel::operations
