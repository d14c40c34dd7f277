/*
 * Each handler takes the page by value and returns it with the dependent fields' enabling copied
 * from its box.
 */
#include "operations/settings/count_detection_form.h"

namespace korvel::operations {

CountDetectionForm CountLimitClicked(CountDetectionForm form) {
    form.spinEditNumEnabled = form.checkBoxCtrl;
    return form;
}

CountDetectionForm AutoDetectionClicked(CountDetectionForm form) {
    form.detectionTimesEnabled = form.chkBoxAuto;
    return form;
}

} // namespace korvel::operations
