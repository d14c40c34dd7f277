/*
 * Keeps a family and a list position in step and copies the catalogue entry they point at into the
 * current chip on confirmation.
 */
#include "chips/chip_selection.h"

namespace korvel::chips {

void ChipSelection::SelectFamily(ChipFamily family) {
    family_ = family;
    // items() reads family_, so the new family has to be stored before this line.
    selected_ = items().empty() ? -1 : 0;
}

void ChipSelection::SelectIndex(int index) {
    selected_ = index >= 0 && static_cast<std::size_t>(index) < items().size() ? index : -1;
}

bool ChipSelection::Confirm(CurrentChip& chip) const {
    if (selected_ < 0) return false;
    const auto model = CatalogueModel(family_, static_cast<std::size_t>(selected_));
    if (!model) return false;
    chip.chipSelected = true;
    chip.name = model->name;
    chip.family = model->family;
    chip.familyCode = model->familyCode;
    chip.modelIndex = model->modelIndex;
    chip.flashSizeKB = model->flashSizeKB;
    chip.nvmSize = model->nvmSize;
    return true;
}

} // namespace korvel::chips
