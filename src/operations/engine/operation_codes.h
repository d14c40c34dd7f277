#pragma once
// The values of a channel's currentOperation: the step that runs on it. A
// reply is routed by this value, so each starter sets it before it sends.

#include <cstdint>

#include "link/protocol.h"

namespace korvel::operations {

enum class OperationCode : std::uint8_t {
    DownloadSetup = 0, // download: the setup block
    DownloadFlash = 3, // download: the main-flash image, block by block
    DownloadNvm = 5,   // download: the NVM image
    BlankCheck = 16,
    Erase = 19,
    ProgramFlash = 21,
    ProgramNvm = 23,
    VerifyFlash = 25,
    VerifyNvm = 27,
    WriteOptions = 29, // option or NVM data
    ReadFlash = 32,    // main flash into the image
    ReadNvm = 37,      // NVM or option data
    ReadChipId = 38,
    ReadAddress = 53, // a range of chip memory
    FirmwareUpgrade = 160,
    Idle = link::kOperationIdle,
};
static_assert(static_cast<std::uint8_t>(OperationCode::Idle) == 0xF0);

constexpr std::uint8_t CodeValue(OperationCode code) {
    return static_cast<std::uint8_t>(code);
}

} // namespace korvel::operations
