#include "images/image_load.h"

#include <algorithm>
#include <cstring>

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
constexpr std::size_t kOptionAreaSize = 1024;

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

std::string_view FileName(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::span<const char> AsText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Reads a HEX or S-record file into the staging area.
ParseResult ParseText(ObjectFormat format, std::span<const std::uint8_t> contents,
                      StagedWrites& staged) {
    staged.reserve(contents.size() / 2); // never less than the data the text holds
    return format == ObjectFormat::IntelHex ? ParseIntelHex(AsText(contents), staged)
                                            : ParseSRecord(AsText(contents), staged);
}

// Where a raw binary goes in the main image, or why it cannot go there.
struct BinPlacement {
    ParseError error = ParseError::None;
    std::size_t index = 0;
};

BinPlacement PlaceBinary(std::int32_t binOffset, std::size_t size) {
    if (size == 0) return {ParseError::NoData};
    if (binOffset < 0) return {ParseError::BelowImage};
    const std::size_t index = static_cast<std::uint32_t>(binOffset) & ~0xFU;
    if (index >= kMainImageSize || size > kMainImageSize - index) return {ParseError::BeyondImage};
    return {ParseError::None, index};
}

// For CPT: the option area an object file brought goes to the NVM image and
// the option buffer.
OptionAreaCopy CopyOptionArea(MemoryImage& image, const ImageGeometry& geometry) {
    const std::size_t from = geometry.nvmStart & kViewIndexMask;
    std::memcpy(image.nvmImage.data(), image.mainImage.data() + from, kOptionAreaSize);
    OptionAreaCopy copy;
    std::copy_n(image.nvmImage.begin(), copy.optionBytes.size(), copy.optionBytes.begin());
    copy.optionDataLength = OptionDataLength(copy.optionBytes);
    return copy;
}

} // namespace

std::uint8_t OptionDataLength(std::span<const std::uint8_t, 256> optionBytes) {
    for (std::size_t i = optionBytes.size(); i-- > 0;)
        if (optionBytes[i] != 0xFF) return static_cast<std::uint8_t>((i | 0x0F) + 1);
    return 0;
}

ImageReport SelectChipFirstReport() {
    ImageReport r;
    r.messageBox = std::string(kSelectChipFirst);
    return r;
}

ImageReport LoadObjectData(MemoryImage& image, const ImageGeometry& geometry, LoadKind kind,
                           std::string_view path, std::span<const std::uint8_t> contents) {
    // Read everything before anything changes.
    const ObjectFormat format = ObjectFormatFromPath(path);
    StagedWrites staged(geometry.flashStart, kMainImageSize);
    BinPlacement bin;
    switch (format) {
    case ObjectFormat::IntelHex:
    case ObjectFormat::SRecord: {
        const ParseResult parsed = ParseText(format, contents, staged);
        if (!parsed.ok()) return Refused(path, parsed);
        break;
    }
    case ObjectFormat::Binary:
        bin = PlaceBinary(image.binOffset, contents.size());
        if (bin.error != ParseError::None) return Refused(path, {bin.error, 0});
        break;
    case ObjectFormat::Unknown:
        return Refused(path, 0, kUnknownFileType);
    }

    ImageReport r;
    r.message(FileLoadedText(path));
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
        image.loadedEnd = image.loadedStart + last;
    } else {
        staged.applyTo(image.mainImage);
        image.loadedStart = staged.lowest();
        image.loadedEnd = staged.highest();
    }

    if (geometry.family == ImageFamily::CPT && image.loadedEnd > geometry.flashEnd)
        r.optionArea = CopyOptionArea(image, geometry);

    r.separator();
    r.message(LoadedStartText(image.loadedStart));
    r.message(LoadedEndText(image.loadedEnd));
    r.append(ComputeFlashChecksums(image, geometry, geometry.flashStart, geometry.flashEnd));
    r.append(RefreshFlashView(geometry, geometry.flashStart, geometry.flashEnd));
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
    StagedWrites staged(geometry.flashStart, kNvmImageSize);
    switch (format) {
    case ObjectFormat::IntelHex:
    case ObjectFormat::SRecord: {
        const ParseResult parsed = ParseText(format, contents, staged);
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
