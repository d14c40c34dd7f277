/*
 * Builds the frozen job that a batch works from and answers which flash blocks it sends. Freezing
 * copies the chip, settings, option bytes and images out of the live state, then derives the
 * checksums, the chip block, the optional block selection and last the hash from those copies. The
 * caller gets a shared pointer to a constant job, so later changes to the state do not reach it.
 * The block selection is worked out once here and only looked up while blocks are sent.
 */
#include "operations/commands/job.h"

#include <algorithm>

#include "operations/application_state.h"
#include "operations/engine/random_source.h"
#include "operations/settings/serial_patch.h"

namespace korvel::operations {

namespace {

constexpr std::size_t kBlockBytes = 4096;

// Block steps start every 1024 bytes and carry 4096: the last one of a chip
// whose size is not a multiple of 4 KiB reaches past its flash.
std::size_t ReachableBytes(const chips::ChipModel& chip) {
    // Rounds up to whole blocks: 18 KB are 18432 bytes, which need 5 blocks, so 20480 bytes are
    // kept. The limit keeps the copy in FreezeJob within the size of the main image.
    const std::size_t flash = std::size_t{chip.flashSizeKB} * 1024;
    const std::size_t blocks = (flash + kBlockBytes - 1) / kBlockBytes;
    return std::min(images::kMainImageSize, blocks * kBlockBytes);
}

// Writes the low byte first on any host, so the same job gives the same hash everywhere: 0x1234 in
// 4 bytes is 34 12 00 00. Bits above the given width are dropped, and bytes may be at most 8.
void Put(images::Sha256& hash, std::uint64_t value, int bytes) {
    std::array<std::uint8_t, 8> b{};
    for (int i = 0; i < bytes; ++i)
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    hash.update(std::span(b.data(), static_cast<std::size_t>(bytes)));
}

void Put(images::Sha256& hash, std::string_view text) {
    // The length in front keeps neighbouring texts apart: without it "ab" then "c" would hash like
    // "a" then "bc".
    Put(hash, text.size(), 4);
    hash.update({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void PutSettings(images::Sha256& hash, const ProgramSettings& s) {
    // snValue is left out: the next serial number moves with every good chip
    // and is not part of what defines the job.
    for (const std::uint64_t v : {std::uint64_t{s.snEnable},
                                  std::uint64_t{s.snLength},
                                  std::uint64_t{s.snIncrement},
                                  std::uint64_t{s.snAddress},
                                  std::uint64_t{s.programmerModelCode},
                                  std::uint64_t{s.modeFlags},
                                  std::uint64_t{s.levelFlags},
                                  std::uint64_t{s.signalFlags},
                                  std::uint64_t{s.memoryFlags},
                                  std::uint64_t{s.checkFlags},
                                  std::uint64_t{s.familyFlags},
                                  std::uint64_t{s.powerUpDelay},
                                  std::uint64_t{s.powerDownDelay},
                                  std::uint64_t{s.autoDetect},
                                  std::uint64_t{s.insertDelay},
                                  std::uint64_t{s.removeDelay},
                                  std::uint64_t{s.runShutTime},
                                  std::uint64_t{s.limitEnable},
                                  std::uint64_t{s.limitCount},
                                  std::uint64_t{s.reservedWord},
                                  std::uint64_t{s.spareChecksum1},
                                  std::uint64_t{s.spareChecksum2},
                                  std::uint64_t{s.includeNvm},
                                  std::uint64_t{s.writeOptionsLast}})
        Put(hash, v, 4);
}

} // namespace

images::Sha256Digest JobHash(const Job& job) {
    images::Sha256 hash;
    Put(hash, "korvel-job/1");
    const chips::ChipModel& chip = job.chip;
    Put(hash, chip.name);
    for (const std::uint64_t v : {std::uint64_t{chip.familyCode}, std::uint64_t{chip.modelIndex},
                                  std::uint64_t{chip.flashSizeKB}, std::uint64_t{chip.nvmSize},
                                  std::uint64_t{chip.flashStart}, std::uint64_t{chip.flashEnd},
                                  std::uint64_t{chip.nvmStart}, std::uint64_t{chip.nvmEnd}})
        Put(hash, v, 4);
    PutSettings(hash, job.settings);
    // The main image varies in length with the chip, so its length goes in first; the NVM image is
    // an array of fixed size and needs none.
    Put(hash, job.mainImage.size(), 4);
    hash.update(job.mainImage);
    hash.update(job.nvmImage);
    hash.update(job.optionBytes);
    return hash.finish();
}

// The search advances in whole blocks from where it starts, so from must be the first step of a
// block. With a block step of 4, 16 flash steps and only blocks 0 and 3 marked, a call from 4
// passes 4 and 8 and returns 12; a call from 16 returns 16, the end. Once a selection exists, a
// block beyond its end counts as not sent.
std::uint16_t Job::NextSentBlock(std::uint16_t from) const {
    const auto steps = static_cast<std::size_t>(flashSteps());
    for (std::size_t at = from; at < steps; at += link::kBlockIndexStep)
        if (sentBlocks.empty() || (at / link::kBlockIndexStep < sentBlocks.size() &&
                                   sentBlocks[at / link::kBlockIndexStep]))
            return static_cast<std::uint16_t>(at);
    return static_cast<std::uint16_t>(steps);
}

std::vector<bool> SentBlocksOf(const Job& job) {
    const std::size_t flashBytes = std::size_t{job.chip.flashSizeKB} * link::kBlockIndexUnit;
    const std::size_t blocks = (flashBytes + link::kDataBlockSize - 1) / link::kDataBlockSize;
    const std::uint8_t erased = job.chip.family == chips::ChipFamily::FG ? 0x00 : 0xFF;
    std::vector<bool> sent(blocks, false);
    const std::span<const std::uint8_t> image = job.main();
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t first = b * link::kDataBlockSize;
        // Blocks past the end of the image stay unmarked; one the image ends in is judged by the
        // bytes it has.
        if (first >= image.size()) break;
        const auto bytes =
            image.subspan(first, std::min(link::kDataBlockSize, image.size() - first));
        sent[b] = std::any_of(bytes.begin(), bytes.end(),
                              [erased](std::uint8_t v) { return v != erased; });
    }
    // This only adds blocks: one that is erased in the image is still sent when the number falls
    // in it, and a number across a block border marks both.
    if (const std::optional<SerialPatch> patch = SerialPatchOf(job, std::nullopt))
        for (std::size_t b = 0; b < blocks; ++b)
            if (patch->Overlaps(b * link::kDataBlockSize, link::kDataBlockSize)) sent[b] = true;
    return sent;
}

std::shared_ptr<const Job> FreezeJob(const ApplicationState& state, const ProgramSettings& settings,
                                     RandomSource& random, bool onlineSerial) {
    // The order matters from here on: the chip block needs the checksums, and SentBlocksOf and
    // JobHash read the job itself, so the fields they use must be filled before they are called.
    auto job = std::make_shared<Job>();
    job->onlineSerial = onlineSerial;
    job->chip = state.chip;
    job->settings = settings;
    job->optionBytes = state.optionBytes;
    const std::size_t reach = ReachableBytes(state.chip);
    job->mainImage.assign(state.image.mainImage.begin(),
                          state.image.mainImage.begin() + static_cast<std::ptrdiff_t>(reach));
    job->nvmImage = state.image.nvmImage;
    job->checksums = ChecksumsOf(state.image);
    BuildChipBlock(job->chipBlock, settings, state.chip, job->checksums, 0, random);
    job->productName = state.productName;
    job->imagePath = state.imagePath;
    job->imageSha256 = state.imageSha256;
    job->imageLoaded = state.image.imageLoaded;
    job->readAddress = state.readAddress;
    // Left empty without the setting, which NextSentBlock takes as every block being sent.
    if (settings.dataBlocksOnly) job->sentBlocks = SentBlocksOf(*job);
    job->hash = JobHash(*job);
    return job;
}

} // namespace korvel::operations
