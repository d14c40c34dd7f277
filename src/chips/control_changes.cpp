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
    ButtonOpt.MergeFrom(later.ButtonOpt);
    ButtonLdCFG.MergeFrom(later.ButtonLdCFG);
    CheckBoxOpt.MergeFrom(later.CheckBoxOpt);
    ChkBoxNVM.MergeFrom(later.ChkBoxNVM);
    ChkBoxEnWDT.MergeFrom(later.ChkBoxEnWDT);
    ChkBoxEnROP.MergeFrom(later.ChkBoxEnROP);
    RadioGpVolt.MergeFrom(later.RadioGpVolt);
    SpdBtnWrtOPB.MergeFrom(later.SpdBtnWrtOPB);
    LoadNVMDataFile1.MergeFrom(later.LoadNVMDataFile1);
    SaveNVMDatatoFile1.MergeFrom(later.SaveNVMDatatoFile1);
    ReadOptionByte1.MergeFrom(later.ReadOptionByte1);
    WriteOptionByte1.MergeFrom(later.WriteOptionByte1);
}

} // namespace korvel::chips
