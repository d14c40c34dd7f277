#pragma once
// Opening the serial-number ledger for a run, shared by the window and the
// command line: the store at a URL, this process registered as a run (so
// that the reservations of a run that died are abandoned now), and the
// series made ready from the serial-number controls.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "images/serial_number_form.h"
#include "store/production_store.h"

namespace korvel::operations {

class Session;
struct ProgramSettings;

// Where serialStart's value comes from, which decides what it does to a series
// that already issued numbers.
enum class StartSource {
    // The operator set it for this run: a new start, refused below what the
    // series issued.
    Operator,
    // Carried over (a project file, the design value, the number shown
    // last): an existing series goes on where it is; a new one begins there.
    CarriedOver,
};

struct LedgerRequest {
    std::string url;
    std::string series = "default";
    std::string station;
    StartSource startSource = StartSource::Operator;
    // What one unit takes from the series when the command starts: a series
    // that cannot give it is refused before anything is sent.
    std::uint32_t numbersPerUnit = 1;
    // Reserve the station's lease before the command starts (chips numbered
    // on line); a download reserves each unit's block itself.
    bool lease = true;
    // The ledger spool of that database (see LedgerSpoolPath): what an
    // earlier run left there is settled before the lease is taken, and the
    // end of this run keeps there what the database did not take.
    std::string spoolPath;
    // True once a stop signal came: every wait for the database ends.
    std::function<bool()> stopped;
    // The job the run will number (hex digits), when known before it
    // starts: a series that would repeat numbers another series gave this
    // job is refused at the opening, before any port opens.
    std::string jobHash;
};

// The most numbers a download reserves for one unit's parts at once (every
// number is a row of the ledger).
inline constexpr std::uint32_t kMostPartsReserved = 100000;

// The numbers one unit takes from the series when a command starts: a
// download with a part limit reserves one per part, anything else one.
std::uint32_t NumbersPerUnit(const ProgramSettings& settings, bool download);
// Why a download's part limit cannot be reserved; empty when it can.
std::string PartLimitProblem(const ProgramSettings& settings, bool download);

// Opens the store and the run and plugs a ledger into the session; on
// success the lines for the information panel, on failure the one line that
// says why (a usage error: nothing may be sent). The form is checked already.
struct LedgerOpening {
    std::string error;
    std::vector<std::string> lines;
    std::optional<std::int64_t> runId;
    bool unreachable = false; // the database did not answer: an outage, not a fault of the request
    bool ok() const { return error.empty(); }
};
LedgerOpening OpenSessionLedger(Session& session, const LedgerRequest& request,
                                const images::SerialNumberForm& form);

// Makes the session's open ledger ready for the next command with the
// series' start and increment from the form (the store and run stay): the
// refusal's line, empty when ready. serialStart then shows the series' next
// number.
std::string PrepareSessionSeries(Session& session, images::SerialNumberForm& form,
                                 StartSource startSource);

// Ends the session's run on the ledger (the untaken lease goes back, its
// numbers still reserved become abandoned) and unplugs the ledger, waiting
// at most `wait` for the database to take what is queued (less when it does
// not answer): what it did not take by then goes to the ledger spool, and
// the line that says so is returned (empty when nothing waits).
std::string CloseSessionLedger(Session& session,
                               std::chrono::milliseconds wait = std::chrono::seconds(3));

} // namespace korvel::operations
