/*
 * Checks and keeps what a download sends. AcceptSetup must succeed first: it sizes both images and
 * fills them with the chip family's erased value, and StoreFlash and StoreNvm then copy blocks
 * over that through StoreBlock. Each step reports through a result code, and a refused setup
 * leaves the earlier setup and images as they were.
 */
#include "download_store.h"

#include <algorithm>

#include "chip_geometry.h"
#include "link/download_mask.h"
#include "link/setup_block.h"
#include "result_codes.h"
#include "sim_chip.h"

namespace korvel::sim {

std::optional<SetupBlockBytes> UnpackSetupBlock(std::span<const std::uint8_t> payload,
                                                std::uint16_t parameter) {
    if (payload.size() != link::kDownloadPayload) return std::nullopt;
    // Unmasking works in place, so it needs a copy of the read-only payload.
    std::vector<std::uint8_t> plain(payload.begin(), payload.end());
    link::MaskDownloadPayload(plain, parameter); // masking twice unmasks
    const auto first = std::span(plain).first(link::kSetupBlockSize);
    const auto second = std::span(plain).subspan(link::kSetupBlockSize, link::kSetupBlockSize);
    if (!std::equal(first.begin(), first.end(), second.begin())) return std::nullopt;
    if (!link::SetupBlockChecksHold(first.first<link::kSetupBlockSize>())) return std::nullopt;
    SetupBlockBytes block;
    std::copy(first.begin(), first.end(), block.begin());
    return block;
}

std::uint8_t DownloadStore::AcceptSetup(std::span<const std::uint8_t> payload,
                                        std::uint16_t parameter) {
    const auto block = UnpackSetupBlock(payload, parameter);
    if (!block) return kResultCrcMismatch;
    const link::ChipBlock chip = link::ReadChipBlock(
        std::span(*block).subspan<link::setup_block::kChipBlock, link::kChipBlockSize>());
    // Checked before anything is stored, because this size comes from the request and decides how
    // much memory flash_ takes.
    if (chip.flashBytes > kMaxFlashBytes) return kResultFlashSizeMismatch;
    setup_ = block;
    const std::uint8_t erased = ErasedValueFor(chip.familyCode);
    flash_.assign(chip.flashBytes, erased);
    nvm_.assign(link::kDataBlockSize, erased);
    return kResultAcknowledge;
}

namespace {

// Stores the part of a block that lies inside `into`.
std::uint8_t StoreBlock(std::vector<std::uint8_t>& into, bool haveSetup, std::uint16_t blockIndex,
                        std::span<const std::uint8_t> data) {
    if (!haveSetup) return kResultExecutionError; // nothing says where the data go
    const std::size_t offset = std::size_t{blockIndex} * link::kBlockIndexUnit;
    // Must come before the subtraction below, which would wrap for an offset past the end. An
    // empty image refuses every index here.
    if (offset >= into.size()) return kResultAddressOutOfRange;
    // Data running past the end are cut and still acknowledged: with a 1000-byte image, 600 bytes
    // at offset 512 store 488.
    const std::size_t count = std::min(data.size(), into.size() - offset);
    std::copy_n(data.begin(), count, into.begin() + static_cast<std::ptrdiff_t>(offset));
    return kResultAcknowledge;
}

} // namespace

std::uint8_t DownloadStore::StoreFlash(std::uint16_t blockIndex,
                                       std::span<const std::uint8_t> data) {
    return StoreBlock(flash_, setup_.has_value(), blockIndex, data);
}

std::uint8_t DownloadStore::StoreNvm(std::uint16_t blockIndex, std::span<const std::uint8_t> data) {
    return StoreBlock(nvm_, setup_.has_value(), blockIndex, data);
}

} // namespace korvel::sim
