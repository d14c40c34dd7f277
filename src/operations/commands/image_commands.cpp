/*
 * Connects the chip and image functions to a session. Loads, saves and view refreshes work on the
 * application state and the geometry taken from the selected chip, and give back a report; one
 * function then spreads that report over log lines, status panels, option bytes and views. Loads
 * and the choice of a chip by name are refused while a batch runs, and object and NVM loads also
 * need a selected chip. The path and hash of the image's file are kept beside the image and are
 * cleared when the model changes.
 */
#include "operations/commands/image_commands.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "chips/chip_catalogue.h"
#include "chips/chip_selection.h"
#include "images/file_io.h"
#include "images/image_messages.h"
#include "images/image_refresh.h"
#include "images/sha256.h"
#include "operations/commands/batch.h"
#include "operations/settings/program_settings.h"

namespace korvel::operations {

images::ImageGeometry GeometryOf(const chips::CurrentChip& chip) {
    images::ImageGeometry g;
    // The cast carries the number over unchanged, so both enumerations must give a family the same
    // value.
    g.family = static_cast<images::ImageFamily>(chip.family);
    g.flashStart = chip.flashStart;
    g.flashEnd = chip.flashEnd;
    g.nvmStart = chip.nvmStart;
    g.nvmEnd = chip.nvmEnd;
    g.nvmSize = chip.nvmSize;
    return g;
}

chips::ChipStartupState ResetChipAndImages(ApplicationState& state, chips::ChipFamily family) {
    chips::ChipStartupState reset = chips::ResetChipState(family);
    state.chip = reset.chip;
    state.modelFieldText = reset.modelFieldText;
    state.windowCaption = reset.windowCaption;
    // Only the flag is cleared here; the image bytes, the option bytes and the noted file keep
    // what they held.
    state.image.imageLoaded = false;
    return reset;
}

chips::ChipStartupState ResetChipAndImages(Session& session, chips::ChipFamily family) {
    chips::ChipStartupState reset = ResetChipAndImages(session.state(), family);
    SeedSettings(session.settings(), reset);
    return reset;
}

std::optional<chips::ModelFieldChange> ShowSelectedModel(Session& session) {
    ApplicationState& state = session.state();
    auto change = chips::ShowModelName(state.chip, state.optionBytes, state.modelFieldText);
    // Unless the change handler ran, the loaded image, its noted file, the status texts and the
    // settings stay as they are.
    if (!change || !change->ran) return change;
    // A new model invalidates what was loaded for the previous one, and the
    // status bar no longer shows its checksums or name.
    state.image.imageLoaded = false;
    ForgetImageFile(state);
    session.engine().SetStatusPanel(0, std::string(images::kFileChecksumPanel));
    session.engine().SetStatusPanel(1, std::string(images::kChipChecksumPanel));
    session.engine().SetStatusPanel(2, "");
    SeedSettings(session.settings(), state.chip);
    session.log().GeneralMessage(change->messageLine);
    return change;
}

bool SelectChipByName(Session& session, std::string_view name) {
    if (RefuseWhileBatchRuns(session)) return false;
    ApplicationState& state = session.state();
    const auto model = chips::FindCatalogueModel(name);
    if (!model) return false;
    chips::ChipSelection selection(state.chip);
    selection.SelectFamily(model->family);
    const auto names = selection.items();
    // SelectIndex takes a position in the list of the selected family, so the name is looked up in
    // that list, after SelectFamily has filled it for the model's family.
    const auto it = std::find(names.begin(), names.end(), model->name);
    if (it == names.end()) return false;
    selection.SelectIndex(static_cast<int>(it - names.begin()));
    if (!selection.Confirm(state.chip)) return false;
    ShowSelectedModel(session);
    return true;
}

bool ApplyImageReport(Session& session, const images::ImageReport& report) {
    ApplicationState& state = session.state();
    Engine& engine = session.engine();
    OperatorSurface& surface = session.surface();
    for (const auto& line : report.lines) {
        if (line.plain)
            engine.PlainLine(line.text);
        else
            engine.GeneralMessage(line.text);
    }
    // A panel the report has no text for keeps what it shows; an empty text, in contrast, is set
    // and replaces it.
    for (int panel = 0; panel < 3; ++panel) {
        const auto& text = report.statusPanels[static_cast<std::size_t>(panel)];
        if (text) engine.SetStatusPanel(panel, *text);
    }
    if (report.productName) {
        state.productName = *report.productName;
        surface.productNameChanged(state.productName);
    }
    if (report.optionArea) {
        // The bytes and their length are taken over together, since the length describes the data
        // just copied.
        std::copy(report.optionArea->optionBytes.begin(), report.optionArea->optionBytes.end(),
                  state.optionBytes.begin());
        state.chip.optionDataLength = report.optionArea->optionDataLength;
    }
    if (report.flashView) surface.flashViewChanged(*report.flashView);
    // chkBoxNvm is optional in its own right: a view without it is still shown, but leaves the NVM
    // choice on the form as it was.
    if (report.nvmView) {
        // NVM data that are not all erased take part in the job.
        if (report.nvmView->chkBoxNvm) session.form().nvmData.checked = *report.nvmView->chkBoxNvm;
        surface.nvmViewChanged(*report.nvmView);
    }
    // The box comes last, when the lines, status texts and views are already in place. The result
    // depends on the box alone.
    if (report.messageBox) surface.messageBox(*report.messageBox);
    return !report.messageBox.has_value();
}

void NoteImageFile(ApplicationState& state, const std::string& path) {
    // Absolute: a file chooser gives one, a command line often not, and the
    // records name one job whichever front end loaded it.
    std::error_code error;
    // Normalising works on the text only, without following links on the disk: /jobs/a/../b.hex
    // becomes /jobs/b.hex. If no absolute path can be formed, the path is kept as given.
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    state.imagePath = error ? path : absolute.lexically_normal().string();
    // The file is read again here, separately from the load. If that fails, the path stays noted
    // and the hash is empty, so a hash of an earlier file cannot remain beside the new path.
    const images::FileReadResult read = images::ReadWholeFile(path);
    state.imageSha256 = read.ok ? images::HexDigest(images::Sha256Of(read.bytes)) : std::string();
}

// With the path empty, the next successful object load names the job, whatever its kind.
void ForgetImageFile(ApplicationState& state) {
    state.imagePath.clear();
    state.imageSha256.clear();
}

namespace {

// What a load answers while a batch runs: the refusal line is written
// already; the caller sees a refusal and nothing changed.
images::ImageReport BatchRunningReport() {
    images::ImageReport report;
    // This report has no message box and does not pass through ApplyImageReport, so callers
    // recognise the refusal by this flag.
    report.refused = true;
    return report;
}

images::ImageReport Applied(Session& session, images::ImageReport report) {
    ApplyImageReport(session, report);
    return report;
}

} // namespace

images::ImageReport LoadObject(Session& session, images::LoadKind kind, const std::string& path) {
    if (RefuseWhileBatchRuns(session)) return BatchRunningReport();
    ApplicationState& state = session.state();
    if (!state.chip.chipSelected) return Applied(session, images::SelectChipFirstReport());
    // A fresh load of a.hex followed by more data from b.hex keeps a.hex as the noted file; if
    // none was noted, b.hex becomes it. A load that ends with a message box leaves the noted file
    // alone, even if the image was loaded before.
    images::ImageReport report =
        Applied(session, images::LoadObjectFile(state.image, GeometryOf(state.chip), kind, path));
    // The file a fresh load starts from names the job; files laid over it
    // do not rename it.
    if (!report.messageBox && state.image.imageLoaded &&
        (kind == images::LoadKind::Fresh || state.imagePath.empty()))
        NoteImageFile(state, path);
    return report;
}

images::ImageReport LoadNvmFile(Session& session, const std::string& path) {
    if (RefuseWhileBatchRuns(session)) return BatchRunningReport();
    ApplicationState& state = session.state();
    if (!state.chip.chipSelected) return Applied(session, images::SelectChipFirstReport());
    // The noted file and its hash are not touched: NVM data add to the job but do not name it.
    return Applied(session, images::LoadNvmDataFile(state.image, GeometryOf(state.chip), path));
}

// Saving is not refused while a batch runs, unlike loading; the running channels work from their
// frozen job.
images::ImageReport SaveMain(Session& session, const std::string& path, images::SaveFormat format) {
    ApplicationState& state = session.state();
    return Applied(session,
                   images::SaveMainImage(state.image, GeometryOf(state.chip), format, path));
}

images::ImageReport SaveNvm(Session& session, const std::string& path) {
    ApplicationState& state = session.state();
    return Applied(session, images::SaveNvmImage(state.image, GeometryOf(state.chip), path));
}

images::ImageReport ConstantDataPlaced(Session& session,
                                       const images::ConstantDataPlacement& placement) {
    ApplicationState& state = session.state();
    const images::ImageGeometry geometry = GeometryOf(state.chip);
    // The NVM refresh is given the image itself, while the flash refresh below gets only the
    // geometry and the address range to show.
    if (placement.area == images::ConstantDataArea::Nvm)
        return Applied(session, images::RefreshNvmView(state.image, geometry));
    // Only the view: the checksums stay those of the object file, as the
    // status bar's "file checksum" says.
    return Applied(session,
                   images::RefreshFlashView(geometry, geometry.flashStart, geometry.flashEnd));
}

images::ImageReport ShowOptionView(Session& session) {
    return Applied(session, images::RefreshOptionView(GeometryOf(session.state().chip)));
}

} // namespace korvel::operations
