#pragma once
// The count and detection page as the logic sees it: the controls by their
// names, their values and whether they can be used. The window copies its
// widgets in and the form's state back out.

#include <cstdint>

namespace korvel::operations {

struct CountDetectionForm {
    bool checkBoxCtrl = false; // 限制烧写总数: limit the number of chips
    std::int32_t spinEditNum = 0;
    bool spinEditNumEnabled = false; // only while the limit is on
    bool chkBoxAuto = false;         // 自动芯片检测: automatic chip detection
    std::int32_t spinEditIn = 500;   // ms a placed chip must rest
    std::int32_t spinEditOut = 500;  // ms a removed chip must be gone
    // Enabled at design although the box is unchecked: its first click
    // brings them in line.
    bool detectionTimesEnabled = true;

    bool operator==(const CountDetectionForm&) const = default;
};

// The check boxes' click handlers: each enables the fields that belong to it.
CountDetectionForm CountLimitClicked(CountDetectionForm form);
CountDetectionForm AutoDetectionClicked(CountDetectionForm form);

} // namespace korvel::operations
