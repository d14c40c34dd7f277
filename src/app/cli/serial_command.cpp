/*
 * Prints a ledger series in two forms: a summary of where it stands, and a tab-separated list of
 * the numbers it issued. Both commands take the same path: OpenFor settles the series name and
 * opens the store, the series is looked up, and then its numbers are read. A failure at the open
 * or the lookup goes to stderr and becomes the exit status through FailureOf, which tells an
 * outage from other errors.
 */
#include "app/cli/serial_command.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_session.h"
#include "app/cli/serial_options.h"
#include "images/serial_number_text.h"

namespace korvel::app::cli {

const CliOption kSeriesOption{"--series", "NAME", "The series (default 'default')"};

namespace {

constexpr int kExitFailed = 1;

std::string Number(std::uint32_t value) {
    return images::FormatSerialNumber(value, false);
}

// An absent value becomes "-" so that the tab-separated columns keep their places. The branch has
// to be chosen at compile time, because std::to_string has no overload for a string.
template <typename T> std::string Or(const std::optional<T>& value) {
    if (!value) return "-";
    if constexpr (std::is_same_v<T, std::string>) {
        return *value;
    } else {
        return std::to_string(*value);
    }
}

// An outage has its own status; anything else (no such series) is 1.
int FailureOf(const store::Status& status) {
    return status.code == store::StoreErrc::unavailable ? kExitDatabaseUnreachable : kExitFailed;
}

// Opens the store and reads the series; prints why not and returns nothing,
// with the exit status in `failure` (an outage has its own).
std::unique_ptr<store::ProductionStore> OpenFor(const CliArguments& arguments, CliIo& io,
                                                std::string& series, int& failure) {
    series = arguments.has(kSeriesOption.name) ? arguments.last(kSeriesOption.name) : "default";
    auto opened = OpenStore(arguments);
    if (!opened) {
        io.err << "korvel-qmt-cli: " << opened.error() << std::endl;
        failure = FailureOf(opened.status);
        return nullptr;
    }
    // The store is a unique_ptr inside a local result, so it must be moved out explicitly;
    // returning the member as it stands would try to copy it.
    return std::move(opened.value);
}

} // namespace

int RunSerialShowCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    std::string name;
    int failure = kExitFailed;
    auto db = OpenFor(arguments, io, name, failure);
    if (!db) return failure;
    const auto info = db->Series(name);
    if (!info) {
        io.err << "korvel-qmt-cli: " << info.error() << std::endl;
        return FailureOf(info.status);
    }
    const auto numbers = db->ListNumbers(name);
    // Indexed by the numeric value of an entry's state: 0 reserved, 1 good, 2 failed, 3 abandoned.
    // A state with a value above 3 would write past the array, and a renumbered one would be
    // printed under the wrong word.
    std::int64_t counts[4] = {0, 0, 0, 0};
    if (numbers)
        for (const store::SerialEntry& e : numbers.value)
            ++counts[static_cast<int>(e.state)];
    const store::SeriesInfo& s = info.value;
    io.out << "Series: " << s.name << "\n"
           << "Database: " << db->url() << "\n"
           << "Start: " << Number(s.start) << "\n"
           << "Increment: " << images::FormatIncrement(static_cast<std::uint16_t>(s.increment))
           << "\n"
           << "Next: "
           << (s.exhausted() ? std::string("exhausted")
                             : Number(static_cast<std::uint32_t>(s.nextGiven())))
           << "\n"
           << "Issued: " << s.issued << " (good " << counts[1] << ", failed " << counts[2]
           << ", abandoned " << counts[3] << ", reserved " << counts[0] << ")" << std::endl;
    // Leased numbers no chip took that wait below the series' end.
    if (s.returned != 0)
        io.out << "Given back: " << s.returned << " (taken first by the next reservation)"
               << std::endl;
    return 0;
}

int RunSerialListCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    std::string name;
    int failure = kExitFailed;
    auto db = OpenFor(arguments, io, name, failure);
    if (!db) return failure;
    // A series the ledger does not know is said, not listed as empty.
    if (const auto info = db->Series(name); !info) {
        io.err << "korvel-qmt-cli: " << info.error() << std::endl;
        return FailureOf(info.status);
    }
    const auto numbers = db->ListNumbers(name);
    if (!numbers) {
        io.err << "korvel-qmt-cli: " << numbers.error() << std::endl;
        return kExitFailed;
    }
    for (const store::SerialEntry& e : numbers.value)
        io.out << Number(e.number) << '\t' << store::SerialStateName(e.state) << '\t'
               << Or(e.station) << '\t' << Or(e.channel) << '\t' << Or(e.port) << '\t'
               << Or(e.unitIdentity) << '\t' << Or(e.jobHash) << '\n';
    // The rows end in a plain newline, so a long list is not flushed row by row; this one flush
    // pushes it out before the command returns.
    io.out.flush();
    return 0;
}

} // namespace korvel::app::cli
