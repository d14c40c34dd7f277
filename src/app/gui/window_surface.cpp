#include "app/gui/window_surface.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "app/gui/hex_grid_model.h"
#include "app/gui/qt_text.h"
#include "logging/product_name.h"

namespace korvel::app {

void SetGaugeColour(QProgressBar& gauge, operations::GaugeColour colour) {
    QPalette palette = gauge.palette();
    const QColor bar = colour == operations::GaugeColour::Red ? QColor(Qt::red) : QColor(Qt::blue);
    for (auto group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::Highlight, bar);
    // A disabled gauge is a place without its unit (lost, or none answered):
    // grey, whatever its last chip did; its label says which.
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(Qt::gray));
    gauge.setPalette(palette);
}

void SetGaugeLabelAlarm(QProgressBar& gauge, bool alarmed) {
    QPalette palette = gauge.palette();
    const QPalette normal = QApplication::palette(&gauge);
    // Amber behind the label, not in it: amber letters vanish on a red bar.
    // Dark letters on the amber, white ones where the bar covers them.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base,
                         alarmed ? kAlarmAmber : normal.color(group, QPalette::Base));
        for (auto role : {QPalette::Text, QPalette::WindowText})
            palette.setColor(group, role, alarmed ? Qt::black : normal.color(group, role));
        palette.setColor(group, QPalette::HighlightedText,
                         alarmed ? Qt::white : normal.color(group, QPalette::HighlightedText));
    }
    gauge.setPalette(palette);
    QFont font = gauge.font();
    font.setBold(alarmed);
    gauge.setFont(font);
}

WindowSurface::WindowSurface(MessageBoxFunction messageBox, QuestionFunction question)
    : messageBox_(std::move(messageBox)), question_(std::move(question)) {
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(0);
    QObject::connect(&flushTimer_, &QTimer::timeout, [this] { flushLines(); });
}

void WindowSurface::setWidgets(const SurfaceWidgets& widgets) {
    widgets_ = widgets;
    // The widget drops its oldest blocks itself, which keeps appending cheap;
    // one more block than the lines kept leaves room for the notice.
    QPlainTextEdit* memo = widgets_.infoMemo;
    if (memo == nullptr) return;
    memo->setMaximumBlockCount(kInfoPanelLines + 1);
    QScrollBar* bar = memo->verticalScrollBar();
    // The operator's scrolling (bar, wheel, keys) comes as actions; the
    // position they lead to is known before the value moves.
    QObject::connect(bar, &QAbstractSlider::actionTriggered, memo,
                     [this, bar](int) { followLines_ = bar->sliderPosition() >= bar->maximum(); });
    // The document grew or was laid out again (lazily, also later than the
    // append, and on a page that was hidden): back to the end if following.
    QObject::connect(bar, &QAbstractSlider::rangeChanged, memo, [this](int, int) {
        if (followLines_) FollowNewestLine();
    });
}

void WindowSurface::FollowNewestLine() {
    if (widgets_.infoMemo == nullptr) return;
    QScrollBar* bar = widgets_.infoMemo->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void WindowSurface::lineAppended(const std::string& line) {
    pendingLines_.append(QString::fromStdString(line));
    if (!flushTimer_.isActive()) flushTimer_.start();
    if (lineHook_) lineHook_(line);
}

void WindowSurface::flushLines() {
    flushTimer_.stop();
    // Lines written before the widgets exist wait for them.
    QPlainTextEdit* memo = widgets_.infoMemo;
    if (pendingLines_.isEmpty() || memo == nullptr) return;
    // Only the new lines: the panel is never rebuilt from the log.
    const int count = static_cast<int>(pendingLines_.size());
    if (!dropNoticeShown_ && memoLines_ + count > kInfoPanelLines) {
        // Where the first line leaves the panel, once until it is cleared.
        const int keptBefore = std::max(0, kInfoPanelLines - memoLines_);
        pendingLines_.insert(keptBefore, QString::fromLatin1(kInfoPanelDropNotice));
        dropNoticeShown_ = true;
    }
    memoLines_ += count;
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
    if (followLines_) FollowNewestLine();
}

void WindowSurface::linesCleared() {
    // Queued lines were cleared from the log as well.
    pendingLines_.clear();
    flushTimer_.stop();
    if (widgets_.infoMemo != nullptr) widgets_.infoMemo->clear();
    memoHasLine_ = false;
    memoLines_ = 0;
    dropNoticeShown_ = false;
    followLines_ = true;
}

void WindowSurface::gaugeChanged(int channel, const operations::GaugeState& gauge) {
    if (channel < 0 || channel >= static_cast<int>(widgets_.gauges.size())) return;
    QProgressBar* bar = widgets_.gauges[static_cast<std::size_t>(channel)];
    if (bar == nullptr) return;
    bar->setMaximum(gauge.maximum > 0 ? gauge.maximum : 1);
    bar->setValue(std::min(gauge.position, bar->maximum()));
    SetGaugeColour(*bar, gauge.colour);
    bar->setEnabled(gauge.enabled);
}

void WindowSurface::statusPanelChanged(int panel, const std::string& text) {
    if (panel < 0 || panel >= static_cast<int>(widgets_.statusPanels.size())) return;
    QLabel* label = widgets_.statusPanels[static_cast<std::size_t>(panel)];
    if (label != nullptr) label->setText(QString::fromStdString(text));
}

void WindowSurface::infoPanelChanged(const std::string& text) {
    if (widgets_.infoPanel != nullptr) widgets_.infoPanel->setText(QString::fromStdString(text));
}

void WindowSurface::captionChanged(const std::string& caption) {
    if (widgets_.infoMemo != nullptr)
        widgets_.infoMemo->window()->setWindowTitle(QString::fromStdString(caption));
}

void WindowSurface::portListChanged(const std::vector<std::string>& ports,
                                    const std::string& text) {
    QComboBox* list = widgets_.portList;
    if (list == nullptr) return;
    list->clear();
    for (const auto& port : ports)
        list->addItem(QString::fromStdString(port));
    list->setEditText(QString::fromStdString(text));
}

void WindowSurface::messageBox(const std::string& text) {
    if (messageBox_) messageBox_(QString::fromStdString(text));
}

void WindowSurface::notice(const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (notice_) return notice_(shown);
    QWidget* window = widgets_.pages != nullptr ? widgets_.pages->window() : nullptr;
    auto* box = new QMessageBox(QMessageBox::Information, FromView(logging::kProductName), shown,
                                QMessageBox::Ok, window);
    box->setObjectName("NoticeBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

operations::BoxButton WindowSurface::question(const std::string& text,
                                              std::span<const operations::BoxButton> buttons,
                                              operations::BoxButton safeAnswer) {
    if (!question_) return safeAnswer;
    return question_(QString::fromStdString(text), buttons, safeAnswer);
}

void WindowSurface::beep() {
    QApplication::beep();
}

void WindowSurface::flashViewChanged(const images::HexViewWindow& window) {
    if (widgets_.flashModel != nullptr) widgets_.flashModel->setWindow(window);
}

void WindowSurface::nvmViewChanged(const images::NvmViewUpdate& view) {
    if (widgets_.pages != nullptr && widgets_.nvmTab != nullptr) {
        const int tab = widgets_.pages->indexOf(widgets_.nvmTab);
        widgets_.pages->setTabText(tab, QString::fromStdString(view.caption));
        widgets_.pages->setTabVisible(tab, view.tabVisible);
    }
    if (view.window && widgets_.nvmModel != nullptr) widgets_.nvmModel->setWindow(*view.window);
    if (view.chkBoxNvm && widgets_.chkBoxNvm != nullptr)
        widgets_.chkBoxNvm->setChecked(*view.chkBoxNvm);
}

void WindowSurface::productNameChanged(const std::string& name) {
    if (widgets_.productEdit != nullptr)
        widgets_.productEdit->setText(QString::fromStdString(name));
}

namespace {

QMessageBox::StandardButton StandardButtonOf(operations::BoxButton button) {
    using B = operations::BoxButton;
    switch (button) {
    case B::Ok:
        return QMessageBox::Ok;
    case B::Yes:
        return QMessageBox::Yes;
    case B::No:
        return QMessageBox::No;
    case B::Abort:
        return QMessageBox::Abort;
    case B::Retry:
        return QMessageBox::Retry;
    case B::Ignore:
        return QMessageBox::Ignore;
    case B::Cancel:
        return QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

} // namespace

operations::BoxButton RunQuestionBox(QWidget* parent, const QString& text,
                                     std::span<const operations::BoxButton> buttons,
                                     operations::BoxButton safeAnswer) {
    QMessageBox box(QMessageBox::Question, FromView(logging::kProductName), text,
                    QMessageBox::NoButton, parent);
    for (operations::BoxButton b : buttons)
        box.addButton(StandardButtonOf(b));
    box.setDefaultButton(StandardButtonOf(safeAnswer));
    box.setEscapeButton(StandardButtonOf(safeAnswer));
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (operations::BoxButton b : buttons)
        if (StandardButtonOf(b) == pressed) return b;
    return safeAnswer;
}

} // namespace korvel::app
