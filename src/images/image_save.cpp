/*
 * Turns the images into file bytes and passes them to one shared write routine, whose result
 * becomes an ImageReport. SaveMainImage checks imageLoaded, then encodes, then writes, so a save
 * refused in either earlier step never reaches the file. SaveNvmImage goes straight from encoding
 * to writing, whatever imageLoaded says. A report without lines or a box means success.
 */
#include "images/image_save.h"

#include <algorithm>
#include <span>

#include "images/file_io.h"
#include "images/image_messages.h"
#include "images/object_writers.h"

namespace korvel::images {

// Index 2 gives Intel HEX and 3 gives S-records; 1 and numbers outside the filter, such as 0 or 4,
// take the default branch.
SaveFormat SaveFormatForFilter(int filterIndex) {
    switch (filterIndex) {
    case static_cast<int>(SaveFormat::IntelHex):
        return SaveFormat::IntelHex;
    case static_cast<int>(SaveFormat::SRecord):
        return SaveFormat::SRecord;
    default:
        return SaveFormat::Binary;
    }
}
namespace {

ImageReport WriteOrReport(const std::string& path, const std::string& bytes) {
    const FileWriteResult written = WriteFileAtomically(
        path, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ImageReport r;
    if (!written.ok) {
        std::string text = SaveFailedText(path, written.error);
        // The message line gets a copy, because the text is moved into the box right after; the
        // two steps cannot be swapped.
        r.message(text);
        r.messageBox = std::move(text);
    }
    return r;
}

} // namespace

ImageReport NothingToSaveReport() {
    ImageReport r;
    r.message(std::string(kNothingToSaveText));
    r.messageBox = std::string(kNothingToSaveText);
    return r;
}

std::optional<std::string> EncodeMainImage(const MemoryImage& image, const ImageGeometry& geometry,
                                           SaveFormat format) {
    IndexRange range;
    if (!FlashIndexRange(geometry, range)) return std::nullopt;
    const auto flash =
        std::span<const std::uint8_t>(image.mainImage).subspan(range.first, range.last + 1);
    switch (format) {
    case SaveFormat::Binary:
        return std::string(flash.begin(), flash.end());
    case SaveFormat::IntelHex:
        return WriteIntelHex(flash, geometry.flashStart);
    case SaveFormat::SRecord:
        return WriteSRecord(flash, geometry.flashStart);
    }
    return std::nullopt;
}

// An nvmSize larger than the image is cut to kNvmImageSize, which keeps the end iterator inside
// nvmImage.
std::string EncodeNvmImage(const MemoryImage& image, const ImageGeometry& geometry) {
    const std::size_t size = std::min<std::size_t>(geometry.nvmSize, kNvmImageSize);
    return std::string(image.nvmImage.begin(),
                       image.nvmImage.begin() + static_cast<std::ptrdiff_t>(size));
}

ImageReport SaveMainImage(const MemoryImage& image, const ImageGeometry& geometry,
                          SaveFormat format, const std::string& path) {
    if (!image.imageLoaded) return NothingToSaveReport();
    const std::optional<std::string> bytes = EncodeMainImage(image, geometry, format);
    // Must return before the write below, which dereferences bytes.
    if (!bytes) {
        ImageReport r;
        std::string text = SaveFailedText(path, "the chip's flash range does not fit the image");
        r.message(text);
        r.messageBox = std::move(text);
        return r;
    }
    return WriteOrReport(path, *bytes);
}

ImageReport SaveNvmImage(const MemoryImage& image, const ImageGeometry& geometry,
                         const std::string& path) {
    return WriteOrReport(path, EncodeNvmImage(image, geometry));
}

} // namespace korvel::images
