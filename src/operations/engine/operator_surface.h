#pragma once
// What the core needs of the operator's screen, implemented by the window
// and the command line, and by recording fakes in tests.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "images/hex_view.h"
#include "images/image_report.h"

namespace korvel::operations {

enum class GaugeColour { Blue, Red };

struct GaugeState {
    int position = 0;
    int maximum = 100;
    GaugeColour colour = GaugeColour::Blue;
    bool enabled = true;
    bool operator==(const GaugeState&) const = default;
};

// The buttons of a question box.
enum class BoxButton : std::uint8_t { Ok, Yes, No, Abort, Retry, Ignore, Cancel };

std::string_view ButtonName(BoxButton button); // "Yes", "Abort", ...

class OperatorSurface {
public:
    virtual ~OperatorSurface() = default;
    virtual void lineAppended(const std::string& line) = 0;
    virtual void linesCleared() = 0;
    virtual void gaugeChanged(int channel, const GaugeState& gauge) = 0;
    virtual void statusPanelChanged(int panel, const std::string& text) = 0;
    virtual void infoPanelChanged(const std::string& text) = 0;
    virtual void portListChanged(const std::vector<std::string>& ports,
                                 const std::string& text) = 0;
    // A modal box with an OK button; returns when the operator has answered.
    virtual void messageBox(const std::string& text) = 0;
    // The same text where nothing may wait for the operator (an unattended
    // start): shown, and returns at once. Front ends without a window print it.
    virtual void notice(const std::string& text) { messageBox(text); }
    // A modal box with the given buttons; returns the one pressed. Where
    // nobody can answer, `safeAnswer` is the answer.
    virtual BoxButton question(const std::string& text, std::span<const BoxButton> buttons,
                               BoxButton safeAnswer) = 0;
    virtual void beep() = 0;

    // The views follow the images: called when a load, a reply or a dialog
    // changed what they show.
    virtual void flashViewChanged(const images::HexViewWindow& window) = 0; // main flash rows
    virtual void nvmViewChanged(const images::NvmViewUpdate& view) = 0;     // NVM or option view
    virtual void productNameChanged(const std::string& name) = 0;           // ProductEdit
    // The window's caption follows the chosen family.
    virtual void captionChanged(const std::string& /*caption*/) {}
};

// A surface nobody looks at: it shows nothing and every question gets its
// safe answer. For runs without an operator (measurements, fuzzing); derive
// to watch one kind of event.
class SilentSurface : public OperatorSurface {
public:
    void lineAppended(const std::string&) override {}
    void linesCleared() override {}
    void gaugeChanged(int, const GaugeState&) override {}
    void statusPanelChanged(int, const std::string&) override {}
    void infoPanelChanged(const std::string&) override {}
    void portListChanged(const std::vector<std::string>&, const std::string&) override {}
    void messageBox(const std::string&) override {}
    BoxButton question(const std::string&, std::span<const BoxButton>,
                       BoxButton safeAnswer) override {
        return safeAnswer;
    }
    void beep() override {}
    void flashViewChanged(const images::HexViewWindow&) override {}
    void nvmViewChanged(const images::NvmViewUpdate&) override {}
    void productNameChanged(const std::string&) override {}
};

// Time and date texts in the local settings.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::string timeText() = 0;
    virtual std::string dateText() = 0;
};

} // namespace korvel::operations
