/*
 * Answers three kinds of question from the production store: which records match a filter, what
 * became of one chip, and how good and failed chips divide over units, stations, hours or jobs.
 * Each command checks its options before it opens the store, so a usage error needs no database.
 * Listing and finding stream the records into a RecordPrinter, which must be finished after the
 * last row. A search by serial number goes on to the downloads and the ledger, so that a number
 * issued without a record is still accounted for.
 */
#include "app/cli/records_command.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_session.h"
#include "app/cli/record_printer.h"
#include "app/cli/store_options.h"
#include "app/cli/time_option.h"
#include "images/serial_number_text.h"
#include "production/percent.h"
#include "store/chip_uid.h"

namespace korvel::app::cli {

// Has the same name as kStationOption, which sets the station written into new records; this one
// only picks among stored ones.
const CliOption kStationFilterOption{"--station", "S", "Records of this station only"};
const CliOption kUnitOption{"--unit", "U",
                            "Records of the unit with this serial number "
                            "(e.g. 00003) or identity text"};
const CliOption kResultOption{"--result", "good|failed", "Only good or only failed chips"};
const CliOption kFailedOption{"--failed", "", "Only failed chips (as --result failed)", false,
                              true};
const CliOption kJobOption{"--job", "HASH",
                           "Records of the job with this hash, or the hash's first digits "
                           "(as the table shows them)"};
const CliOption kRunOption{"--run", "N", "Records of the ledger's run N (the run_id field)"};
const CliOption kCsvOption{"--csv", "", "Print CSV with a header line, every field", false, true};
const CliOption kJsonOption{"--json", "", "Print one JSON array, every field (null: not known)",
                            false, true};
const CliOption kUidOption{"--uid", "HEX",
                           "The chip's unique ID, hex digits as the panel shows them (spaces, "
                           "colons and \"0x\" allowed, either case)"};
const CliOption kSerialOption{"--serial", "N",
                              "The serial number the chip was given (decimal, or hex after 0x)"};
const CliOption kRecordSeriesOption{"--series", "S",
                                    "With --serial: only the numbers of this series (default: "
                                    "every series)"};
const CliOption kByOption{"--by", "unit|station|hour|job", "How the yield is grouped"};

namespace {

constexpr int kExitFailed = 1;

using Format = RecordFormat;

// The output format asked for, or the usage error's status.
std::optional<int> ReadFormat(const CliArguments& arguments, CliIo& io, Format& format) {
    // As in the other readers here, an empty result means carry on, and a value is the exit status
    // the command returns at once.
    const bool csv = arguments.has(kCsvOption.name);
    const bool json = arguments.has(kJsonOption.name);
    if (csv && json) return UsageError(io, "--csv and --json cannot go together");
    format = csv ? Format::csv : json ? Format::json : Format::table;
    return std::nullopt;
}

std::optional<int> ReadTime(const CliArguments& arguments, CliIo& io, const CliOption& option,
                            std::optional<std::int64_t>& ms) {
    const TimeOptionResult read = ReadTimeOption(arguments, option, io);
    // On an error the caller's value is left as it was.
    if (read.exitCode) return read.exitCode;
    ms = read.utcMs;
    return std::nullopt;
}

// The filter's options of records list, or the usage error's status.
std::optional<int> ReadListFilter(const CliArguments& arguments, CliIo& io,
                                  store::RecordFilter& filter) {
    if (const auto usage = ReadTime(arguments, io, kSinceOption, filter.sinceMs)) return usage;
    if (const auto usage = ReadTime(arguments, io, kUntilOption, filter.untilMs)) return usage;
    if (arguments.has(kStationFilterOption.name))
        filter.station = arguments.last(kStationFilterOption.name);
    if (arguments.has(kUnitOption.name)) filter.unit = arguments.last(kUnitOption.name);
    if (arguments.has(kResultOption.name)) {
        const std::string result = arguments.last(kResultOption.name);
        if (result != "good" && result != "failed")
            return UsageError(io, "--result takes good or failed, not '" + result + "'");
        // The filter's good flag has three states: unset takes both kinds, true only good chips,
        // false only failed ones.
        filter.good = result == "good";
    }
    if (arguments.has(kFailedOption.name)) {
        // Relies on --result having been read above. An unset flag does not equal true, so
        // --failed alone passes, and so does --failed with --result failed.
        if (filter.good == true) return UsageError(io, "--failed and --result good contradict");
        filter.good = false;
    }
    if (arguments.has(kJobOption.name)) {
        const std::string job = arguments.last(kJobOption.name);
        // The empty text needs its own test, since all_of is true for it. The cast is there
        // because isxdigit takes no negative char values.
        if (job.empty() || !std::all_of(job.begin(), job.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) != 0;
            }))
            return UsageError(io, "--job: '" + job + "' is not a job hash (hex digits)");
        filter.job = job;
    }
    if (arguments.has(kRunOption.name)) {
        const std::string text = arguments.last(kRunOption.name);
        const auto n = images::ReadIntegerText(text);
        // Run numbers count from 1, so 0 is refused along with text that is no number.
        if (!n || *n < 1) return UsageError(io, "--run: '" + text + "' is not a run number");
        filter.runId = *n;
    }
    return std::nullopt;
}

// Streams the records the filter picks to the printer; false (said on
// stderr) when the store could not read them.
bool PrintMatching(store::ProductionStore& db, const store::RecordFilter& filter,
                   RecordPrinter& printer, CliIo& io) {
    // The printer's answer is handed back to the store's loop, so that reading can stop once the
    // output no longer takes rows.
    const store::Status s =
        db.EachRecord(filter, [&printer](const store::ChipRecord& r) { return printer.Print(r); });
    if (s) return true;
    io.err << "korvel-qmt-cli: " << s.error << std::endl;
    return false;
}

// What the store knows of the number beside the records printed: the
// downloads whose block holds it (a unit numbering its parts from it), then
// the ledger's rows that neither a record nor a download names: a number
// reserved, then abandoned with its run, or settled before its record
// reached the database.
bool PrintUnrecorded(store::ProductionStore& db, std::uint32_t number,
                     const std::optional<std::string>& series, std::set<std::string> recordedSeries,
                     RecordPrinter& printer, CliIo& io) {
    // Both lookups are done before the first row is printed, so a failure of either leaves no part
    // of this section behind.
    const auto downloads = db.FindDownloads(number, series);
    if (StoreFailed(downloads, io)) return false;
    const auto entries = db.FindNumber(number, series);
    if (StoreFailed(entries, io)) return false;
    for (const store::DownloadParts& found : downloads.value) {
        DownloadRow row{found, number, std::nullopt};
        // A download without a series equals none of the entries, so its ledger state stays
        // unknown.
        for (const store::SerialEntry& e : entries.value)
            if (found.download.series == e.series) row.ledgerState = e.state;
        printer.Print(row);
        // Adds to this function's own copy of the set, so the ledger loop below passes over a
        // series the download row has already covered.
        if (found.download.series) recordedSeries.insert(*found.download.series);
    }
    // If the number has a record in series A, a download in B and only a ledger entry in C, just C
    // is printed here.
    for (const store::SerialEntry& e : entries.value)
        if (!recordedSeries.contains(e.series)) printer.Print(LedgerRow{e});
    return true;
}

} // namespace

int RunRecordsListCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    Format format{};
    if (const auto usage = ReadFormat(arguments, io, format)) return *usage;
    store::RecordFilter filter;
    if (const auto usage = ReadListFilter(arguments, io, filter)) return *usage;
    auto db = OpenStoreOrSay(arguments, io);
    if (!db) return kExitFailed;
    RecordPrinter printer(io.out, format);
    const bool read = PrintMatching(*db, filter, printer, io);
    // Also done after a failed read, so that rows already given are shown and a JSON array is
    // closed.
    printer.Finish();
    return read ? kExitOk : kExitFailed;
}

int RunRecordsFindCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    Format format{};
    if (const auto usage = ReadFormat(arguments, io, format)) return *usage;
    const bool byUid = arguments.has(kUidOption.name);
    // The two are equal when both options are given or neither is; exactly one is wanted.
    if (byUid == arguments.has(kSerialOption.name))
        return UsageError(io, "give either --uid HEX or --serial N");
    store::RecordFilter filter;
    const std::string what = arguments.last(byUid ? kUidOption.name : kSerialOption.name);
    if (byUid) {
        if (arguments.has(kRecordSeriesOption.name))
            return UsageError(io, "--series goes with --serial, not --uid");
        // The UID is brought to the store's normal form first, so that spaces, colons and case do
        // not matter to the search.
        filter.chipUid = store::NormalChipUid(what);
        if (!filter.chipUid) return UsageError(io, "--uid: '" + what + "' is not hex digits");
    } else {
        const auto n = images::ReadIntegerText(what);
        // The range is checked before the cast to 32 bits, which would quietly turn 0x100000001
        // into serial number 1.
        if (!n || *n < 0 || *n > store::kLastSerialNumber)
            return UsageError(io, "--serial: '" + what +
                                      "' is not a serial number from 0 to "
                                      "0xFFFFFFFF");
        filter.serialNumber = static_cast<std::uint32_t>(*n);
        if (arguments.has(kRecordSeriesOption.name))
            filter.series = arguments.last(kRecordSeriesOption.name);
    }
    auto db = OpenStoreOrSay(arguments, io);
    if (!db) return kExitFailed;
    // Only a search by serial number asks the ledger, so only then does the output carry its state
    // column.
    RecordPrinter printer(io.out, format, !byUid);
    std::set<std::string> recordedSeries;
    const store::Status s = db->EachRecord(filter, [&](const store::ChipRecord& r) {
        // Remembers in which series the number has a record, so that the ledger's entries for them
        // are not printed as missing one.
        if (r.series) recordedSeries.insert(*r.series);
        return printer.Print(r);
    });
    if (StoreFailed(store::Result<bool>(s), io)) return kExitFailed;
    // The number was set in the branch above whenever the search is not by UID, so it can be read
    // here without a test.
    if (!byUid &&
        !PrintUnrecorded(*db, *filter.serialNumber, filter.series, recordedSeries, printer, io))
        return kExitFailed;
    if (printer.printed() == 0) {
        io.err << "korvel-qmt-cli: no record of the chip with "
               << (byUid ? "UID " : "serial number ") << what
               << (filter.series ? " in series " + *filter.series : std::string()) << std::endl;
        // Leaves before Finish, so that a table's head is not printed over nothing. CSV and JSON
        // go on, and their readers get a header line or an empty array.
        if (format == Format::table) return kExitNothingFound;
    }
    printer.Finish();
    // Rows from downloads and the ledger count as found too, not only chip records.
    return printer.printed() == 0 ? kExitNothingFound : kExitOk;
}

int RunRecordsYieldCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    Format format{};
    if (const auto usage = ReadFormat(arguments, io, format)) return *usage;
    if (!arguments.has(kByOption.name)) return UsageError(io, "--by is required");
    const std::string by = arguments.last(kByOption.name);
    store::YieldBy grouping{};
    // The word is also used below as the CSV heading and the JSON key, so changing one here
    // changes the output as well.
    if (by == "unit") {
        grouping = store::YieldBy::unit;
    } else if (by == "station") {
        grouping = store::YieldBy::station;
    } else if (by == "hour") {
        grouping = store::YieldBy::hour;
    } else if (by == "job") {
        grouping = store::YieldBy::job;
    } else {
        return UsageError(io, "--by takes unit, station, hour or job, not '" + by + "'");
    }
    std::optional<std::int64_t> since;
    if (const auto usage = ReadTime(arguments, io, kSinceOption, since)) return *usage;
    auto db = OpenStoreOrSay(arguments, io);
    if (!db) return kExitFailed;
    const auto rows = db->Yield(grouping, since);
    if (StoreFailed(rows, io)) return kExitFailed;
    if (format == Format::json) {
        // Made an array from the start: a default JSON value with no rows added would print as
        // null instead of [].
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const store::YieldRow& r : rows.value) {
            nlohmann::ordered_json object;
            // Chips for which the grouping value is not known share a row without a key: null
            // here, an empty field in CSV, a dash in the table.
            object[by] = r.key ? nlohmann::ordered_json(*r.key) : nlohmann::ordered_json(nullptr);
            object["good"] = r.good;
            object["failed"] = r.failed;
            object["total"] = r.total;
            list.push_back(std::move(object));
        }
        // Text that is not valid UTF-8 gets replacement characters; by default dump would throw on
        // it.
        io.out << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    } else if (format == Format::csv) {
        io.out << by << ",good,failed,total\n";
        // The key goes through CsvField because it is free text, such as a station's name; the
        // counts need no quoting.
        for (const store::YieldRow& r : rows.value)
            io.out << CsvField(r.key.value_or("")) << ',' << r.good << ',' << r.failed << ','
                   << r.total << '\n';
    } else {
        std::string head = by;
        // The heading is the grouping word in capitals: --by hour gives HOUR.
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        std::vector<std::vector<std::string>> table = {{head, "GOOD", "FAILED", "TOTAL", "YIELD"}};
        // All rows are gathered before printing, since the widths depend on every one. The
        // percentage appears in the table only; CSV and JSON give the counts it is worked out
        // from.
        for (const store::YieldRow& r : rows.value)
            table.push_back({r.key.value_or("-"), std::to_string(r.good), std::to_string(r.failed),
                             std::to_string(r.total), production::Percent(r.good, r.total)});
        PrintTable(io.out, table);
    }
    io.out.flush();
    return kExitOk;
}

} // namespace korvel::app::cli
