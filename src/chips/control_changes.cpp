/*
 * Folds a later set of control changes into an earlier one, property by property.
 */
#include "chips/control_changes.h"

namespace korvel::chips {

void ControlChange::MergeFrom(const ControlChange& later) {
    if (later.visible) visible = later.visible;
    if (later.enabled) enabled = later.enabled;
    if (later.checked) checked = later.checked;
    if (later.itemIndex) itemIndex = later.itemIndex;
    if (later.caption) caption = later.caption;
}

void ChipControlChanges::MergeFrom(const ChipControlChanges& later) {
    // Only controls listed in kChipControls are merged; a new member needs its row there.
    for (const ChipControl& control : kChipControls)
        (this->*control.change).MergeFrom(later.*control.change);
}

} // namespace korvel::chips
