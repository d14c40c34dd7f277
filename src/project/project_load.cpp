/*
 * Loads a project file into the running session. LoadProject refuses during a batch, has
 * ReadProjectFile read and check the whole file, and only on success lets ApplyProject write to
 * the chip, settings, images and form. A refused or corrupted file therefore leaves the job in the
 * session as it was. ApplyProject depends on its order: selecting the model assigns values of its
 * own, which the file's values must then override.
 */
#include "project/project_load.h"

#include <algorithm>
#include <utility>

#include "images/file_io.h"
#include "images/image_messages.h"
#include "images/image_refresh.h"
#include "operations/commands/batch.h"
#include "operations/commands/image_commands.h"
#include "operations/engine/operator_texts.h"
#include "project/project_messages.h"
#include "project/setup_block_restore.h"

namespace korvel::project {

ProjectFileRead ReadProjectFile(const std::string& path) {
    ProjectFileRead result;
    // The limit is the size of a project with full flash and NVM images.
    images::FileReadResult file = images::ReadWholeFile(path, kMaxProjectFileSize);
    if (!file.ok) {
        result.read.status = ProjectStatus::FileUnreadable;
        result.message = images::LoadRefusedText(path, 0, file.error);
        return result;
    }
    // The bytes are moved, since the contents keep the image data inside this same buffer.
    result.read = ReadProjectInPlace(std::move(file.bytes));
    result.message = std::string(StatusText(result.read.status));
    return result;
}

// Takes only contents of a successful read: family, sizes and chip name are used here without
// another check. The result is what ShowSelectedModel returned, for the caller to pass on.
std::optional<chips::ModelFieldChange> ApplyProject(operations::Session& session,
                                                    operations::SettingsForm& form,
                                                    const ProjectContents& contents) {
    operations::ApplicationState& state = session.state();
    operations::ProgramSettings& settings = session.settings();
    chips::CurrentChip& chip = state.chip;
    images::MemoryImage& image = state.image;
    const ProjectHeader& h = contents.header;

    // The header's values; the reader has checked family, chip and sizes.
    settings.programmerModelCode = h.programmerModelCode;
    chip.name = h.chipName;
    chip.family = static_cast<chips::ChipFamily>(h.family);
    // Whole kilobytes only: 65536 bytes give 64, and the largest accepted flash of 4 MiB gives
    // 4096, which fits the 16 bits.
    chip.flashSizeKB = static_cast<std::uint16_t>(contents.flash().size() / 1024);
    chip.nvmSize = h.nvmSize;
    chip.flashStart = h.flashStart;
    chip.nvmStart = h.nvmStart;
    chip.optionAreaStart = h.optionAreaStart;
    // The file stores the checksums in four bytes each; the low 16 bits are kept.
    image.flashAcc = static_cast<std::uint16_t>(h.flashAcc);
    image.flashCrc = static_cast<std::uint16_t>(h.flashCrc);
    image.nvmAcc = static_cast<std::uint16_t>(h.nvmAcc);
    image.nvmCrc = static_cast<std::uint16_t>(h.nvmCrc);
    settings.spareChecksum2 = static_cast<std::uint16_t>(h.spareChecksum2);
    settings.spareChecksum1 = static_cast<std::uint16_t>(h.spareChecksum1);
    // The range the job's object file brought, so that a later save keeps it.
    image.loadedStart = h.loadedStart;
    image.loadedEnd = h.loadedEnd;
    // Copies just as many bytes as the file carries; image bytes beyond them are not touched by
    // these copies. The reader's size limits are what keep the copies within the images.
    std::copy(contents.flash().begin(), contents.flash().end(), image.mainImage.begin());
    std::copy(contents.nvm().begin(), contents.nvm().end(), image.nvmImage.begin());

    chip.chipSelected = true;
    RestoreFromSetupBlock(contents.setupBlock(), chip, settings, image, state.optionBytes);
    // Showing the name runs the family set-up when the model changed ...
    auto change = operations::ShowSelectedModel(session);
    // The form's controls are changed only when the family set-up really ran.
    if (change && change->ran) operations::ApplyChipControls(form, change->controls);

    state.projectProductText = h.productText;
    state.productName = h.productText;
    session.surface().productNameChanged(state.productName);
    session.engine().SetStatusPanel(2, h.productText);

    // ... and the file's values override what the set-up assigned.
    RestoreFromSetupBlock(contents.setupBlock(), chip, settings, image, state.optionBytes);

    // Taken after the second restore, so that the checksums and the flash view are worked out from
    // the file's chip values and not from those of the family set-up.
    const images::ImageGeometry geometry = operations::GeometryOf(chip);
    images::ImageReport views =
        images::ComputeFlashChecksums(image, geometry, chip.flashStart, chip.flashEnd);
    views.append(images::RefreshFlashView(geometry, chip.flashStart, chip.flashEnd));
    operations::ApplyImageReport(session, views);

    // The remaining flags come from single bits of one header byte: 0x28, for example, sets the A3
    // variant and writing the options last, and leaves the others off.
    chip.a3Variant = (h.displayFlags & kFlagA3Variant) != 0;
    state.projectSpareFlag = (h.displayFlags & kFlagSpare) != 0;
    settings.writeOptionsLast = (h.displayFlags & kFlagWriteOptionsLast) != 0;
    image.imageLoaded = true;
    // The settings must be complete by now, as the form is filled from them; the decimal serial
    // choice is passed separately from its header bit.
    operations::ShowSettings(settings, (h.displayFlags & kFlagDecimalSerial) != 0, form);
    // Not in the settings block: the header's flag, off in older files.
    form.recordChipUid.checked = (h.displayFlags & kFlagRecordChipUid) != 0;
    settings.readChipUid = form.recordChipUid.checked;

    // A CPT chip gets the option view even when its NVM size is not zero; a chip of another family
    // without NVM gets neither view.
    if (chip.family == chips::ChipFamily::CPT)
        operations::ApplyImageReport(session, images::RefreshOptionView(geometry));
    else if (chip.nvmSize != 0)
        operations::ApplyImageReport(session, images::RefreshNvmView(image, geometry));
    return change;
}

ProjectLoadResult LoadProject(operations::Session& session, operations::SettingsForm& form,
                              const std::string& path, const ProjectLoadOptions& options) {
    ProjectLoadResult result;
    // Tested before anything is logged or read, so a refused load changes nothing in the session
    // and reports only through the result.
    if (operations::RefuseWhileBatchRuns(session)) {
        result.status = ProjectStatus::Refused;
        result.message = std::string(operations::kBatchRunningLine);
        return result;
    }
    session.log().GeneralMessage(LoadStartedText(path, session.engine().clock().dateText()));
    const ProjectFileRead file = ReadProjectFile(path);
    result.status = file.read.status;
    result.message = file.message;
    if (!result.ok()) {
        session.log().GeneralMessage(result.message);
        // The failure box depends on panelOnly alone; callerShowsSuccessBox does not hold it back.
        if (!options.panelOnly) session.surface().messageBox(result.message);
        return result;
    }
    // From here on the file has passed its checks, and the session is overwritten without a way
    // back to the former job.
    result.modelChange = ApplyProject(session, form, file.read.contents);
    operations::ApplicationState& state = session.state();
    operations::NoteImageFile(state, path);
    // The project's family names the window, as choosing its chip would.
    state.windowCaption = std::string(chips::WindowCaptionFor(state.chip.family));
    session.surface().captionChanged(state.windowCaption);
    // The status bar names where the job came from when the project names
    // no product.
    if (state.productName.empty()) session.engine().SetStatusPanel(2, path);
    // Said once the chip and the images are the project's, not before.
    session.log().GeneralMessage(result.message);
    if (!options.panelOnly && !options.callerShowsSuccessBox)
        session.surface().messageBox(result.message);
    return result;
}

} // namespace korvel::project
