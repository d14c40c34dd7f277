#pragma once
// The project file as bytes: the writer and the reader, pure functions. The
// reader takes the whole file into a staging value and checks all of it; the
// caller applies that value only when the status is Success.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/request_layout.h"
#include "operations/engine/random_source.h"
#include "project/project_format.h"

namespace korvel::project {

enum class ProjectStatus : std::uint8_t {
    Success = 0,
    FileUnreadable = 1, // the file could not be opened or read (never from ReadProject)
    NotProjectFile = 5, // the magic differs
    CfgTagMismatch = 10,
    MfmTagMismatch = 13,
    EepTagMismatch = 15,
    SumMismatch = 16,  // also a file that ends early
    BeyondImages = 17, // a flash size above 4 MiB or an NVM count above 4096
    UnknownChip = 18,  // a chip name and family the catalogue does not list
    Refused = 100,     // not read: a batch was running (never from ReadProject)
};

// The text shown for a status of ReadProject: success, not a project file,
// or corrupted.
std::string_view StatusText(ProjectStatus status);

// The header fields. The flash size and the NVM byte count of the sections
// are the sizes of the image data, not fields here.
struct ProjectHeader {
    std::uint8_t version = kFormatVersion;
    std::uint8_t programmerModelCode = 0;
    std::string programmerModelName; // read for information; the writer takes it from the code
    std::string chipName;
    std::string productText;
    std::uint32_t limitCount = 0;
    std::uint32_t loadedStart = 0;
    std::uint32_t loadedEnd = 0;
    std::uint8_t displayFlags = 0;
    std::uint8_t family = 0;
    std::uint16_t nvmSize = 0; // the chip's; the NVM section carries its own count
    std::uint32_t flashStart = 0;
    std::uint32_t nvmStart = 0;
    std::uint32_t optionAreaStart = 0;
    std::uint8_t spareByte = 0; // header byte 305
    std::uint32_t flashAcc = 0;
    std::uint32_t flashCrc = 0;
    std::uint32_t nvmAcc = 0;
    std::uint32_t nvmCrc = 0;
    std::uint32_t spareChecksum2 = 0;
    std::uint32_t spareChecksum1 = 0;
    bool operator==(const ProjectHeader&) const = default;
};

struct ProjectWriteInput {
    ProjectHeader header;
    std::span<const std::uint8_t, link::kSetupBlockSize> setupBlock;
    std::span<const std::uint8_t> flash; // main image from index 0: the flash size
    std::span<const std::uint8_t> nvm;   // NVM image from index 0: at most 65535 bytes
};

// The whole file. `random` gives, in this order, the pad, the run keys of
// the sections as they come, and the trailer.
std::vector<std::uint8_t> WriteProject(const ProjectWriteInput& input,
                                       operations::RandomSource& random);

// What a file holds, unmasked. The image data stay in the file's own bytes
// (unmasked where they stand), so a 4 MiB project is held once, not twice.
struct ProjectContents {
    ProjectHeader header;
    std::array<std::uint8_t, kSettingsSectionSize> settingsSection{}; // setup block first

    std::span<const std::uint8_t, link::kSetupBlockSize> setupBlock() const {
        return std::span(settingsSection).first<link::kSetupBlockSize>();
    }
    // As many bytes as the header's flash size and the NVM section's count.
    std::span<const std::uint8_t> flash() const {
        return std::span(storage).subspan(flashAt, flashBytes);
    }
    std::span<const std::uint8_t> nvm() const {
        return std::span(storage).subspan(nvmAt, nvmBytes);
    }

    std::vector<std::uint8_t> storage; // the file, its sections unmasked in place
    std::size_t flashAt = 0;
    std::size_t flashBytes = 0;
    std::size_t nvmAt = 0;
    std::size_t nvmBytes = 0;
};

struct ProjectReadResult {
    ProjectStatus status = ProjectStatus::Success;
    ProjectContents contents; // complete and checked only on Success
    bool ok() const { return status == ProjectStatus::Success; }
};

// Reads and checks the whole file: magic, tags, byte sum, and that the
// sizes fit the images and the catalogue lists the chip. A section whose tag
// is wrong is not read and the next tag is looked for right after it; the
// status is the last failing tag's, else the sum's.
ProjectReadResult ReadProject(std::span<const std::uint8_t> file);
// The same on bytes the result may keep: nothing is copied.
ProjectReadResult ReadProjectInPlace(std::vector<std::uint8_t>&& file);

} // namespace korvel::project
