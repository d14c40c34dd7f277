/*
 * Connects a command-line run to the serial-number ledger and lets go of it when the run ends.
 * Open checks the form first, then leaves early if this run needs no ledger; otherwise it gathers
 * the database, series, station and job into one request and opens the ledger on the session. The
 * CliSerialLedger object holds just a reference to the run, so the CliSession must outlive it. Its
 * destructor closes the session's ledger whatever Open returned.
 */
#include "app/cli/serial_options.h"

#include <algorithm>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_session.h"
#include "app/cli/record_store.h"
#include "app/cli/settings_option.h"
#include "app/production_database.h"
#include "operations/ledger/serial_ledger_open.h"
#include "operations/session.h"
#include "operations/settings/serial_patch.h"

namespace korvel::app::cli {

const CliOption kSerialSeriesOption{"--serial-series", "NAME",
                                    "The ledger's series the serial numbers come from (default "
                                    "'default'); SNEdit1 starts a new one, GainEdit sets its "
                                    "increment"};

namespace {

// Whether the run sets SNEdit1 itself; without it an existing series goes on.
bool StartGiven(const CliArguments& arguments) {
    const auto set = arguments.values.find(kSetOption.name);
    if (set == arguments.values.end()) return false;
    // The equals sign is part of the prefix, so "SNEdit1=100" counts while a control whose name
    // merely starts the same, such as "SNEdit10=5", does not.
    return std::any_of(set->second.begin(), set->second.end(),
                       [](const std::string& v) { return v.rfind("SNEdit1=", 0) == 0; });
}

} // namespace

std::string SeriesName(const CliArguments& arguments) {
    return arguments.has(kSerialSeriesOption.name) ? arguments.last(kSerialSeriesOption.name)
                                                   : std::string("default");
}

// The close is given 3000 ms, or 300 ms after a signal. Text that comes back is reported on
// stderr, since a destructor has no exit status to return.
CliSerialLedger::~CliSerialLedger() {
    // A stopped run goes at once; what the database did not take by then
    // waits in the ledger spool for the next start.
    const std::string waiting = operations::CloseSessionLedger(
        run_.session(), run_.signalStatus() != 0 ? std::chrono::milliseconds(300)
                                                 : std::chrono::milliseconds(3000));
    CliIo& io = run_.io();
    if (!waiting.empty())
        io.err << "korvel-qmt-cli: " << (io.command != nullptr ? io.command->name : "") << ": "
               << waiting << std::endl;
}

std::optional<int> CliSerialLedger::Open(const CliArguments& arguments,
                                         const operations::SettingsForm& form,
                                         const operations::ProgramSettings& settings, bool offline,
                                         const std::string& jobHash) {
    CliIo& io = run_.io();
    operations::Session& session = run_.session();
    if (const std::string error = operations::SerialNumberFormError(form, session.state().chip);
        !error.empty())
        return UsageError(io, error);
    // Returning no value means the command may go on without a ledger. With serial numbers checked
    // and on-line serials unchecked, a download passes this test while an on-line run returns
    // here.
    if (!form.serialNumbersOn.checked || (!form.onlineSerial.checked && !offline))
        return std::nullopt;
    operations::LedgerRequest request;
    request.url = DatabaseUrl(arguments);
    request.series = SeriesName(arguments);
    request.station = StationName(arguments);
    request.startSource = StartGiven(arguments) ? operations::StartSource::Operator
                                                : operations::StartSource::CarriedOver;
    request.numbersPerUnit = operations::NumbersPerUnit(settings, offline);
    request.lease = !offline;
    request.spoolPath = LedgerSpoolPathFor(request.url);
    request.stopped = [] { return StopSignalCame(kStopGrace); };
    request.jobHash = jobHash;
    // A part-limit problem fills the refusal before the ledger is touched, so the opening is
    // skipped and `unreachable` stays false: the run then ends with the usage status, not the
    // outage one.
    std::string refusal = operations::PartLimitProblem(settings, offline);
    bool unreachable = false;
    if (refusal.empty()) {
        const operations::LedgerOpening opening =
            operations::OpenSessionLedger(session, request, form);
        if (opening.ok()) {
            for (const std::string& line : opening.lines)
                io.out << line << std::endl;
            return std::nullopt;
        }
        // A stop signal ended the wait for the database: the run ends as
        // stopped, not refused.
        if (run_.signalStatus() != 0) {
            run_.TakeSignal();
            return run_.signalStatus();
        }
        refusal = opening.error;
        unreachable = opening.unreachable;
    }
    // The ledger's refusal is the whole story: nothing was sent, and the
    // command line itself was right.
    io.err << "korvel-qmt-cli: " << (io.command != nullptr ? io.command->name : "") << ": "
           << refusal << std::endl;
    return unreachable ? kExitDatabaseUnreachable : kExitUsage;
}

} // namespace korvel::app::cli
