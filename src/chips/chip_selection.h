#pragma once
// The logic of the chip selection dialog (TChipSelForm), so the dialog itself
// only mirrors it: the family shown, its model list, the selected entry, and
// what confirming assigns to the current chip.

#include <span>
#include <string_view>

#include "chips/chip_catalogue.h"
#include "chips/current_chip.h"

namespace korvel::chips {

class ChipSelection {
public:
    // As the dialog shows itself: the chip's family checked, its list filled
    // in catalogue order, the first entry selected.
    explicit ChipSelection(const CurrentChip& chip) { SelectFamily(chip.family); }

    ChipFamily family() const { return family_; }
    std::span<const std::string_view> items() const { return ModelNames(family_); }
    // -1 when nothing is selected.
    int selectedIndex() const { return selected_; }

    // A family radio button: refill the list and select its first entry.
    void SelectFamily(ChipFamily family);
    // A click in the list; an index outside it clears the selection.
    void SelectIndex(int index);

    // OK (BitBtnOK): assigns name, chipSelected, family, familyCode,
    // modelIndex, flashSizeKB and nvmSize of the selected entry. The family
    // shown reaches the chip only here, so "No" leaves the chip as it was.
    // False (and nothing assigned) when no entry is selected.
    bool Confirm(CurrentChip& chip) const;

private:
    ChipFamily family_ = ChipFamily::LKS;
    int selected_ = -1;
};

} // namespace korvel::chips
