// The main window's serial-number ledger: opened at the first command that
// gives numbers (on line, or a download with serial numbers), kept for the
// window's run, and ended when the window closes so that its numbers still
// reserved become abandoned. A field the operator typed in sets a new start;
// a number the window or a project put there lets the series go on.
#include <QLineEdit>

#include "app/gui/main_window.h"
#include "app/production_database.h"
#include "operations/ledger/serial_ledger.h"
#include "operations/ledger/serial_ledger_open.h"
#include "operations/session.h"
#include "operations/settings/serial_patch.h"
#include "store/process_alive.h"

namespace korvel::app {

namespace {

QString FieldText(const QWidget& root, const char* name) {
    const auto* edit = root.findChild<QLineEdit*>(name);
    return edit != nullptr ? edit->text().trimmed() : QString();
}

} // namespace

void MainWindow::ConnectSerialLedgerFields() {
    if (auto* start = findChild<QLineEdit*>("SNEdit1"))
        connect(start, &QLineEdit::textEdited, this, [this] { snEditedByOperator_ = true; });
}

bool MainWindow::PrepareSerialLedger(operations::SettingsForm& form, bool download) {
    if (!form.serialNumbersOn.checked || (!form.onlineSerial.checked && !download)) return true;
    // A control that cannot be used gets the command's own box.
    if (!operations::SerialNumberFormError(form, session_->state().chip).empty()) return true;

    QString url = FieldText(*this, "EditProductionDb");
    const std::string databaseUrl = url.isEmpty() ? DefaultDatabaseUrl() : url.toStdString();
    QString series = FieldText(*this, "EditSNSeries");
    if (series.isEmpty()) series = QStringLiteral("default");
    const operations::StartSource source = snEditedByOperator_
                                               ? operations::StartSource::Operator
                                               : operations::StartSource::CarriedOver;

    operations::SerialLedger* ledger = session_->serialLedger();
    if (ledger != nullptr &&
        (databaseUrl != ledgerUrl_ || series.toStdString() != ledger->place().series ||
         StationName() != ledger->place().station)) {
        operations::CloseSessionLedger(*session_);
        ledger = nullptr;
    }
    if (ledger == nullptr) {
        operations::LedgerRequest request;
        request.url = databaseUrl;
        request.series = series.toStdString();
        request.station = StationName();
        request.startSource = source;
        const operations::LedgerOpening opening =
            operations::OpenSessionLedger(*session_, request, form);
        if (!opening.ok()) {
            ForwardingMessageBox()(QString::fromStdString("Serial numbers: " + opening.error));
            return false;
        }
        ledgerUrl_ = databaseUrl;
        for (const std::string& line : opening.lines)
            session_->engine().GeneralMessage(line);
    }
    if (const std::string error = operations::PrepareSessionSeries(*session_, form, source);
        !error.empty()) {
        ForwardingMessageBox()(QString::fromStdString("Serial numbers: " + error));
        return false;
    }
    snEditedByOperator_ = false;
    return true;
}

void MainWindow::CloseSerialLedger() {
    if (session_) operations::CloseSessionLedger(*session_);
    ledgerUrl_.clear();
}

} // namespace korvel::app
