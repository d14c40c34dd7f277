#pragma once
// Checksums and views after the images changed: after a load, a project load
// or a read-back from a chip.

#include <cstdint>

#include "images/image_report.h"
#include "images/memory_image.h"

namespace korvel::images {

// flashCrc and flashAcc over addresses first..last (inclusive), the lines that
// show them and status-bar panels 0 and 1. A range outside the image gives 0.
ImageReport ComputeFlashChecksums(MemoryImage& image, const ImageGeometry& geometry,
                                  std::uint32_t first, std::uint32_t last);

// The main-flash view over addresses first..last.
ImageReport RefreshFlashView(const ImageGeometry& geometry, std::uint32_t first,
                             std::uint32_t last);

// nvmCrc and nvmAcc over the first nvmSize bytes of the NVM image (both 0 when
// nvmSize is 0), the lines that show them and the NVM view: nvmSize / 16 rows
// captioned "NVM Data", nvmData checked when a shown byte is not 0xFF; with
// nvmSize 0 the tab is hidden and nvmData unchecked.
ImageReport RefreshNvmView(MemoryImage& image, const ImageGeometry& geometry);

// After the whole main flash was read from a chip: the read data become the
// loaded image (loaded range = the chip's flash), with its checksums and the
// flash view, so that it can be saved or programmed into other chips.
ImageReport AdoptReadFlash(MemoryImage& image, const ImageGeometry& geometry);

// The CPT option area in the NVM view: 64 rows captioned "Option Data".
ImageReport RefreshOptionView(const ImageGeometry& geometry);

} // namespace korvel::images
