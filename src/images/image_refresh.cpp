/*
 * Recomputes checksums from the image bytes, stores them in MemoryImage and returns an ImageReport
 * saying what the screen should show; nothing is drawn here. AdoptReadFlash sets the loaded range
 * first, then joins the reports of ComputeFlashChecksums and RefreshFlashView to its own lines.
 * The NVM and option refreshes both fill nvmView, so when their reports are appended to one
 * another the later one wins.
 */
#include "images/image_refresh.h"

#include <algorithm>
#include <span>

#include "images/image_checksums.h"
#include "images/image_messages.h"

namespace korvel::images {

ImageReport ComputeFlashChecksums(MemoryImage& image, const ImageGeometry& geometry,
                                  std::uint32_t first, std::uint32_t last) {
    ImageChecksums sums;
    // Addresses become image indexes by subtracting flashStart: with flashStart 0x8000,
    // 0x8000..0x9fff is 0..0x1fff. The test comes first because the unsigned subtraction would
    // wrap for an address below flashStart.
    if (first >= geometry.flashStart && last >= first)
        sums = RangeChecksums(image.mainImage, first - geometry.flashStart,
                              last - geometry.flashStart);
    image.flashCrc = sums.crc;
    image.flashAcc = sums.acc;

    ImageReport r;
    r.separator();
    r.message(FlashStartText(geometry.flashStart));
    r.message(FlashEndText(geometry.flashEnd));
    r.separator();
    r.message(FlashCrcText(image.flashCrc));
    r.message(FlashAccText(image.flashAcc));
    r.statusPanels[0] = FileChecksumPanelText(image.flashAcc);
    r.statusPanels[1] = ChipChecksumPanelText(image.flashAcc);
    r.separator();
    return r;
}

// Reads nothing from the chip itself: the bytes must already be in mainImage, since the checksums
// are taken from there.
ImageReport AdoptReadFlash(MemoryImage& image, const ImageGeometry& geometry) {
    image.imageLoaded = true;
    image.loadedStart = geometry.flashStart;
    image.loadedEnd = geometry.flashEnd;
    ImageReport r;
    r.message(LoadedStartText(image.loadedStart));
    r.message(LoadedEndText(image.loadedEnd));
    r.append(ComputeFlashChecksums(image, geometry, geometry.flashStart, geometry.flashEnd));
    r.append(RefreshFlashView(geometry, geometry.flashStart, geometry.flashEnd));
    return r;
}

ImageReport RefreshFlashView(const ImageGeometry& geometry, std::uint32_t first,
                             std::uint32_t last) {
    ImageReport r;
    r.flashView = FlashViewWindow(first, last, geometry.flashStart);
    return r;
}

ImageReport RefreshNvmView(MemoryImage& image, const ImageGeometry& geometry) {
    const std::size_t size = std::min<std::size_t>(geometry.nvmSize, kNvmImageSize);
    // Size 0 needs its own branch, because size - 1 would wrap to the largest index.
    const ImageChecksums sums =
        size == 0 ? ImageChecksums{} : RangeChecksums(image.nvmImage, 0, size - 1);
    image.nvmCrc = sums.crc;
    image.nvmAcc = sums.acc;

    ImageReport r;
    r.separator();
    r.message(NvmStartText(geometry.nvmStart));
    r.message(NvmEndText(geometry.nvmEnd));
    r.message(NvmCrcText(image.nvmCrc));
    r.message(NvmAccText(image.nvmAcc));

    NvmViewUpdate view;
    view.caption = kNvmDataCaption;
    if (size == 0) {
        view.tabVisible = false;
        view.chkBoxNvm = false;
    } else {
        view.window = NvmViewWindow(geometry.nvmStart, static_cast<std::uint16_t>(size));
        // The check box looks at the bytes of the window's rows, not at size, so it agrees with
        // what the grid shows.
        const auto shown = std::span<const std::uint8_t>(image.nvmImage)
                               .first(std::size_t{view.window->rowCount} * 16);
        view.chkBoxNvm =
            std::any_of(shown.begin(), shown.end(), [](std::uint8_t b) { return b != 0xFF; });
    }
    r.nvmView = view;
    return r;
}

// Leaves chkBoxNvm unset, so the nvmData check box keeps its state.
ImageReport RefreshOptionView(const ImageGeometry& geometry) {
    ImageReport r;
    NvmViewUpdate view;
    view.caption = kOptionDataCaption;
    view.window = OptionViewWindow(geometry.nvmStart);
    r.nvmView = view;
    return r;
}

} // namespace korvel::images
