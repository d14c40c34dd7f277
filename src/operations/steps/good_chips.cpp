#include "operations/steps/good_chips.h"

#include "images/serial_number_text.h"
#include "operations/session.h"

namespace korvel::operations {

std::optional<std::string> AdvanceSerial(Session& session) {
    SerialNumberControls* controls = session.goodChips().serialNumberControls();
    if (controls == nullptr) return std::nullopt;
    ProgramSettings& settings = session.settings();
    const images::SerialNumberForm form = controls->serialNumberForm();
    images::AdvanceSerialResult advanced =
        images::AdvanceSerial(form, settings.snValue, settings.snIncrement);
    if (!form.onlineSerial.checked || !form.serialNumbersOn.checked) return std::nullopt;
    settings.snValue = advanced.snValue;
    controls->showSerialNumberForm(advanced.form);
    return advanced.form.serialStart.text;
}

namespace {

// serialStart shows where the series stands, whichever station took the numbers.
void ShowNextSerial(Session& session, SerialLedger& ledger) {
    SerialNumberControls* controls = session.goodChips().serialNumberControls();
    if (controls == nullptr) return;
    // The lease in hand: the database is not asked on the batch's path.
    const std::optional<std::uint32_t> next = ledger.NextNumber();
    if (!next) return;
    images::SerialNumberForm form = controls->serialNumberForm();
    form.serialStart.text = images::FormatSerialNumber(*next, form.serialDecimal.checked);
    controls->showSerialNumberForm(form);
}

} // namespace

void CountGoodChip(Session& session, int c) {
    GoodChips& good = session.goodChips();
    // A 32-bit counter that wraps rather than overflows.
    good.onlineCount_ =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(good.onlineCount_) + 1U);
    if (session.job().onlineSerial) {
        // The chip holds its own number from the ledger: the verdict settles it.
        if (SerialLedger* ledger = session.serialLedger()) {
            ledger->SettleGood(c);
            ShowNextSerial(session, *ledger);
        }
    } else {
        AdvanceSerial(session);
    }
    session.engine().ShowOnlineCount(good.onlineCount_);
}

} // namespace korvel::operations
