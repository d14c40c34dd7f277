#pragma once
// The job of one batch: everything the units are sent and the chips are
// checked against, frozen when a command starts channels. Starters, reply
// handlers, verification and records read only the job, so nothing the
// operator loads or changes afterwards can reach a chip of the running batch.
// Immutable once made; shared by pointer, never copied per block.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "chips/current_chip.h"
#include "chips/option_bytes.h"
#include "images/memory_image.h"
#include "images/read_address.h"
#include "images/sha256.h"
#include "link/request_encoders.h"
#include "operations/settings/program_settings.h"
#include "operations/settings/settings_blocks.h"

namespace korvel::operations {

class RandomSource;
struct ApplicationState;

struct Job {
    chips::CurrentChip chip;
    ProgramSettings settings;
    chips::OptionByteBuffer optionBytes{};
    // The main-image bytes the block requests of this chip can reach.
    std::vector<std::uint8_t> mainImage;
    std::array<std::uint8_t, images::kNvmImageSize> nvmImage{};
    ImageChecksums checksums;
    // The chip block every on-line request carries (setupRandom 0); the
    // byte the units expect fresh in each request is drawn per request.
    std::array<std::uint8_t, link::kChipBlockSize> chipBlock{};
    std::string productName; // what the units are told the object file is
    std::string imagePath;   // the object file as it was loaded; empty when none
    std::string imageSha256; // its SHA-256 (hexadecimal) as it was loaded; empty when none
    bool imageLoaded = false;
    images::ReadAddressValues readAddress;
    images::Sha256Digest hash{};
    // Each chip on line gets its own serial number from the ledger (serial
    // numbers and "允许联机序列号" on): see serial_patch.h.
    bool onlineSerial = false;
    // With "只编程有效数据块": per 4 KiB block of the flash, whether programming
    // and verification send it. Empty: every block is sent.
    std::vector<bool> sentBlocks;

    link::ChipIdentification identification() const {
        return {chip.familyCode, chip.modelIndex, settings.programmerModelCode};
    }
    std::span<const std::uint8_t> main() const { return mainImage; }
    link::NvmRegion nvmRegion() const { return {nvmImage, optionBytes}; }
    // Main-flash block steps (1024-byte units) of the chip.
    int flashSteps() const { return chip.flashSizeKB; }
    // The first block (in 1024-byte steps, a block's first) at or after
    // `from` that programming and verification send; flashSteps() when none.
    std::uint16_t NextSentBlock(std::uint16_t from) const;
};

// The blocks a job with "只编程有效数据块" sends: those holding a byte other
// than the erased value (0x00 on FG chips, else 0xFF), constant data being
// part of the image, and those the on-line serial number lands in.
std::vector<bool> SentBlocksOf(const Job& job);

// Freezes the loaded state and the settings record as they stand.
std::shared_ptr<const Job> FreezeJob(const ApplicationState& state, const ProgramSettings& settings,
                                     RandomSource& random, bool onlineSerial = false);

// SHA-256 over what decides the chips' content and treatment: the chip, the
// main-flash bytes the chip takes, the NVM data, the option bytes and the
// settings record. Not over names, paths, random bytes or the next serial
// number, which change nothing a chip receives from the job.
images::Sha256Digest JobHash(const Job& job);

} // namespace korvel::operations
