#include "app/cli/serial_options.h"

#include <algorithm>
#include <cstdlib>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_session.h"
#include "app/cli/settings_option.h"
#include "images/serial_number_text.h"
#include "operations/serial_ledger.h"
#include "operations/serial_patch.h"
#include "operations/session.h"
#include "store/process_alive.h"

namespace korvel::app::cli {

const CliOption kDbOption{
    "--db", "URL",
    "The production database (serial-number ledger and chip records): sqlite:PATH or a "
    "postgresql://[user@]host[:port]/db URI (default: KORVEL_DB, else sqlite: "
    "production.sqlite in the application-data folder). An operation command opens it only "
    "while serial numbers are given on line (CheckBoxSN and ChkBoxPCSN checked)"};
const CliOption kSerialSeriesOption{"--serial-series", "NAME",
                                    "The ledger's series the serial numbers come from (default "
                                    "'default'); SNEdit1 starts a new one, GainEdit sets its "
                                    "increment"};

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string ApplicationDataFolder() {
    std::string base = Environment("XDG_DATA_HOME");
    if (base.empty()) base = Environment("HOME") + "/.local/share";
    return base + "/Korvel200QMT";
}

// Whether the run sets SNEdit1 itself; without it an existing series goes on.
bool StartGiven(const CliArguments& arguments) {
    const auto set = arguments.values.find(kSetOption.name);
    if (set == arguments.values.end()) return false;
    return std::any_of(set->second.begin(), set->second.end(),
                       [](const std::string& v) { return v.rfind("SNEdit1=", 0) == 0; });
}

} // namespace

std::string DatabaseUrl(const CliArguments& arguments) {
    if (arguments.has(kDbOption.name)) return arguments.last(kDbOption.name);
    if (std::string url = Environment("KORVEL_DB"); !url.empty()) return url;
    return "sqlite:" + ApplicationDataFolder() + "/production.sqlite";
}

std::string SeriesName(const CliArguments& arguments) {
    return arguments.has(kSerialSeriesOption.name) ? arguments.last(kSerialSeriesOption.name)
                                                   : std::string("default");
}

store::Result<std::unique_ptr<store::ProductionStore>> OpenStore(const CliArguments& arguments) {
    return store::OpenProductionStore(DatabaseUrl(arguments));
}

CliSerialLedger::~CliSerialLedger() {
    operations::Session& session = run_.session();
    if (operations::SerialLedger* ledger = session.serialLedger(); ledger != nullptr && runId_)
        ledger->store().EndRun(*runId_);
    session.setSerialLedger(nullptr);
}

std::optional<int> CliSerialLedger::Open(const CliArguments& arguments,
                                         const operations::SettingsForm& form, bool offline) {
    CliIo& io = run_.io();
    operations::Session& session = run_.session();
    if (const std::string error = operations::SerialNumberFormError(form, session.state().chip);
        !error.empty())
        return UsageError(io, error);
    if (!form.CheckBoxSN.checked || (!form.ChkBoxPCSN.checked && !offline)) return std::nullopt;
    const std::string series = SeriesName(arguments);
    if (series.empty()) return UsageError(io, "--serial-series needs a name");

    auto opened = OpenStore(arguments);
    if (!opened) return UsageError(io, opened.error());
    std::unique_ptr<store::ProductionStore> db = std::move(opened.value);
    const store::RunInfo runInfo{store::ThisHostName(), store::ThisHostName(),
                                 store::ThisProcessId()};
    const store::Result<store::RunStart> begun = db->BeginRun(runInfo, store::ProcessAlive);
    if (!begun) return UsageError(io, begun.error());
    if (begun.value.abandoned != 0)
        io.out << "Serial numbers: " << begun.value.abandoned
               << " reserved by runs that ended without a verdict are abandoned" << std::endl;

    // Checked above: both read as numbers in range.
    auto start = static_cast<std::uint32_t>(*images::ReadIntegerText(form.SNEdit1.text));
    if (!StartGiven(arguments))
        if (const auto existing = db->Series(series)) start = existing.value.start;
    const auto increment = static_cast<std::uint32_t>(*images::ReadIntegerText(form.GainEdit.text));
    const store::Result<store::SeriesInfo> info = db->OpenSeries(series, start, increment);
    if (!info || info.value.exhausted()) {
        const std::string why = !info ? info.error()
                                      : "the serial-number series '" + series +
                                            "' is exhausted (it would pass 0xFFFFFFFF)";
        db->EndRun(begun.value.runId);
        return UsageError(io, why);
    }
    runId_ = begun.value.runId;
    session.setSerialLedger(std::make_unique<operations::SerialLedger>(
        session.engine(), std::move(db),
        operations::SerialLedgerPlace{series, begun.value.runId, store::ThisHostName()}));
    io.out << "Serial numbers: series '" << series << "' from "
           << images::FormatSerialNumber(static_cast<std::uint32_t>(info.value.next), false)
           << " by " << images::FormatIncrement(static_cast<std::uint16_t>(increment)) << " ("
           << session.serialLedger()->store().url() << ")" << std::endl;
    return std::nullopt;
}

} // namespace korvel::app::cli
