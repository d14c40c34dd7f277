/*
 * Takes a session's ledger from opening to close. OpenSessionLedger opens the store, settles the
 * spool, begins a run, readies the series, checks it for overlap and reserves the first lease, in
 * that order, and then hands the store to a SerialLedger plugged into the session.
 * PrepareSessionSeries readies that ledger for a later command and writes the next number into the
 * form. CloseSessionLedger finishes the run and unplugs the ledger. Refusals come back as text,
 * with outages marked separately at the opening.
 */
#include "operations/ledger/serial_ledger_open.h"

#include <algorithm>

#include "images/serial_number_text.h"
#include "operations/ledger/ledger_spool.h"
#include "operations/ledger/serial_ledger.h"
#include "operations/ledger/series_overlap.h"
#include "operations/session.h"
#include "operations/settings/program_settings.h"
#include "store/process_alive.h"

namespace korvel::operations {

namespace {

// Both read as numbers in range: the form was checked before.
std::uint32_t FormStart(const images::SerialNumberForm& form) {
    return static_cast<std::uint32_t>(images::ReadIntegerText(form.serialStart.text).value_or(0));
}

std::uint32_t FormIncrement(const images::SerialNumberForm& form) {
    return static_cast<std::uint32_t>(
        images::ReadIntegerText(form.serialIncrement.text).value_or(1));
}

// A carried-over start never moves a series that exists, which goes on
// where it is; when its increment is the form's too, the series as it stands
// is the answer (no write transaction: a round trip less on a slow link).
store::Result<store::SeriesInfo> OpenSeries(store::ProductionStore& db, const std::string& series,
                                            const images::SerialNumberForm& form,
                                            StartSource source, std::uint32_t numbersPerUnit = 1) {
    std::uint32_t start = FormStart(form);
    store::Result<store::SeriesInfo> info;
    if (source != StartSource::Operator) {
        info = db.Series(series);
        // Keeps the series' own start in case only the increment differs: with a series begun at
        // 1000 by 1 and a form saying 5000 by 2, OpenSeries below gets 1000 and 2, not 5000.
        if (info) start = info.value.start;
    }
    // A failed read, such as for a series that does not exist yet, falls through to opening it
    // with the form's start. The failure is tested before the increment, so info.value is read
    // only from a good result.
    if (!info || source == StartSource::Operator || info.value.increment != FormIncrement(form))
        info = db.OpenSeries(series, start, FormIncrement(form));
    // Checked for a whole unit, so a series with 10 numbers left is refused to a unit that needs
    // 50. A count of 0 is checked as 1.
    if (info && !info.value.canGive(std::max<std::uint32_t>(numbersPerUnit, 1)))
        return store::Status::Fail(
            store::StoreErrc::exhausted,
            store::SeriesExhaustedText(series, info.value.next, numbersPerUnit));
    return info;
}

std::string SeriesLine(const store::SeriesInfo& info, const std::string& url) {
    return "Serial numbers: series '" + info.name + "' from " +
           images::FormatSerialNumber(static_cast<std::uint32_t>(info.nextGiven()), false) +
           " by " + images::FormatIncrement(static_cast<std::uint16_t>(info.increment)) + " (" +
           url + ")";
}

} // namespace

// A download with the limit on and a count of 250 needs 250 numbers; with the limit off, a count
// of 0 or no download it needs 1.
std::uint32_t NumbersPerUnit(const ProgramSettings& settings, bool download) {
    if (download && settings.limitEnable == kSwitchOn && settings.limitCount > 0)
        return settings.limitCount;
    return 1;
}

// The bound itself still passes: 100000 parts are accepted and 100001 are refused.
std::string PartLimitProblem(const ProgramSettings& settings, bool download) {
    if (NumbersPerUnit(settings, download) <= kMostPartsReserved) return {};
    return "a part limit above " + std::to_string(kMostPartsReserved) +
           " cannot be reserved in the ledger";
}

LedgerOpening OpenSessionLedger(Session& session, const LedgerRequest& request,
                                const images::SerialNumberForm& form) {
    LedgerOpening opening;
    if (request.series.empty()) {
        opening.error = "the serial-number series needs a name";
        return opening;
    }
    store::StoreOptions options;
    options.stopped = request.stopped;
    auto opened = store::OpenProductionStore(request.url, options);
    if (!opened) {
        opening.error = opened.error();
        opening.unreachable = opened.status.code == store::StoreErrc::unavailable;
        return opening;
    }
    std::unique_ptr<store::ProductionStore> db = std::move(opened.value);
    // What an earlier run's end left for the ledger comes first: its untaken
    // numbers go back before this run's lease is taken.
    if (!request.spoolPath.empty()) {
        LedgerSpool spool(request.spoolPath);
        const LedgerSpoolSettling settled = SettleLedgerSpool(*db, spool);
        const std::vector<std::string> lines = settled.Lines(spool.path());
        // Added before the outage check, so the caller gets these lines even when the opening
        // fails just below.
        opening.lines.insert(opening.lines.end(), lines.begin(), lines.end());
        if (settled.unreachable) {
            opening.error = settled.error;
            opening.unreachable = true;
            return opening;
        }
    }
    const store::RunInfo run{request.station, store::ThisHostName(), store::ThisProcessId()};
    // From here on a run is registered, so each failure below ends it before returning; otherwise
    // it would stay open with no ledger to finish it.
    const store::Result<store::RunStart> begun = db->BeginRun(run, store::ProcessAlive);
    if (!begun) {
        opening.error = begun.error();
        opening.unreachable = begun.status.code == store::StoreErrc::unavailable;
        return opening;
    }
    if (begun.value.abandoned != 0)
        opening.lines.push_back("Serial numbers: " + std::to_string(begun.value.abandoned) +
                                " reserved by runs that ended without a verdict are abandoned");
    const store::Result<store::SeriesInfo> info =
        OpenSeries(*db, request.series, form, request.startSource, request.numbersPerUnit);
    if (!info) {
        db->EndRun(begun.value.runId);
        opening.error = info.error();
        opening.unreachable = info.status.code == store::StoreErrc::unavailable;
        return opening;
    }
    // An exhausted series has no next number to compare, and its next may lie past the last serial
    // number.
    if (!request.jobHash.empty() && !info.value.exhausted()) {
        const std::string overlap = SeriesOverlapRefusal(
            *db, request.series, static_cast<std::uint32_t>(info.value.next), request.jobHash);
        if (!overlap.empty()) {
            db->EndRun(begun.value.runId);
            opening.error = "Serial numbers: " + overlap;
            return opening;
        }
    }
    // The station's first lease, on disk before the command starts.
    const SerialLedgerPlace place{request.series, begun.value.runId, request.station};
    store::ReserveRequest leaseRequest;
    leaseRequest.series = place.series;
    leaseRequest.runId = place.runId;
    if (!place.station.empty()) leaseRequest.station = place.station;
    std::string dry;
    store::Result<std::vector<std::uint32_t>> lease;
    if (request.lease) lease = ReserveLease(*db, leaseRequest, dry);
    // Without a lease request nothing was assigned to lease, and the code relies on such a Result
    // testing as good with an empty list, so the ledger starts with no numbers in hand.
    if (!lease) {
        db->EndRun(begun.value.runId);
        opening.error = lease.error();
        opening.unreachable = lease.status.code == store::StoreErrc::unavailable;
        return opening;
    }
    // info was read before the lease was reserved, so the line shows where this run begins and not
    // the number after its lease. The URL is taken while db still owns the store, which moves into
    // the ledger below.
    opening.lines.push_back(SeriesLine(info.value, db->url()));
    opening.runId = begun.value.runId;
    session.setSerialLedger(std::make_unique<SerialLedger>(
        session.engine(), std::move(db), place,
        std::deque<std::uint32_t>(lease.value.begin(), lease.value.end()), dry,
        LedgerOutage{request.spoolPath, request.stopped},
        // Without a lease the series' next number is the next one given.
        request.lease ? std::nullopt
                      : std::optional(static_cast<std::uint32_t>(info.value.nextGiven()))));
    return opening;
}

std::string PrepareSessionSeries(Session& session, images::SerialNumberForm& form,
                                 StartSource startSource) {
    SerialLedger* ledger = session.serialLedger();
    if (ledger == nullptr) return "the serial-number ledger is not open";
    // A carried-over start leaves the series where it is: the lease in hand
    // goes on, and the database is not asked.
    std::optional<std::uint32_t> next = ledger->NextNumber();
    // The operator's start has to reach the series even with a lease in hand, as those numbers
    // come from the old start. Without a known next number, as when the lease is used up and none
    // was recorded, the database must be asked in either case.
    if (startSource == StartSource::Operator || !next) {
        const store::Result<store::SeriesInfo> info = ledger->Reopen(
            [series = ledger->place().series, form = images::SerialNumberForm(form), startSource](
                store::ProductionStore& db) { return OpenSeries(db, series, form, startSource); });
        if (!info) return info.error();
        // Asked again because Reopen has replaced the lease: its first number is what the next
        // chip gets. With an operator's start of 5000 that the series accepts and leases from, the
        // form shows 5000.
        next = ledger->NextNumber().value_or(static_cast<std::uint32_t>(info.value.nextGiven()));
    }
    form.serialStart.text = images::FormatSerialNumber(*next, form.serialDecimal.checked);
    return {};
}

std::string CloseSessionLedger(Session& session, std::chrono::milliseconds wait) {
    SerialLedger* ledger = session.serialLedger();
    if (ledger == nullptr) return {};
    // Finish comes before the unplugging, since it still needs the ledger's queue and lease; its
    // line is kept in a local string to outlast the ledger.
    std::string waiting = ledger->Finish(wait);
    session.setSerialLedger(nullptr);
    return waiting;
}

} // namespace korvel::operations
