#pragma once
// The engine's operator surface on the main window: the information panel,
// the device panel, the gauges, the status bar and the port list mirror what
// the engine reports. Message boxes go through a replaceable function so that
// tests answer them instead of an operator.
//
// Appended lines reach the information panel on the next turn of the event
// loop, all lines of a burst in one append: each append costs the widget a
// layout pass, so thousands of single appends would freeze the window. The
// engine's MessageLog stays the record of the lines; the panel follows it.

#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>

#include "link/protocol.h"
#include "operations/operator_surface.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace korvel::app {

using MessageBoxFunction = std::function<void(const QString& text)>;

struct SurfaceWidgets {
    QPlainTextEdit* infoMemo = nullptr;
    QLabel* infoPanel = nullptr;
    std::array<QProgressBar*, link::kMaxChannels> gauges{};
    std::array<QLabel*, 4> statusPanels{};
    QComboBox* portList = nullptr;
};

// Paints a gauge's bar blue (running or finished well) or red (failed).
void SetGaugeColour(QProgressBar& gauge, operations::GaugeColour colour);

class WindowSurface : public operations::OperatorSurface {
public:
    WindowSurface(const SurfaceWidgets& widgets, MessageBoxFunction messageBox);

    void setMessageBoxFunction(MessageBoxFunction messageBox) {
        messageBox_ = std::move(messageBox);
    }

    void lineAppended(const std::string& line) override;
    void linesCleared() override;
    void gaugeChanged(int channel, const operations::GaugeState& gauge) override;
    void statusPanelChanged(int panel, const std::string& text) override;
    void infoPanelChanged(const std::string& text) override;
    void portListChanged(const std::vector<std::string>& ports, const std::string& text) override;
    void messageBox(const std::string& text) override;
    void beep() override;

    // Appends the queued lines to the panel now; the flush timer does it
    // otherwise. True while lines wait for it.
    void flushLines();
    bool linesPending() const { return !pendingLines_.isEmpty(); }

private:
    SurfaceWidgets widgets_;
    MessageBoxFunction messageBox_;
    QStringList pendingLines_;
    QTimer flushTimer_;        // zero interval, single shot: the next event-loop turn
    bool memoHasLine_ = false; // a line was appended since the panel was last cleared
};

} // namespace korvel::app
