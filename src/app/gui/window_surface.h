#pragma once
// The engine's operator surface on the main window: the information panel,
// the device panel, the gauges, the status bar and the port list mirror what
// the engine reports. Message boxes go through a replaceable function so that
// tests answer them instead of an operator.
//
// Appended lines reach the information panel on the next turn of the event
// loop, all lines of a burst in one append: each append costs the widget a
// layout pass, so thousands of single appends would freeze the window. The
// engine's MessageLog stays the record of the lines; the panel follows it,
// keeping only the newest kInfoPanelLines of them so that a long shift costs
// the widget neither memory nor layout time. The panel follows its newest
// line unless the operator scrolled up (and again once they scroll back to
// the end): only the operator's own scrolling decides, never the widget's
// adjustments to a trim, a relayout or a page it was hidden on.

#include <QColor>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>
#include <span>

#include "link/protocol.h"
#include "operations/engine/operator_surface.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QTabWidget;

namespace korvel::app {

class HexGridModel;

// The lines the information panel keeps; older ones leave the widget (the
// journal and the log files keep them).
inline constexpr int kInfoPanelLines = 20000;
// Said once in the panel when it starts dropping lines.
inline constexpr char kInfoPanelDropNotice[] =
    "The information panel keeps the newest 20000 lines; the journal and the log files keep "
    "every line.";

using MessageBoxFunction = std::function<void(const QString& text)>;
using QuestionFunction = std::function<operations::BoxButton(
    const QString& text, std::span<const operations::BoxButton> buttons,
    operations::BoxButton safeAnswer)>;

struct SurfaceWidgets {
    QPlainTextEdit* infoMemo = nullptr;
    QLabel* infoPanel = nullptr;
    std::array<QProgressBar*, link::kMaxChannels> gauges{};
    std::array<QLabel*, 4> statusPanels{};
    QComboBox* portList = nullptr;
    // The views that follow the images.
    HexGridModel* flashModel = nullptr;
    HexGridModel* nvmModel = nullptr;
    QTabWidget* pages = nullptr; // ViewPageCtrl
    QWidget* nvmTab = nullptr;   // TabSheetEEP
    QLineEdit* productEdit = nullptr;
    QCheckBox* chkBoxNvm = nullptr;
};

// A modal question box with the given buttons over `parent`.
operations::BoxButton RunQuestionBox(QWidget* parent, const QString& text,
                                     std::span<const operations::BoxButton> buttons,
                                     operations::BoxButton safeAnswer);

// Paints a gauge's bar blue (running or finished well) or red (failed); grey
// while disabled (no unit in its place).
void SetGaugeColour(QProgressBar& gauge, operations::GaugeColour colour);
// While the drift alarm names its unit: the gauge's groove amber and its label
// bold, dark on the amber and white on the bar.
inline const QColor kAlarmAmber{0xE6, 0x8A, 0x00};
void SetGaugeLabelAlarm(QProgressBar& gauge, bool alarmed);

class WindowSurface : public operations::OperatorSurface {
public:
    WindowSurface(MessageBoxFunction messageBox, QuestionFunction question);

    // The widgets it paints on; until they are set nothing is shown.
    void setWidgets(const SurfaceWidgets& widgets);

    void setMessageBoxFunction(MessageBoxFunction messageBox) {
        messageBox_ = std::move(messageBox);
    }
    void setQuestionFunction(QuestionFunction question) { question_ = std::move(question); }
    // Sees every line as it is appended, before the panel shows it (the
    // journal, which must not wait for the next turn of the event loop).
    void setLineHook(std::function<void(const std::string&)> hook) { lineHook_ = std::move(hook); }

    void lineAppended(const std::string& line) override;
    void linesCleared() override;
    void gaugeChanged(int channel, const operations::GaugeState& gauge) override;
    void statusPanelChanged(int panel, const std::string& text) override;
    void infoPanelChanged(const std::string& text) override;
    void captionChanged(const std::string& caption) override;
    void portListChanged(const std::vector<std::string>& ports, const std::string& text) override;
    void messageBox(const std::string& text) override;
    // A box that does not block, over the window (object name "NoticeBox"),
    // or the notice function when one is set (tests).
    void notice(const std::string& text) override;
    void setNoticeFunction(MessageBoxFunction notice) { notice_ = std::move(notice); }
    operations::BoxButton question(const std::string& text,
                                   std::span<const operations::BoxButton> buttons,
                                   operations::BoxButton safeAnswer) override;
    void beep() override;
    void flashViewChanged(const images::HexViewWindow& window) override;
    void nvmViewChanged(const images::NvmViewUpdate& view) override;
    void productNameChanged(const std::string& name) override;

    // Appends the queued lines to the panel now; the flush timer does it
    // otherwise. True while lines wait for it.
    void flushLines();
    bool linesPending() const { return !pendingLines_.isEmpty(); }

private:
    SurfaceWidgets widgets_;
    MessageBoxFunction messageBox_;
    QuestionFunction question_;
    MessageBoxFunction notice_;
    std::function<void(const std::string&)> lineHook_;
    QStringList pendingLines_;
    QTimer flushTimer_;        // zero interval, single shot: the next event-loop turn
    bool memoHasLine_ = false; // a line was appended since the panel was last cleared
    int memoLines_ = 0;        // lines appended since the panel was last cleared
    bool dropNoticeShown_ = false;
    bool followLines_ = true; // the operator has not scrolled up
    void FollowNewestLine();
};

} // namespace korvel::app
