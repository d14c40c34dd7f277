#include <algorithm>
#include <utility>

#include "chips/chip_catalogue.h"
#include "images/memory_image.h"
#include "link/byte_order.h"
#include "link/chip_block.h"
#include "project/masked_runs.h"
#include "project/project_file.h"

namespace korvel::project {

static_assert(kMaxFlashBytes == images::kMainImageSize && kMaxNvmBytes == images::kNvmImageSize);

namespace {

// Reads forward through the file, keeping the running byte sum of all it
// took. A read past the end takes nothing, leaves the value zero and marks
// the file as ended early.
class ByteReader {
public:
    explicit ByteReader(std::span<std::uint8_t> file) : file_(file) {}

    std::span<std::uint8_t> Take(std::size_t n) {
        if (ended_ || n > file_.size() - pos_) {
            ended_ = true;
            return {};
        }
        const auto bytes = file_.subspan(pos_, n);
        pos_ += n;
        sum_ += ByteSum(bytes);
        return bytes;
    }
    void Skip(std::size_t n) { Take(n); }
    std::uint8_t U8() {
        const auto b = Take(1);
        return b.empty() ? 0 : b[0];
    }
    std::uint16_t U16() {
        const auto b = Take(2);
        return link::GetLe16(b, 0);
    }
    std::uint32_t U32() {
        const auto b = Take(4);
        return link::GetLe32(b, 0);
    }
    std::string Text(std::size_t width) { return ReadScrambledText(Take(width), kTextKey); }
    bool TagIs(std::string_view tag, std::uint8_t key) {
        const auto bytes = Take(kTagSize);
        return !bytes.empty() && ReadScrambledText(bytes, key) == tag;
    }

    std::span<std::uint8_t> file() const { return file_; }
    std::size_t position() const { return pos_; }
    std::uint32_t sum() const { return sum_; }
    bool ended() const { return ended_; }

private:
    std::span<std::uint8_t> file_;
    std::size_t pos_ = 0;
    std::uint32_t sum_ = 0;
    bool ended_ = false;
};

// The settings section: a run key and one run, unmasked into `out`.
void ReadSettingsRun(ByteReader& in, std::span<std::uint8_t> out,
                     std::span<const std::uint8_t> pad) {
    const std::uint8_t key = in.U8();
    MaskRun(in.Take(out.size()), out, pad, key);
}

// A run key and `count` masked bytes in runs, each full run followed by a
// fresh key. The runs are unmasked where they stand and moved together over
// the keys, so the data lie contiguous from the returned position.
std::size_t UnmaskRunsInPlace(ByteReader& in, std::size_t count,
                              std::span<const std::uint8_t> pad) {
    std::uint8_t key = in.U8();
    const std::size_t start = in.position();
    std::size_t to = start;
    for (std::size_t done = 0; done < count && !in.ended();) {
        const std::size_t n = std::min(kRunLength, count - done);
        const auto run = in.Take(n); // summed as it stands, before it is changed
        MaskRun(run, in.file().subspan(to, run.size()), pad, key);
        to += n;
        done += n;
        if (n == kRunLength) key = in.U8();
    }
    return start;
}

void ReadHeaderFields(ByteReader& in, ProjectHeader& h, std::uint32_t& flashBytes) {
    h.version = in.U8();
    h.programmerModelCode = in.U8();
    h.programmerModelName = in.Text(header::kModelNameWidth);
    h.chipName = in.Text(header::kChipNameWidth);
    h.productText = in.Text(header::kProductTextWidth);
    in.Skip(header::kLimitCount - (header::kProductText + header::kProductTextWidth));
    h.limitCount = in.U32();
    h.loadedStart = in.U32();
    h.loadedEnd = in.U32();
    in.Skip(header::kDisplayFlags - (header::kLoadedEnd + 4));
    h.displayFlags = in.U8();
    h.family = in.U8();
    flashBytes = in.U32();
    h.nvmSize = in.U16();
    in.Skip(header::kFlashStart - (header::kNvmSize + 2));
    h.flashStart = in.U32();
    h.nvmStart = in.U32();
    h.optionAreaStart = in.U32();
    in.Skip(header::kIgnoredByte - (header::kOptionAreaStart + 4));
    in.U8(); // the ignored byte
    h.spareByte = in.U8();
    h.flashAcc = in.U32();
    h.flashCrc = in.U32();
    h.nvmAcc = in.U32();
    h.nvmCrc = in.U32();
    h.spareChecksum2 = in.U32();
    h.spareChecksum1 = in.U32();
    in.Skip(header::kPad - (header::kSpareChecksum1 + 4));
}

// What the images and the catalogue must accept before anything is applied:
// the chip, and the sizes the setup block gives the chip.
ProjectStatus CheckChipAndSizes(ProjectContents& c) {
    const auto family = chips::ChipFamilyFromByte(c.header.family);
    const auto model = chips::FindCatalogueModel(c.header.chipName);
    if (!family || !model || model->family != *family) return ProjectStatus::UnknownChip;
    c.header.chipName = model->name; // as the catalogue spells it

    const link::ChipBlock block = link::ReadChipBlock(
        c.setupBlock().subspan<link::setup_block::kChipBlock, link::kChipBlockSize>());
    if (std::uint32_t{block.flashSizeKB} * 1024 > kMaxFlashBytes || block.nvmSize > kMaxNvmBytes)
        return ProjectStatus::BeyondImages;
    return ProjectStatus::Success;
}

ProjectStatus Parse(ProjectContents& c) {
    ByteReader in(c.storage);

    const auto magic = in.Take(kMagic.size());
    if (magic.empty() || !std::equal(magic.begin(), magic.end(), kMagic.begin()))
        return ProjectStatus::NotProjectFile;
    std::uint32_t flashBytes = 0;
    ReadHeaderFields(in, c.header, flashBytes);
    const auto pad = in.Take(header::kPadSize);
    if (in.ended()) return ProjectStatus::SumMismatch;
    // Larger than the image: refused before any of it is unmasked.
    if (flashBytes > kMaxFlashBytes) return ProjectStatus::BeyondImages;
    const auto mask = pad.first(kRunLength);

    // A section whose tag does not match is not read; the next tag is read
    // where that section would have begun.
    ProjectStatus tags = ProjectStatus::Success;
    if (in.TagIs(kCfgTag, kCfgTagKey))
        ReadSettingsRun(in, c.settingsSection, mask);
    else
        tags = ProjectStatus::CfgTagMismatch;

    if (in.TagIs(kMfmTag, kMfmTagKey)) {
        c.flashAt = UnmaskRunsInPlace(in, flashBytes, mask);
        c.flashBytes = flashBytes;
    } else {
        tags = ProjectStatus::MfmTagMismatch;
    }

    if (in.TagIs(kEepTag, kEepTagKey)) {
        const std::uint16_t count = in.U16();
        if (count > kMaxNvmBytes) return ProjectStatus::BeyondImages;
        if (count != 0) {
            c.nvmAt = UnmaskRunsInPlace(in, count, mask);
            c.nvmBytes = count;
        }
    } else {
        tags = ProjectStatus::EepTagMismatch;
    }

    const std::uint32_t sum = in.sum();
    const std::uint32_t storedSum = in.U32();
    if (tags != ProjectStatus::Success) return tags;
    if (in.ended() || storedSum != sum) return ProjectStatus::SumMismatch;
    return CheckChipAndSizes(c);
}

} // namespace

ProjectReadResult ReadProjectInPlace(std::vector<std::uint8_t>&& file) {
    ProjectReadResult result;
    result.contents.storage = std::move(file);
    result.status = Parse(result.contents);
    // Nothing of a refused file is offered as image data.
    if (!result.ok()) result.contents.flashBytes = result.contents.nvmBytes = 0;
    return result;
}

ProjectReadResult ReadProject(std::span<const std::uint8_t> file) {
    return ReadProjectInPlace(std::vector<std::uint8_t>(file.begin(), file.end()));
}

} // namespace korvel::project
