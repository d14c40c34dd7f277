/*
 * Builds firmware images and the files that carry them, and reads the version back out of an
 * image. FirmwareImage spreads a tag and version record over the transferred bytes and fills the
 * rest from Pattern; FirmwareImageVersion gathers the same bytes again. MakeFirmwareFile wraps
 * such an image with header words, mask table, filler and checksum. The same arguments give the
 * same bytes each time.
 */
#include "firmware_image.h"

#include <algorithm>

#include "link/protocol.h"
#include "link/request_layout.h"

namespace korvel::sim {

namespace {

namespace ff = link::firmware_file;

constexpr std::uint8_t kFillerByte = 0xFF;  // the untransferred fourth bytes
constexpr std::uint16_t kBaseWord = 0x3C96; // any value; every header word is XORed with it

// Transferred bytes are those at offsets 0, 1, 2 of every group of four.
bool Transferred(std::size_t offset) {
    return offset % 4 != 3;
}

// A small fixed generator: the files come out the same every time.
class Pattern {
public:
    explicit Pattern(std::uint32_t seed) : state_(seed) {}
    std::uint8_t Next() {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on; the output is bits
        // 16 to 23 of the state.
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(state_ >> 16);
    }

private:
    std::uint32_t state_;
};

// Writes the low `width` bytes, lowest first: 0x12345678 with width 2 becomes 78 56. The width
// must not exceed 4, the size of `value`, and `out` must already reach that far.
void PutLe(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

std::vector<std::uint8_t> FirmwareImage(std::string_view version, std::size_t blocks) {
    std::string record(kFirmwareTag);
    record.append(version.substr(0, kFirmwareVersionBytes));
    // Pads a short version with zeros, so the record is 16 bytes long. Skipping each fourth byte,
    // it spans image offsets 0 to 20.
    record.resize(kFirmwareTag.size() + kFirmwareVersionBytes, '\0');
    std::vector<std::uint8_t> data(blocks * link::kFirmwareBlockData);
    Pattern pattern(static_cast<std::uint32_t>(blocks));
    std::size_t used = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (!Transferred(i))
            data[i] = kFillerByte;
        else if (used < record.size())
            data[i] = static_cast<std::uint8_t>(record[used++]);
        else
            data[i] = pattern.Next();
    }
    return data;
}

// Skips the fourth bytes whatever they hold, so it reads a generated image, where they are 0xFF,
// as well as a received one, where they are 0.
std::optional<std::string> FirmwareImageVersion(std::span<const std::uint8_t> data) {
    std::string record;
    const std::size_t wanted = kFirmwareTag.size() + kFirmwareVersionBytes;
    for (std::size_t i = 0; i < data.size() && record.size() < wanted; ++i)
        if (Transferred(i)) record.push_back(static_cast<char>(data[i]));
    if (record.size() < wanted || !record.starts_with(kFirmwareTag)) return std::nullopt;
    std::string version = record.substr(kFirmwareTag.size());
    // An eight-character version has no zero after it; find then returns npos and min keeps the
    // full length.
    version.resize(std::min(version.find('\0'), version.size()));
    if (version.empty()) return std::nullopt;
    return version;
}

std::vector<std::uint8_t> MakeFirmwareFile(std::string_view version, std::size_t blocks) {
    const std::vector<std::uint8_t> image = FirmwareImage(version, blocks);
    const std::size_t checksumAt = ff::kDataAt + image.size() + ff::kFillerSize;
    std::vector<std::uint8_t> file(checksumAt + ff::kChecksumSize, 0);

    for (std::size_t i = 0; i < ff::kMarker.size(); ++i)
        file[i] = static_cast<std::uint8_t>(ff::kMarker[i]) ^ link::kFirmwareMarkerMask;
    std::copy_n(version.begin(), std::min(version.size(), ff::kVersionSize),
                file.begin() + ff::kVersionAt);
    const auto lastAddress =
        static_cast<std::uint32_t>(ff::kFirstAddress + blocks * link::kFirmwareBlockAddresses - 1);
    PutLe(file, ff::kBaseWordAt, kBaseWord, 2);
    PutLe(file, ff::kLastAddressAt, lastAddress ^ kBaseWord, 2);
    PutLe(file, ff::kUnusedWord1At, 0x0000 ^ kBaseWord, 2);
    PutLe(file, ff::kUnusedWord2At, 0xFFFF ^ kBaseWord, 2);
    // The field keeps 16 bits, so the image must stay below 65536 bytes. A length of 59392
    // (0xE800) is stored as 0xD496, and XOR with the base word brings it back.
    PutLe(file, ff::kDataLengthAt, static_cast<std::uint32_t>(image.size()) ^ kBaseWord, 2);

    // The seed is fixed, so the table doesn't depend on version or size. The filler below
    // continues the same sequence.
    Pattern pattern(0x4B514D54);
    for (std::size_t i = 0; i < ff::kMaskTableSize; ++i)
        file[ff::kMaskTableAt + i] = pattern.Next();
    // Masked as the program unmasks: two table bytes per four data bytes, the
    // table index four bytes further per group, wrapping after 4096 bytes of a
    // table whose bytes past the file's 3290 are zero.
    const auto table = [&](std::size_t index) -> std::uint8_t {
        return index < ff::kMaskTableSize ? file[ff::kMaskTableAt + index] : 0;
    };
    // The table must be in `file` by now, as the lookup reads it from there. Bytes 4 to 7 use
    // table entries 4, 5, 4, 5, and the next group starts at entry 8.
    for (std::size_t n = 0; n < image.size(); ++n) {
        const std::size_t groupAt = (n / 4 * 4) % ff::kMaskScratchSize;
        const std::uint8_t mask = table(groupAt + (n % 2));
        file[ff::kDataAt + n] = image[n] ^ mask;
    }
    for (std::size_t i = 0; i < ff::kFillerSize; ++i)
        file[ff::kDataAt + image.size() + i] = pattern.Next();

    // Covers every byte before the checksum, so it has to come after all other writes.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < checksumAt; ++i)
        sum += file[i];
    PutLe(file, checksumAt, sum, 4);
    return file;
}

// These limits match the image: FirmwareImage would cut a longer version, and FirmwareImageVersion
// reports an empty one as none.
std::string CheckFirmwareVersion(std::string_view version) {
    if (version.empty()) return "the firmware version is empty";
    if (version.size() > kFirmwareVersionBytes)
        return "the firmware version '" + std::string(version) + "' is longer than 8 characters";
    if (version.find_first_of(" ,") != std::string_view::npos)
        return "the firmware version must not contain a space or a comma";
    return {};
}

} // namespace korvel::sim
