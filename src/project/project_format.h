#pragma once
// The values and positions of the project file (".pmw"): one whole job, the
// chip, its settings and both images. Numbers are little-endian; text fields
// and section tags are scrambled with the fixed keys below, section data
// with a random pad the file itself carries.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvel::project {

inline constexpr std::array<std::uint8_t, 6> kMagic = {'D', 'a', 'n', 't', 'e', 'k'}; // plain
inline constexpr std::uint8_t kFormatVersion = 1; // written; a reader does not compare it

inline constexpr std::uint8_t kTextKey = 0x6B;   // XORed into the bytes of the three text fields
inline constexpr std::uint8_t kCfgTagKey = 0x1F; // XORed into the letters of "CFG"
inline constexpr std::uint8_t kMfmTagKey = 0x2D; // XORed into the letters of "MFM"
inline constexpr std::uint8_t kEepTagKey = 0x47; // XORed into the letters of "EEP"

inline constexpr std::string_view kCfgTag = "CFG"; // settings section
inline constexpr std::string_view kMfmTag = "MFM"; // main-flash section
inline constexpr std::string_view kEepTag = "EEP"; // NVM section
inline constexpr std::size_t kTagSize = 3;

// Header positions.
namespace header {
inline constexpr std::size_t kMagic = 0;     // 6
inline constexpr std::size_t kVersion = 6;   // 1
inline constexpr std::size_t kModelCode = 7; // 1: programmerModelCode
inline constexpr std::size_t kModelName = 8; // text field
inline constexpr std::size_t kModelNameWidth = 16;
inline constexpr std::size_t kChipName = 24; // text field
inline constexpr std::size_t kChipNameWidth = 20;
inline constexpr std::size_t kProductText = 44; // text field
inline constexpr std::size_t kProductTextWidth = 48;
inline constexpr std::size_t kLimitCount = 156;       // 4; not restored
inline constexpr std::size_t kLoadedStart = 160;      // 4; not restored
inline constexpr std::size_t kLoadedEnd = 164;        // 4; not restored
inline constexpr std::size_t kDisplayFlags = 256;     // 1
inline constexpr std::size_t kFamily = 257;           // 1: ChipFamily
inline constexpr std::size_t kFlashBytes = 258;       // 4: main flash size in bytes
inline constexpr std::size_t kNvmSize = 262;          // 2
inline constexpr std::size_t kFlashStart = 280;       // 4
inline constexpr std::size_t kNvmStart = 284;         // 4
inline constexpr std::size_t kOptionAreaStart = 288;  // 4
inline constexpr std::size_t kIgnoredByte = 304;      // 1: zero, read and ignored
inline constexpr std::size_t kSpareByte = 305;        // 1: zero, kept by nothing
inline constexpr std::size_t kFlashAcc = 306;         // 4: 16-bit value, high half 0
inline constexpr std::size_t kFlashCrc = 310;         // 4
inline constexpr std::size_t kNvmAcc = 314;           // 4
inline constexpr std::size_t kNvmCrc = 318;           // 4
inline constexpr std::size_t kSpareChecksum2 = 322;   // 4
inline constexpr std::size_t kSpareChecksum1 = 326;   // 4
inline constexpr std::size_t kPad = 354;              // the pad, drawn for each save
inline constexpr std::size_t kPadSize = 2049;         // bytes 0..254; only the first 1024 mask
inline constexpr std::size_t kSize = kPad + kPadSize; // 2403: where the sections begin
} // namespace header

// Display flags (header byte 256).
inline constexpr std::uint8_t kFlagDecimalSerial = 0x01; // serialDecimal
// "Record chip UID"; a free bit, so that older files (0 there) load with it off.
inline constexpr std::uint8_t kFlagRecordChipUid = 0x02;
inline constexpr std::uint8_t kFlagBigEndianSerial = 0x04;  // serialBigEndian
inline constexpr std::uint8_t kFlagA3Variant = 0x08;        // CurrentChip a3Variant
inline constexpr std::uint8_t kFlagSpare = 0x10;            // carried from file to file
inline constexpr std::uint8_t kFlagWriteOptionsLast = 0x20; // ProgramSettings writeOptionsLast

// Sections: masking and their sizes.
inline constexpr std::size_t kRunLength = 1024;           // data bytes per run key; pad bytes used
inline constexpr std::size_t kSettingsSectionSize = 1024; // setup block + 512 undefined bytes
inline constexpr std::size_t kCfgTagAt = header::kSize;   // 2403
inline constexpr std::size_t kSettingsAt = kCfgTagAt + kTagSize + 1; // 2407, after tag and key
inline constexpr std::size_t kMfmTagAt = kSettingsAt + kSettingsSectionSize; // 3431
inline constexpr std::size_t kFlashAt = kMfmTagAt + kTagSize + 1;            // 3435
inline constexpr std::size_t kSumSize = 4;       // byte sum of everything before it
inline constexpr std::size_t kTrailerSize = 256; // random bytes after the sum; never read

// What a reader accepts: the images' sizes.
inline constexpr std::uint32_t kMaxFlashBytes = 0x400000; // the 4 MiB main image
inline constexpr std::uint16_t kMaxNvmBytes = 4096;       // the NVM image

// Masked bytes of a section of n data bytes, with a fresh key after every full run.
constexpr std::size_t RunSectionSize(std::size_t n) {
    return n + n / kRunLength;
}

// The whole file for a main flash of `flashBytes` and an NVM of `nvmBytes`.
constexpr std::size_t ProjectFileSize(std::size_t flashBytes, std::size_t nvmBytes) {
    const std::size_t nvmSection = nvmBytes == 0 ? 0 : 1 + RunSectionSize(nvmBytes);
    return kFlashAt + RunSectionSize(flashBytes) + kTagSize + 2 + nvmSection + kSumSize +
           kTrailerSize;
}
static_assert(ProjectFileSize(32 * 1024, 1024) == 37526);

// The largest file a reader looks at: a full main image and NVM image.
inline constexpr std::size_t kMaxProjectFileSize = ProjectFileSize(kMaxFlashBytes, kMaxNvmBytes);

// The programmer model name written for a model code: 23 listed codes, and
// "Korvel200XXX" for every other code (this system's 12 among them).
std::string_view ProgrammerModelName(std::uint8_t modelCode);
inline constexpr std::string_view kDefaultProgrammerModelName = "Korvel200XXX";

} // namespace korvel::project
