#pragma once
// What the engine needs of the operator's screen, implemented by the window
// and the command line, and by recording fakes in tests.

#include <string>
#include <string_view>
#include <vector>

namespace korvel::operations {

enum class GaugeColour { Blue, Red };

struct GaugeState {
    int position = 0;
    int maximum = 100;
    GaugeColour colour = GaugeColour::Blue;
    bool enabled = true;
    bool operator==(const GaugeState&) const = default;
};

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
    virtual void beep() = 0;
};

// Time and date texts in the local settings.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::string timeText() = 0;
    virtual std::string dateText() = 0;
};

} // namespace korvel::operations
