#pragma once
// The serial-number ledger of a command-line run: --db and --serial-series,
// the checks of the serial-number controls, and the ledger the session gets
// while serial numbers are given on line.

#include <cstdint>
#include <optional>
#include <string>

#include "app/cli/cli_command.h"
#include "app/cli/store_options.h"
#include "operations/settings/program_settings.h"
#include "store/production_store.h"

namespace korvel::app::cli {

class CliSession;
struct CliIo;

extern const CliOption kSerialSeriesOption;

std::string SeriesName(const CliArguments& arguments);

// A run's hold on the ledger: registered as a run (so that a killed run's
// reservations are abandoned at the next start) and ended when it goes.
class CliSerialLedger {
public:
    explicit CliSerialLedger(CliSession& run) : run_(run) {}
    ~CliSerialLedger();
    CliSerialLedger(const CliSerialLedger&) = delete;
    CliSerialLedger& operator=(const CliSerialLedger&) = delete;

    // Checks the serial-number controls against the chosen chip; with
    // serial numbers given on line, opens the store, the run and the
    // series (SNEdit1 as its start, GainEdit as its increment) and plugs the
    // ledger into the session. An exit code when the run must stop before
    // anything is sent.
    // `settings`: the form as the command will read it when it starts, for
    // what each unit takes from the series.
    // A download (`offline`) needs the ledger whenever serial numbers are on.
    // `jobHash`: the job the command will freeze (hex digits), or empty.
    std::optional<int> Open(const CliArguments& arguments, const operations::SettingsForm& form,
                            const operations::ProgramSettings& settings, bool offline,
                            const std::string& jobHash = {});

private:
    CliSession& run_;
};

} // namespace korvel::app::cli
