/*
 * Lays out a project file in one buffer whose size is worked out beforehand. WriteProject fills
 * the pad first, since its leading bytes mask the data runs, then puts the header at fixed offsets
 * and the settings, flash and NVM sections one behind the other, with `at` carrying the position
 * along. A byte sum over everything so far follows, and random bytes fill what is left. The reader
 * walks the same order, so a change to the sections or their keys must be made on both sides.
 */
#include <algorithm>
#include <limits>

#include "link/byte_order.h"
#include "project/masked_runs.h"
#include "project/project_file.h"

namespace korvel::project {
namespace {

void PutTag(std::span<std::uint8_t> out, std::size_t at, std::string_view tag, std::uint8_t key) {
    PutScrambledText(out.subspan(at, kTagSize), tag, key);
}

// A run key, then the data masked in runs with a fresh key after every full
// run (when `keyAfterFullRuns`). Returns the position after the section.
std::size_t PutRuns(std::span<std::uint8_t> out, std::size_t at, std::span<const std::uint8_t> data,
                    std::span<const std::uint8_t> pad, bool keyAfterFullRuns,
                    operations::RandomSource& random) {
    // The key is stored unmasked ahead of its run, because the reader needs it to undo the mask.
    // Empty data still get this one key.
    std::uint8_t key = random.Byte();
    out[at++] = key;
    for (std::size_t done = 0; done < data.size();) {
        const std::size_t n = std::min(kRunLength, data.size() - done);
        MaskRun(data.subspan(done, n), out.subspan(at, n), pad, key);
        at += n;
        done += n;
        // A full run at the very end is followed by a key too, and the reader takes it. Data of 2
        // * kRunLength bytes thus use three keys, kRunLength + 1 bytes only two.
        if (n == kRunLength && keyAfterFullRuns) {
            key = random.Byte();
            out[at++] = key;
        }
    }
    return at;
}

// The gaps between fields are not written and keep the zeros of the new buffer; the reader skips
// them, yet they count in the sum.
void PutHeader(std::span<std::uint8_t> out, const ProjectHeader& h, std::uint32_t flashBytes) {
    namespace hd = header;
    std::copy(kMagic.begin(), kMagic.end(), out.begin() + hd::kMagic);
    out[hd::kVersion] = h.version;
    out[hd::kModelCode] = h.programmerModelCode;
    PutScrambledText(out.subspan(hd::kModelName, hd::kModelNameWidth),
                     ProgrammerModelName(h.programmerModelCode), kTextKey);
    PutScrambledText(out.subspan(hd::kChipName, hd::kChipNameWidth), h.chipName, kTextKey);
    PutScrambledText(out.subspan(hd::kProductText, hd::kProductTextWidth), h.productText, kTextKey);
    link::PutLe32(out, hd::kLimitCount, h.limitCount);
    link::PutLe32(out, hd::kLoadedStart, h.loadedStart);
    link::PutLe32(out, hd::kLoadedEnd, h.loadedEnd);
    out[hd::kDisplayFlags] = h.displayFlags;
    out[hd::kFamily] = h.family;
    // This is the length the reader uses for the flash section, so it must equal the bytes really
    // written there. The NVM section carries its own count instead.
    link::PutLe32(out, hd::kFlashBytes, flashBytes);
    link::PutLe16(out, hd::kNvmSize, h.nvmSize);
    link::PutLe32(out, hd::kFlashStart, h.flashStart);
    link::PutLe32(out, hd::kNvmStart, h.nvmStart);
    link::PutLe32(out, hd::kOptionAreaStart, h.optionAreaStart);
    out[hd::kSpareByte] = h.spareByte;
    link::PutLe32(out, hd::kFlashAcc, h.flashAcc);
    link::PutLe32(out, hd::kFlashCrc, h.flashCrc);
    link::PutLe32(out, hd::kNvmAcc, h.nvmAcc);
    link::PutLe32(out, hd::kNvmCrc, h.nvmCrc);
    link::PutLe32(out, hd::kSpareChecksum2, h.spareChecksum2);
    link::PutLe32(out, hd::kSpareChecksum1, h.spareChecksum1);
}

} // namespace

std::vector<std::uint8_t> WriteProject(const ProjectWriteInput& input,
                                       operations::RandomSource& random) {
    // The NVM count is a 16-bit field.
    const std::span<const std::uint8_t> nvm = input.nvm.first(
        std::min<std::size_t>(input.nvm.size(), std::numeric_limits<std::uint16_t>::max()));
    // The flash count is a 32-bit header field; the limit keeps the cast below from losing bits.
    const std::span<const std::uint8_t> flash = input.flash.first(
        std::min<std::size_t>(input.flash.size(), std::numeric_limits<std::uint32_t>::max()));

    std::vector<std::uint8_t> file(ProjectFileSize(flash.size(), nvm.size()), 0);
    const std::span<std::uint8_t> out(file);

    const std::span<std::uint8_t> pad = out.subspan(header::kPad, header::kPadSize);
    for (std::uint8_t& b : pad)
        b = random.Byte();
    const std::span<const std::uint8_t> mask = pad.first(kRunLength);
    PutHeader(out, input.header, static_cast<std::uint32_t>(flash.size()));

    PutTag(out, kCfgTagAt, kCfgTag, kCfgTagKey);
    std::array<std::uint8_t, kSettingsSectionSize> settings{}; // the second half stays zero
    std::copy(input.setupBlock.begin(), input.setupBlock.end(), settings.begin());
    // The reader takes a single key for this whole section. A fresh key after a full run would
    // shift the remaining bytes and the next tag.
    std::size_t at = PutRuns(out, kCfgTagAt + kTagSize, settings, mask, false, random);

    PutTag(out, at, kMfmTag, kMfmTagKey);
    at = PutRuns(out, at + kTagSize, flash, mask, true, random);

    PutTag(out, at, kEepTag, kEepTagKey);
    at += kTagSize;
    link::PutLe16(out, at, static_cast<std::uint16_t>(nvm.size()));
    at += 2;
    // With no NVM data the zero count stands alone, without a run key, just as the reader expects.
    if (!nvm.empty()) at = PutRuns(out, at, nvm, mask, true, random);

    // Summed over the masked bytes as stored, pad and tags included, but not over the sum itself.
    // It has to wait until the sections are final.
    link::PutLe32(out, at, ByteSum(out.first(at)));
    at += kSumSize;
    // These bytes lie behind the sum, so they are not covered by it and the reader does not look
    // at them.
    for (std::uint8_t& b : out.subspan(at))
        b = random.Byte();
    return file;
}

} // namespace korvel::project
