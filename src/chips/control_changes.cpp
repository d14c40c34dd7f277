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
    optionByteButton.MergeFrom(later.optionByteButton);
    loadConfigButton.MergeFrom(later.loadConfigButton);
    programOptionByte.MergeFrom(later.programOptionByte);
    nvmData.MergeFrom(later.nvmData);
    watchdog.MergeFrom(later.watchdog);
    readOutProtection.MergeFrom(later.readOutProtection);
    interfaceLevel.MergeFrom(later.interfaceLevel);
    writeOptionsButton.MergeFrom(later.writeOptionsButton);
    loadNvmMenuItem.MergeFrom(later.loadNvmMenuItem);
    saveNvmMenuItem.MergeFrom(later.saveNvmMenuItem);
    readOptionsMenuItem.MergeFrom(later.readOptionsMenuItem);
    writeOptionsMenuItem.MergeFrom(later.writeOptionsMenuItem);
}

} // namespace korvel::chips
