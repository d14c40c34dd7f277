#pragma once
// What a load, save or refresh of the images asks the screen to show. The
// images room knows no surface: the caller turns a report into message lines,
// boxes, status-bar texts and view refreshes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "images/hex_view.h"

namespace korvel::images {

struct ReportLine {
    bool plain = false; // true: appended as it is (the separator); false: time-stamped
    std::string text;
    bool operator==(const ReportLine&) const = default;
};

// The NVM grid (tab TabSheetEEP) after a refresh.
struct NvmViewUpdate {
    bool tabVisible = true;
    std::string caption;                 // "NVM Data" or "Option Data"
    std::optional<HexViewWindow> window; // refilled with these rows; unset: left as it is
    std::optional<bool> chkBoxNvm;       // nvmData checked / unchecked; unset: unchanged
};

// The option area an object file brought for a CPT chip: the caller copies it
// into OptionByteBuffer and sets optionDataLength of the current chip.
struct OptionAreaCopy {
    std::array<std::uint8_t, 256> optionBytes{};
    std::uint8_t optionDataLength = 0;
};

struct ImageReport {
    std::vector<ReportLine> lines;
    std::optional<std::string> messageBox;                  // a modal box with an OK button
    std::array<std::optional<std::string>, 3> statusPanels; // panels 0..2 of the status bar
    std::optional<std::string> productName;                 // ProductEdit: the object file's name
    std::optional<HexViewWindow> flashView;                 // HexViewer refilled with these rows
    std::optional<NvmViewUpdate> nvmView;
    std::optional<OptionAreaCopy> optionArea;
    // Nothing was done: the command was refused (a batch was running) and
    // said so already.
    bool refused = false;

    void message(std::string text) { lines.push_back({false, std::move(text)}); }
    void separator();
    // Appends another report's effects after this one's.
    void append(ImageReport&& other);
};

} // namespace korvel::images
