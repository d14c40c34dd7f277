/*
 * Carries out image and chip-selection requests by calling the chips and images code, then writes
 * the outcome into the shared ApplicationState and shows it through the Engine. Image operations
 * follow one path: the geometry is taken from the current chip, the work yields an ImageReport,
 * and that report is applied to state and display before it goes back to the caller. A reset, or a
 * model change that ran, marks the image as not loaded, so a load has to follow the chip choice.
 */
#include "operations/image_commands.h"

#include <algorithm>

#include "chips/chip_catalogue.h"
#include "chips/chip_selection.h"
#include "images/image_refresh.h"

namespace korvel::operations {

// Built anew from the chip for each operation, so no stored geometry can lag behind a chip change.
// The family is cast by value, so chip.family and ImageFamily must agree on their numbers.
images::ImageGeometry GeometryOf(const chips::CurrentChip& chip) {
    images::ImageGeometry g;
    g.family = static_cast<images::ImageFamily>(chip.family);
    g.flashStart = chip.flashStart;
    g.flashEnd = chip.flashEnd;
    g.nvmStart = chip.nvmStart;
    g.nvmEnd = chip.nvmEnd;
    g.nvmSize = chip.nvmSize;
    return g;
}

chips::ChipStartupState ResetChipAndImages(ApplicationState& state) {
    chips::ChipStartupState reset = chips::ResetChipState();
    state.chip = reset.chip;
    state.modelFieldText = reset.modelFieldText;
    state.windowCaption = reset.windowCaption;
    state.image.imageLoaded = false;
    return reset;
}

std::optional<chips::ModelFieldChange> ShowSelectedModel(ApplicationState& state, Engine& engine) {
    auto change = chips::ShowModelName(state.chip, state.optionBytes, state.modelFieldText);
    // With no change, or one that did not run, the loaded flag stays as it is and no message goes
    // out.
    if (!change || !change->ran) return change;
    // A new model invalidates what was loaded for the previous one.
    state.image.imageLoaded = false;
    engine.GeneralMessage(change->messageLine);
    return change;
}

bool SelectChipByName(ApplicationState& state, Engine& engine, std::string_view name) {
    const auto model = chips::FindCatalogueModel(name);
    if (!model) return false;
    chips::ChipSelection selection(state.chip);
    selection.SelectFamily(model->family);
    const auto names = selection.items();
    const auto it = std::find(names.begin(), names.end(), model->name);
    // A model can be in the catalogue yet absent from the names offered; without this test the end
    // position would be passed on as an index.
    if (it == names.end()) return false;
    selection.SelectIndex(static_cast<int>(it - names.begin()));
    if (!selection.Confirm(state.chip)) return false;
    ShowSelectedModel(state, engine);
    return true;
}

bool ApplyImageReport(ApplicationState& state, Engine& engine, const images::ImageReport& report) {
    for (const auto& line : report.lines) {
        if (line.plain)
            engine.PlainLine(line.text);
        else
            engine.GeneralMessage(line.text);
    }
    for (int panel = 0; panel < 3; ++panel) {
        const auto& text = report.statusPanels[static_cast<std::size_t>(panel)];
        // A panel without text in the report keeps what it shows.
        if (text) engine.SetStatusPanel(panel, *text);
    }
    if (report.productName) state.productName = *report.productName;
    if (report.optionArea) {
        std::copy(report.optionArea->optionBytes.begin(), report.optionArea->optionBytes.end(),
                  state.optionBytes.begin());
        state.chip.optionDataLength = report.optionArea->optionDataLength;
    }
    // The box comes last, when the state already holds the new option bytes and product name. Its
    // presence alone decides the return value: a report with message lines but no box still gives
    // true.
    if (report.messageBox) engine.surface().messageBox(*report.messageBox);
    return !report.messageBox.has_value();
}

namespace {

images::ImageReport Applied(ApplicationState& state, Engine& engine, images::ImageReport report) {
    ApplyImageReport(state, engine, report);
    return report;
}

} // namespace

images::ImageReport LoadObject(ApplicationState& state, Engine& engine, images::LoadKind kind,
                               const std::string& path) {
    // Tested first because the load places its data by the chip's geometry; without a chip only
    // the report goes out.
    if (!state.chip.chipSelected) return Applied(state, engine, images::SelectChipFirstReport());
    return Applied(state, engine,
                   images::LoadObjectFile(state.image, GeometryOf(state.chip), kind, path));
}

images::ImageReport LoadNvmFile(ApplicationState& state, Engine& engine, const std::string& path) {
    if (!state.chip.chipSelected) return Applied(state, engine, images::SelectChipFirstReport());
    return Applied(state, engine,
                   images::LoadNvmDataFile(state.image, GeometryOf(state.chip), path));
}

images::ImageReport SaveMain(ApplicationState& state, Engine& engine, const std::string& path,
                             images::SaveFormat format) {
    return Applied(state, engine,
                   images::SaveMainImage(state.image, GeometryOf(state.chip), format, path));
}

images::ImageReport SaveNvm(ApplicationState& state, Engine& engine, const std::string& path) {
    return Applied(state, engine, images::SaveNvmImage(state.image, GeometryOf(state.chip), path));
}

images::ImageReport ConstantDataPlaced(ApplicationState& state, Engine& engine,
                                       const images::ConstantDataPlacement& placement) {
    const images::ImageGeometry geometry = GeometryOf(state.chip);
    // Any area other than Nvm is redrawn as flash, over the full range from flashStart to flashEnd
    // and not just the placed bytes.
    if (placement.area == images::ConstantDataArea::Nvm)
        return Applied(state, engine, images::RefreshNvmView(state.image, geometry));
    // Only the view: the checksums stay those of the object file, as the
    // status bar's "file checksum" says.
    return Applied(state, engine,
                   images::RefreshFlashView(geometry, geometry.flashStart, geometry.flashEnd));
}

images::ImageReport ShowOptionView(ApplicationState& state, Engine& engine) {
    return Applied(state, engine, images::RefreshOptionView(GeometryOf(state.chip)));
}

} // namespace korvel::operations
