#pragma once
// The unit's own storage that a download fills: the setup block, then the
// main-flash image and the NVM block for stand-alone programming. Pure.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "link/request_layout.h"

namespace korvel::sim {

using SetupBlockBytes = std::array<std::uint8_t, link::kSetupBlockSize>;

// The setup block in a download request's payload: unmasked with the
// request's parameter, both copies equal and its CRC and sum holding; nullopt
// otherwise.
std::optional<SetupBlockBytes> UnpackSetupBlock(std::span<const std::uint8_t> payload,
                                                std::uint16_t parameter);

class DownloadStore {
public:
    // Each returns the result code the unit answers with.
    // A valid setup block starts a new download: the stored images are
    // cleared to the erased state of the chip it describes.
    std::uint8_t AcceptSetup(std::span<const std::uint8_t> payload, std::uint16_t parameter);
    std::uint8_t StoreFlash(std::uint16_t blockIndex, std::span<const std::uint8_t> data);
    std::uint8_t StoreNvm(std::uint16_t blockIndex, std::span<const std::uint8_t> data);

    const std::optional<SetupBlockBytes>& setup() const { return setup_; }
    std::span<const std::uint8_t> flash() const { return flash_; }
    std::span<const std::uint8_t> nvm() const { return nvm_; }

private:
    std::optional<SetupBlockBytes> setup_;
    std::vector<std::uint8_t> flash_;
    std::vector<std::uint8_t> nvm_;
};

} // namespace korvel::sim
