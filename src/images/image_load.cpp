/*
 * Loads HEX, S-record or raw binary contents into the main or NVM image and reports the outcome.
 * Text formats are parsed into staged writes and binaries are checked for size, so a refusal
 * returns before the image changes. A main load also tracks which addresses reach the chip, then
 * writes the bytes, records the loaded range and, for CPT, may copy the option area. Checksums and
 * view refreshes come last because they describe the finished image. The two file variants read
 * the disk and hand the bytes to the same routines.
 */
#include "images/image_load.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "images/file_io.h"
#include "images/image_messages.h"
#include "images/image_refresh.h"
#include "images/intel_hex_reader.h"
#include "images/raw_binary.h"
#include "images/srec_reader.h"
#include "images/staged_writes.h"

namespace korvel::images {
namespace {

constexpr std::string_view kUnknownFileType =
    "the file type is not one that can be read (.HEX, .S19, .S28, .S37, .BIN)";
constexpr std::uint32_t kOptionAreaSize = 1024;
constexpr std::string_view kNoDataInFlash = "no data inside the chip's flash";

ImageReport Refused(std::string_view path, std::uint32_t line, std::string_view reason) {
    ImageReport r;
    std::string text = LoadRefusedText(path, line, reason);
    r.message(text);
    r.messageBox = std::move(text);
    return r;
}

ImageReport Refused(std::string_view path, ParseResult result) {
    return Refused(path, result.line, ParseErrorText(result.error));
}

// Cuts after the last slash of either kind; a path without one is returned whole, and one ending
// in a slash gives an empty name. The result points into `path` and must not outlive it.
std::string_view FileName(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::span<const char> AsText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Reads a HEX or S-record file into the staging area through `sink`.
ParseResult ParseText(ObjectFormat format, std::span<const std::uint8_t> contents,
                      StagedWrites& staged, ImageSink& sink) {
    staged.reserve(contents.size() / 2); // never less than the data the text holds
    return format == ObjectFormat::IntelHex ? ParseIntelHex(AsText(contents), sink)
                                            : ParseSRecord(AsText(contents), sink);
}

// Where a raw binary goes in the main image, or why it cannot go there.
struct BinPlacement {
    ParseError error = ParseError::None;
    // Offset into the main image, meaningful only when error is None.
    std::size_t index = 0;
};

BinPlacement PlaceBinary(std::int32_t binOffset, std::size_t size) {
    if (size == 0) return {ParseError::NoData};
    if (binOffset < 0) return {ParseError::BelowImage};
    // Rounded down to a 16-byte boundary: an offset of 0x1234 puts the first byte at 0x1230.
    const std::size_t index = static_cast<std::uint32_t>(binOffset) & ~0xFU;
    // The index is tested first so that the subtraction cannot wrap; subtracting also avoids the
    // overflow that index + size could have.
    if (index >= kMainImageSize || size > kMainImageSize - index) return {ParseError::BeyondImage};
    return {ParseError::None, index};
}

// Both ends are inclusive, so a range can reach 0xFFFFFFFF, but it has no way to say that it is
// empty.
struct AddressRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// Where a file's data lie against the parts of the chip they can reach: the
// flash and, for CPT, the option area a load copies to the option view.
// Data anywhere else sit in the image but are never programmed.
class ChipCoverage {
public:
    explicit ChipCoverage(const ImageGeometry& g) {
        used_.push_back({g.flashStart, g.flashEnd});
        // Requiring the option area to lie above the flash keeps used_ in ascending order, which
        // the gap walk below relies on. The second test keeps the area's last address within 32
        // bits.
        if (g.family == ImageFamily::CPT && g.nvmStart > g.flashEnd &&
            g.nvmStart <= UINT32_MAX - (kOptionAreaSize - 1))
            used_.push_back({g.nvmStart, g.nvmStart + (kOptionAreaSize - 1)});
        // The gaps around and between the used areas.
        std::uint64_t next = 0;
        // A flash at 0x08000000 to 0x0800FFFF alone leaves the gaps 0 to 0x07FFFFFF and 0x08010000
        // to 0xFFFFFFFF. `next` is 64-bit so that an area ending at 0xFFFFFFFF leaves no gap above
        // it.
        for (const AddressRange& u : used_) {
            if (u.first > next) gaps_.push_back({{static_cast<std::uint32_t>(next), u.first - 1}});
            next = std::uint64_t{u.last} + 1;
        }
        if (next <= UINT32_MAX) gaps_.push_back({{static_cast<std::uint32_t>(next), UINT32_MAX}});
    }

    // Sinks the reader's records into `staged` and notes where they lie.
    class Recorder final : public ImageSink {
    public:
        Recorder(ChipCoverage& coverage, StagedWrites& staged)
            : coverage_(coverage), staged_(staged) {}
        // Staging comes first, so a record it rejects is not counted as coverage. Empty records
        // are skipped because size - 1 would wrap.
        ParseError accept(std::uint32_t address, std::span<const std::uint8_t> bytes) override {
            const ParseError error = staged_.accept(address, bytes);
            if (error == ParseError::None && !bytes.empty())
                coverage_.add(address, static_cast<std::uint32_t>(address + (bytes.size() - 1)));
            return error;
        }

    private:
        ChipCoverage& coverage_;
        StagedWrites& staged_;
    };

    // One range can touch several areas, so each gap keeps only its clipped share. With flash
    // ending at 0x0800FFFF, data from 0x0800FFF0 to 0x0801000F reach the chip and also mark
    // 0x08010000 to 0x0801000F in the gap above.
    void add(std::uint32_t first, std::uint32_t last) {
        for (const AddressRange& u : used_)
            if (first <= u.last && last >= u.first) reachesChip_ = true;
        for (Gap& gap : gaps_) {
            if (first > gap.area.last || last < gap.area.first) continue;
            const std::uint32_t lo = std::max(first, gap.area.first);
            const std::uint32_t hi = std::min(last, gap.area.last);
            gap.data = gap.any
                           ? AddressRange{std::min(gap.data.first, lo), std::max(gap.data.last, hi)}
                           : AddressRange{lo, hi};
            gap.any = true;
        }
    }

    bool reachesChip() const { return reachesChip_; }

    // From the lowest to the highest data address of each gap that holds any.
    std::vector<AddressRange> outside() const {
        // Only the extremes of each gap are kept, so a range may span addresses that no record
        // filled. The ranges come out in ascending order.
        std::vector<AddressRange> ranges;
        for (const Gap& gap : gaps_)
            if (gap.any) ranges.push_back(gap.data);
        return ranges;
    }

private:
    struct Gap {
        AddressRange area;
        // Tells an untouched gap from one with data at address 0; without it the initial zeros
        // would pull the lowest address down to 0.
        bool any = false;
        AddressRange data{};
    };
    std::vector<AddressRange> used_;
    std::vector<Gap> gaps_;
    bool reachesChip_ = false;
};

// For CPT: the option area an object file brought goes to the NVM image and
// the option buffer.
OptionAreaCopy CopyOptionArea(MemoryImage& image, const ImageGeometry& geometry) {
    const std::size_t from = geometry.nvmStart & kViewIndexMask;
    // The NVM image receives all 1024 bytes, while the option buffer takes the first 256, from
    // which the data length is worked out.
    std::memcpy(image.nvmImage.data(), image.mainImage.data() + from, kOptionAreaSize);
    OptionAreaCopy copy;
    std::copy_n(image.nvmImage.begin(), copy.optionBytes.size(), copy.optionBytes.begin());
    copy.optionDataLength = OptionDataLength(copy.optionBytes);
    return copy;
}

} // namespace

std::uint8_t OptionDataLength(std::span<const std::uint8_t, 256> optionBytes) {
    // Searches back for the last byte that is not 0xFF and rounds up to whole 16-byte rows: a last
    // byte at index 0x12 gives 0x20. A buffer of nothing but 0xFF gives 0.
    for (std::size_t i = optionBytes.size(); i-- > 0;)
        if (optionBytes[i] != 0xFF) return static_cast<std::uint8_t>((i | 0x0F) + 1);
    return 0;
}

ImageReport SelectChipFirstReport() {
    ImageReport r;
    // Only the box is filled, so unlike a refused file this adds no line to the message list.
    r.messageBox = std::string(kSelectChipFirst);
    return r;
}

ImageReport LoadObjectData(MemoryImage& image, const ImageGeometry& geometry, LoadKind kind,
                           std::string_view path, std::span<const std::uint8_t> contents) {
    // Read everything before anything changes.
    const ObjectFormat format = ObjectFormatFromPath(path);
    StagedWrites staged(geometry.flashStart, kMainImageSize);
    ChipCoverage coverage(geometry);
    BinPlacement bin;
    switch (format) {
    case ObjectFormat::IntelHex:
    case ObjectFormat::SRecord: {
        ChipCoverage::Recorder recorder(coverage, staged);
        const ParseResult parsed = ParseText(format, contents, staged, recorder);
        if (!parsed.ok()) return Refused(path, parsed);
        break;
    }
    case ObjectFormat::Binary:
        bin = PlaceBinary(image.binOffset, contents.size());
        if (bin.error != ParseError::None) return Refused(path, {bin.error, 0});
        // A binary carries no addresses, so its range is derived from its placement. PlaceBinary
        // has already refused an empty file, which keeps the - 1 from wrapping.
        coverage.add(geometry.flashStart + static_cast<std::uint32_t>(bin.index),
                     geometry.flashStart +
                         static_cast<std::uint32_t>(bin.index + contents.size() - 1));
        break;
    case ObjectFormat::Unknown:
        return Refused(path, 0, kUnknownFileType);
    }
    // A file that would leave the chip blank is refused, for a first file and
    // a further one alike: programming it would pass for programming firmware.
    if (!coverage.reachesChip()) return Refused(path, 0, kNoDataInFlash);

    ImageReport r;
    r.message(FileLoadedText(path));
    // A fresh load prepares the buffers before any byte goes in. Any other kind writes over what
    // the image already holds and leaves the product name and path panel unset in the report.
    if (kind == LoadKind::Fresh) {
        InitialDataBuffer(image, geometry.family);
        r.productName = std::string(FileName(path));
        r.statusPanels[2] = std::string(path);
    }
    image.imageLoaded = true;
    if (format == ObjectFormat::Binary) {
        std::uint32_t last = 0;
        ReadRawBinary(contents, std::span(image.mainImage).subspan(bin.index), last);
        // Both ends name where the bytes went (the low four bits of the load
        // address are cleared).
        image.loadedStart = geometry.flashStart + static_cast<std::uint32_t>(bin.index);
        // `last` counts from the start of the subspan, so it is added to loadedStart and not to
        // flashStart.
        image.loadedEnd = image.loadedStart + last;
    } else {
        staged.applyTo(image.mainImage);
        image.loadedStart = staged.lowest();
        image.loadedEnd = staged.highest();
    }

    // Must follow the writes above, since it copies out of the main image. A file that ends inside
    // the flash skips this step.
    if (geometry.family == ImageFamily::CPT && image.loadedEnd > geometry.flashEnd)
        r.optionArea = CopyOptionArea(image, geometry);

    r.separator();
    r.message(LoadedStartText(image.loadedStart));
    r.message(LoadedEndText(image.loadedEnd));
    // These are notices, not refusals: the load has already succeeded, with at least some of its
    // data reaching the chip.
    for (const AddressRange& outside : coverage.outside())
        r.message(DataOutsideFlashText(outside.first, outside.last, geometry.flashStart,
                                       geometry.flashEnd));
    // The checksums cover the whole flash, not just the loaded range, so bytes already in the
    // image count as well.
    r.append(ComputeFlashChecksums(image, geometry, geometry.flashStart, geometry.flashEnd));
    r.append(RefreshFlashView(geometry, geometry.flashStart, geometry.flashEnd));
    // CPT refreshes the option view in place of the NVM view; other families without NVM refresh
    // neither.
    if (geometry.family == ImageFamily::CPT)
        r.append(RefreshOptionView(geometry));
    else if (geometry.nvmSize != 0)
        r.append(RefreshNvmView(image, geometry));
    return r;
}

ImageReport LoadObjectFile(MemoryImage& image, const ImageGeometry& geometry, LoadKind kind,
                           const std::string& path) {
    const FileReadResult file = ReadWholeFile(path);
    if (!file.ok) return Refused(path, 0, file.error);
    return LoadObjectData(image, geometry, kind, path, file.bytes);
}

ImageReport LoadNvmData(MemoryImage& image, const ImageGeometry& geometry, std::string_view path,
                        std::span<const std::uint8_t> contents) {
    const ObjectFormat format = ObjectFormatFromPath(path);
    // The staging area gets flashStart, as in a main load, and not nvmStart; only the size limit
    // differs.
    StagedWrites staged(geometry.flashStart, kNvmImageSize);
    switch (format) {
    case ObjectFormat::IntelHex:
    case ObjectFormat::SRecord: {
        const ParseResult parsed = ParseText(format, contents, staged, staged);
        if (!parsed.ok()) return Refused(path, parsed);
        break;
    }
    case ObjectFormat::Binary:
        if (contents.empty()) return Refused(path, {ParseError::NoData, 0});
        if (contents.size() > kNvmImageSize) return Refused(path, {ParseError::BeyondImage, 0});
        break;
    case ObjectFormat::Unknown:
        return Refused(path, 0, kUnknownFileType);
    }

    // Cleared only once every check has passed, so a refused file leaves the old NVM data alone.
    // There is no merging here: bytes the new file does not supply end up as 0xFF.
    image.nvmImage.fill(0xFF);
    if (format == ObjectFormat::Binary) {
        std::uint32_t last = kNvmImageSize - 1;
        ReadRawBinary(contents, image.nvmImage, last);
    } else {
        staged.applyTo(image.nvmImage);
    }
    return RefreshNvmView(image, geometry);
}

ImageReport LoadNvmDataFile(MemoryImage& image, const ImageGeometry& geometry,
                            const std::string& path) {
    const FileReadResult file = ReadWholeFile(path);
    if (!file.ok) return Refused(path, 0, file.error);
    return LoadNvmData(image, geometry, path, file.bytes);
}

} // namespace korvel::images
