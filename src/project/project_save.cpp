/*
 * Turns the session's current job into project file bytes and writes them to disk. SaveProject
 * checks that a chip and an image are present, brings the settings record up to date from the
 * form, and then has EncodeProject gather the setup block, the header and both images for
 * WriteProject. The refresh has to precede the encoding, because EncodeProject takes the record as
 * it stands. A step that fails ends the save early with its message in a box.
 */
#include "project/project_save.h"

#include <algorithm>
#include <array>

#include "images/file_io.h"
#include "images/image_messages.h"
#include "operations/settings/settings_blocks.h"
#include "project/project_file.h"
#include "project/project_messages.h"

namespace korvel::project {
namespace {

// Mixes three sources: the serial format and chip UID flags come from the form's check boxes, the
// A3 and spare flags from the state, the options-last flag from the settings record. Calling this
// without a refresh can therefore store check boxes that are newer than the record.
std::uint8_t DisplayFlags(const operations::ApplicationState& state,
                          const operations::ProgramSettings& settings,
                          const operations::SettingsForm& form) {
    std::uint8_t flags = 0;
    if (form.serialDecimal.checked) flags |= kFlagDecimalSerial;
    if (form.serialBigEndian.checked) flags |= kFlagBigEndianSerial;
    if (state.chip.a3Variant) flags |= kFlagA3Variant;
    if (state.projectSpareFlag) flags |= kFlagSpare;
    if (settings.writeOptionsLast) flags |= kFlagWriteOptionsLast;
    if (form.recordChipUid.checked) flags |= kFlagRecordChipUid;
    return flags;
}

} // namespace

// The chip is asked for first, so with neither chip nor image the operator is told about the chip.
std::string_view ProjectSaveRefusal(const operations::ApplicationState& state) {
    if (!state.chip.chipSelected) return kNoChipSelected;
    if (!state.image.imageLoaded) return kNoObjectLoaded;
    return {};
}

std::vector<std::uint8_t> EncodeProject(const operations::ApplicationState& state,
                                        const operations::ProgramSettings& settings,
                                        const operations::SettingsForm& form,
                                        operations::RandomSource& random) {
    const chips::CurrentChip& chip = state.chip;
    const images::MemoryImage& image = state.image;

    // The checksums and chip sizes handed over here also go into the header below. A load restores
    // from the block, so both must be taken from the same state.
    std::array<std::uint8_t, link::kSetupBlockSize> setupBlock{};
    operations::BuildSetupBlock(setupBlock, settings, chip, operations::ChecksumsOf(image),
                                std::span(state.optionBytes).first<chips::kOptionBytesSent>(),
                                state.productName, random);

    // Fields left unset here, such as version and spareByte, keep the defaults of ProjectHeader.
    // The model name is not needed either, as the writer derives it from the model code.
    ProjectHeader h;
    h.programmerModelCode = settings.programmerModelCode;
    h.chipName = chip.name;
    h.productText = state.projectProductText;
    h.limitCount = settings.limitCount;
    h.loadedStart = image.loadedStart;
    h.loadedEnd = image.loadedEnd;
    h.displayFlags = DisplayFlags(state, settings, form);
    h.family = static_cast<std::uint8_t>(chip.family);
    h.nvmSize = chip.nvmSize;
    h.flashStart = chip.flashStart;
    h.nvmStart = chip.nvmStart;
    h.optionAreaStart = chip.optionAreaStart;
    h.flashAcc = image.flashAcc;
    h.flashCrc = image.flashCrc;
    h.nvmAcc = image.nvmAcc;
    h.nvmCrc = image.nvmCrc;
    h.spareChecksum2 = settings.spareChecksum2;
    h.spareChecksum1 = settings.spareChecksum1;

    // Never past the images, whatever the sizes say.
    const std::size_t flashBytes =
        std::min<std::size_t>(std::size_t{chip.flashSizeKB} * 1024, image.mainImage.size());
    // A chip with flashSizeKB 64 yields 64 * 1024 = 65536 flash bytes. The header keeps the chip's
    // own nvmSize even when this count is cut to the image.
    const std::size_t nvmBytes = std::min<std::size_t>(chip.nvmSize, image.nvmImage.size());
    // The image spans borrow from `state`, so the images must stay unchanged until WriteProject
    // returns.
    const ProjectWriteInput input{h, setupBlock,
                                  std::span<const std::uint8_t>(image.mainImage.data(), flashBytes),
                                  std::span<const std::uint8_t>(image.nvmImage).first(nvmBytes)};
    return WriteProject(input, random);
}

ProjectSaveResult SaveProject(operations::Session& session, operations::SettingsForm& form,
                              const std::string& path) {
    ProjectSaveResult result;
    operations::OperatorSurface& surface = session.surface();
    const operations::ApplicationState& state = session.state();

    const std::string_view refusal = ProjectSaveRefusal(state);
    if (!refusal.empty()) {
        result.message = std::string(refusal);
        surface.messageBox(result.message);
        return result;
    }
    // The settings first, so that everything the file holds is what the
    // controls show now.
    const operations::SettingsRefresh refresh =
        operations::RefreshSettings(form, state.chip.family, session.settings());
    // Set before the refresh is tested, so the caller learns of a changed form even when the save
    // stops here.
    result.formChanged = refresh.formChanged;
    if (!refresh.ok()) {
        result.message = refresh.message;
        surface.messageBox(result.message);
        return result;
    }

    const std::vector<std::uint8_t> bytes =
        EncodeProject(state, session.settings(), form, session.random());
    const images::FileWriteResult written = images::WriteFileAtomically(path, bytes);
    if (!written.ok) {
        result.message = images::SaveFailedText(path, written.error);
        session.log().GeneralMessage(result.message);
        surface.messageBox(result.message);
        return result;
    }
    result.saved = true;
    result.message = CreatedText(path);
    surface.messageBox(result.message);
    session.log().GeneralMessage(result.message);
    return result;
}

} // namespace korvel::project
