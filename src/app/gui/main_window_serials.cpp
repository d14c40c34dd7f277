// The main window's serial-number ledger: opened at the first command that
// gives numbers (on line, or a download with serial numbers), kept for the
// window's run, and ended when the window closes so that its numbers still
// reserved become abandoned. A field the operator typed in sets a new start;
// a number the window or a project put there lets the series go on. The
// series and the database count once the operator leaves their field (or
// presses Enter), and a series the ledger does not know is asked about first.
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>

#include "app/gui/confirmed_field.h"
#include "app/gui/main_window.h"
#include "app/production_database.h"
#include "images/serial_number_text.h"
#include "operations/ledger/serial_ledger.h"
#include "operations/ledger/serial_ledger_open.h"
#include "operations/session.h"
#include "operations/settings/serial_patch.h"
#include "store/database_url.h"
#include "store/process_alive.h"

namespace korvel::app {

void MainWindow::ConnectSerialLedgerFields() {
    if (auto* start = findChild<QLineEdit*>("SNEdit1"))
        connect(start, &QLineEdit::textEdited, this, [this] { snEditedByOperator_ = true; });
    auto confirmed = [this](const char* name, ConfirmedField::Check accept) -> ConfirmedField* {
        auto* edit = findChild<QLineEdit*>(name);
        if (edit == nullptr) return nullptr;
        auto* field = new ConfirmedField(*edit, std::move(accept));
        // After the field took the value: the start shows where it stands.
        connect(edit, &QLineEdit::editingFinished, this, [this] { ShowSeriesNextNumber(); });
        return field;
    };
    seriesField_ = confirmed("EditSNSeries",
                             [this](const QString& series) { return ConfirmNewSeries(series); });
    databaseField_ = confirmed("EditProductionDb", {});
    stationField_ = confirmed("EditStation", {});
    if (auto* on = findChild<QCheckBox*>("CheckBoxSN"))
        connect(on, &QCheckBox::toggled, this, [this](bool checked) {
            if (checked) ShowSeriesNextNumber();
        });
}

std::string MainWindow::SeriesName() const {
    const QString series = seriesField_ != nullptr ? seriesField_->value() : QString();
    return series.isEmpty() ? std::string("default") : series.toStdString();
}

std::optional<store::SeriesInfo> MainWindow::KnownSeries(const std::string& series) const {
    const std::string url = ProductionDatabaseUrl();
    const std::optional<store::DatabaseUrl> parsed = store::ParseDatabaseUrl(url);
    if (!parsed) return std::nullopt;
    // Looking makes no database file: a file that is not there knows no series.
    if (parsed->kind == store::DatabaseKind::sqlite &&
        !QFileInfo::exists(QString::fromStdString(parsed->target)))
        return std::nullopt;
    auto opened = store::OpenProductionStore(url);
    if (!opened) return std::nullopt;
    const store::Result<store::SeriesInfo> info = opened.value->Series(series);
    if (!info) return std::nullopt;
    return info.value;
}

bool MainWindow::ConfirmNewSeries(const QString& series) {
    const std::string name = series.isEmpty() ? std::string("default") : series.toStdString();
    if (KnownSeries(name)) return true;
    // A new series begins at the start field's number, shown as the page shows it.
    const auto* start = findChild<QLineEdit*>("SNEdit1");
    const QString text = start != nullptr ? start->text().trimmed() : QString();
    const std::optional<std::int64_t> value = images::ReadIntegerText(text.toStdString());
    const QString shown = value ? QString::fromStdString(images::FormatSerialNumber(
                                      static_cast<std::uint32_t>(*value), false))
                                : text;
    static constexpr std::array<operations::BoxButton, 2> kButtons = {operations::BoxButton::Yes,
                                                                      operations::BoxButton::No};
    const QString question =
        QString("Start series '%1' at %2?").arg(QString::fromStdString(name), shown);
    const bool yes = question_ && question_(question, kButtons, operations::BoxButton::No) ==
                                      operations::BoxButton::Yes;
    if (!yes)
        session_->engine().GeneralMessage("Serial numbers: series '" + name +
                                          "' not started; the series stays '" + SeriesName() + "'");
    return yes;
}

void MainWindow::ShowSeriesNextNumber() {
    const auto* on = findChild<QCheckBox*>("CheckBoxSN");
    auto* start = findChild<QLineEdit*>("SNEdit1");
    if (on == nullptr || start == nullptr || !on->isChecked() || snEditedByOperator_) return;
    const std::optional<store::SeriesInfo> info = KnownSeries(SeriesName());
    if (!info || info->exhausted()) return;
    const auto* decimal = findChild<QCheckBox*>("ChkBoxSNDP");
    start->setText(QString::fromStdString(
        images::FormatSerialNumber(static_cast<std::uint32_t>(info->nextGiven()),
                                   decimal != nullptr && decimal->isChecked())));
}

bool MainWindow::PrepareSerialLedger(operations::SettingsForm& form, bool download) {
    if (!form.serialNumbersOn.checked || (!form.onlineSerial.checked && !download)) return true;
    // A control that cannot be used gets the command's own box.
    if (!operations::SerialNumberFormError(form, session_->state().chip).empty()) return true;

    const std::string databaseUrl = ProductionDatabaseUrl();
    const QString series = QString::fromStdString(SeriesName());
    const operations::StartSource source = snEditedByOperator_
                                               ? operations::StartSource::Operator
                                               : operations::StartSource::CarriedOver;

    operations::SerialLedger* ledger = session_->serialLedger();
    if (ledger != nullptr &&
        (databaseUrl != ledgerUrl_ || series.toStdString() != ledger->place().series ||
         StationName() != ledger->place().station)) {
        if (const std::string waiting = operations::CloseSessionLedger(*session_); !waiting.empty())
            session_->engine().GeneralMessage(waiting);
        ledger = nullptr;
    }
    if (ledger == nullptr) {
        operations::LedgerRequest request;
        request.url = databaseUrl;
        request.series = series.toStdString();
        request.station = StationName();
        request.startSource = source;
        request.spoolPath = LedgerSpoolPathFor(databaseUrl);
        const operations::LedgerOpening opening =
            operations::OpenSessionLedger(*session_, request, form);
        if (!opening.ok()) {
            RefuseSerialNumbers(opening.error);
            return false;
        }
        ledgerUrl_ = databaseUrl;
        for (const std::string& line : opening.lines)
            session_->engine().GeneralMessage(line);
    }
    if (const std::string error = operations::PrepareSessionSeries(*session_, form, source);
        !error.empty()) {
        RefuseSerialNumbers(error);
        return false;
    }
    snEditedByOperator_ = false;
    return true;
}

void MainWindow::RefuseSerialNumbers(const std::string& why) {
    // A line first, so that the panel and the journal keep it after the box.
    const std::string line = "Serial numbers: " + why;
    session_->engine().GeneralMessage(line);
    ForwardingMessageBox()(QString::fromStdString(line));
}

void MainWindow::CloseSerialLedger() {
    if (session_)
        if (const std::string waiting = operations::CloseSessionLedger(*session_); !waiting.empty())
            session_->engine().GeneralMessage(waiting);
    ledgerUrl_.clear();
}

} // namespace korvel::app
