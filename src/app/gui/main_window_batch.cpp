// The running batch in the window: while it runs nothing may change its job
// (the commands that would are refused, the settings controls are disabled),
// Esc or "Stop" ends it, and each gauge says which channel and port it shows
// and whether its unit is lost or missing.
#include <QMetaObject>
#include <QProgressBar>
#include <QTabWidget>

#include "app/gui/main_window.h"
#include "operations/commands/batch.h"

namespace korvel::app {

bool MainWindow::RefusedWhileBatchRuns() {
    return operations::RefuseWhileBatchRuns(*session_);
}

void MainWindow::EnableSettings(bool enabled) {
    QTabWidget* pages = chipPage_.settingsPages;
    for (int i = 0; i < pages->count(); ++i)
        pages->widget(i)->setEnabled(enabled);
}

void MainWindow::StopBatchClick() {
    operations::StopBatch(*session_);
}

void MainWindow::CloseOnSignal(const std::string& signalName) {
    const int stopped = operations::StopBatch(*session_);
    session_->engine().GeneralMessage(
        "Stopped by " + signalName +
        (stopped > 0 ? ": the batch is stopped and recorded; " : ": ") + "the program ends.");
    // After the engine's next tick, which writes what the stop left to write.
    session_->engine().Later([this] {
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
    });
}

void MainWindow::stepStarted(int /*c*/, bool first) {
    if (first) EnableSettings(false);
}

void MainWindow::allChannelsIdle() {
    EnableSettings(true);
}

void MainWindow::channelSettled(int c, operations::ChannelOutcome /*outcome*/) {
    ShowGaugeLabel(c);
}

void MainWindow::ShowGaugeLabel(int c) {
    if (c < 0 || c >= static_cast<int>(chipPage_.gauges.size())) return;
    QProgressBar* gauge = chipPage_.gauges[static_cast<std::size_t>(c)];
    const std::string& port =
        session_->engine().link().channels[static_cast<std::size_t>(c)].portName;
    QString label = QString("%1: %2").arg(c + 1).arg(QString::fromStdString(port));
    const operations::YieldWatch& watch = session_->yieldWatch();
    if (watch.good(c) + watch.failed(c) > 0)
        label += QString::fromUtf8(" — good %1, failed %2").arg(watch.good(c)).arg(watch.failed(c));
    // The greyed bar alone is easy to miss: the place says what it lacks.
    const operations::ChannelPresence presence = session_->engine().presence(c);
    if (presence == operations::ChannelPresence::Lost) label += QString::fromUtf8(" — LOST");
    if (presence == operations::ChannelPresence::Absent) label += QString::fromUtf8(" — NO UNIT");
    gauge->setFormat(label);
    gauge->setTextVisible(true);
    SetGaugeLabelAlarm(*gauge, watch.alarmed(c));
}

} // namespace korvel::app
