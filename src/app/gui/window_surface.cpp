#include "app/gui/window_surface.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace korvel::app {

void SetGaugeColour(QProgressBar& gauge, operations::GaugeColour colour) {
    QPalette palette = gauge.palette();
    const QColor bar = colour == operations::GaugeColour::Red ? QColor(Qt::red) : QColor(Qt::blue);
    // Every colour group: a disabled gauge still tells how its channel ended.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Highlight, bar);
    gauge.setPalette(palette);
}

WindowSurface::WindowSurface(const SurfaceWidgets& widgets, MessageBoxFunction messageBox)
    : widgets_(widgets), messageBox_(std::move(messageBox)) {
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(0);
    QObject::connect(&flushTimer_, &QTimer::timeout, [this] { flushLines(); });
}

void WindowSurface::lineAppended(const std::string& line) {
    pendingLines_.append(QString::fromStdString(line));
    if (!flushTimer_.isActive()) flushTimer_.start();
}

void WindowSurface::flushLines() {
    flushTimer_.stop();
    if (pendingLines_.isEmpty()) return;
    // Only the new lines: the panel is never rebuilt from the log.
    QPlainTextEdit* memo = widgets_.infoMemo;
    const QString text = pendingLines_.join(QLatin1Char('\n'));
    pendingLines_.clear();
    if (memoHasLine_ && memo->document()->isEmpty()) {
        // Only empty lines so far, which the widget does not tell from no
        // line at all: appending would write into the first of them.
        QTextCursor cursor(memo->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
        cursor.insertText(text);
    } else {
        memo->appendPlainText(text);
    }
    memoHasLine_ = true;
}

void WindowSurface::linesCleared() {
    // Queued lines were cleared from the log as well.
    pendingLines_.clear();
    flushTimer_.stop();
    widgets_.infoMemo->clear();
    memoHasLine_ = false;
}

void WindowSurface::gaugeChanged(int channel, const operations::GaugeState& gauge) {
    if (channel < 0 || channel >= static_cast<int>(widgets_.gauges.size())) return;
    QProgressBar* bar = widgets_.gauges[static_cast<std::size_t>(channel)];
    bar->setMaximum(gauge.maximum > 0 ? gauge.maximum : 1);
    bar->setValue(std::min(gauge.position, bar->maximum()));
    SetGaugeColour(*bar, gauge.colour);
    bar->setEnabled(gauge.enabled);
}

void WindowSurface::statusPanelChanged(int panel, const std::string& text) {
    if (panel < 0 || panel >= static_cast<int>(widgets_.statusPanels.size())) return;
    widgets_.statusPanels[static_cast<std::size_t>(panel)]->setText(QString::fromStdString(text));
}

void WindowSurface::infoPanelChanged(const std::string& text) {
    widgets_.infoPanel->setText(QString::fromStdString(text));
}

void WindowSurface::portListChanged(const std::vector<std::string>& ports,
                                    const std::string& text) {
    QComboBox* list = widgets_.portList;
    list->clear();
    for (const auto& port : ports)
        list->addItem(QString::fromStdString(port));
    list->setEditText(QString::fromStdString(text));
}

void WindowSurface::messageBox(const std::string& text) {
    if (messageBox_) messageBox_(QString::fromStdString(text));
}

void WindowSurface::beep() {
    QApplication::beep();
}

} // namespace korvel::app
