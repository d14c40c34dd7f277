#include "app/cli/records_command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <ostream>

#include <nlohmann/json.hpp>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_session.h"
#include "app/cli/store_options.h"
#include "app/cli/time_option.h"
#include "images/serial_number_text.h"
#include "production/record_time.h"

namespace korvel::app::cli {

const CliOption kStationFilterOption{"--station", "S", "Records of this station only"};
const CliOption kUnitOption{"--unit", "U",
                            "Records of the unit with this serial number "
                            "(e.g. 00003) or identity text"};
const CliOption kResultOption{"--result", "good|failed", "Only good or only failed chips"};
const CliOption kCsvOption{"--csv", "", "Print CSV with a header line, every field", false, true};
const CliOption kJsonOption{"--json", "", "Print one JSON array, every field (null: not known)",
                            false, true};
const CliOption kUidOption{"--uid", "HEX", "The chip's unique ID, hex digits (\"0x\" allowed)"};
const CliOption kSerialOption{"--serial", "N",
                              "The serial number the chip was given (decimal, or hex after 0x)"};
const CliOption kByOption{"--by", "unit|station|hour|job", "How the yield is grouped"};

namespace {

constexpr int kExitFailed = 1;

enum class Format { table, csv, json };

std::string Hex(std::optional<std::uint32_t> value, int digits) {
    if (!value) return {};
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(*value));
    return text;
}

template <typename T> std::string Text(const std::optional<T>& value) {
    if (!value) return {};
    if constexpr (std::is_same_v<T, std::string>) {
        return *value;
    } else {
        return std::to_string(*value);
    }
}

// Every field, in the order of the CSV header; empty: not known.
struct Column {
    const char* name;
    std::function<std::optional<std::string>(const store::ChipRecord&)> value;
};

template <typename T> std::optional<std::string> Opt(const std::optional<T>& v) {
    if (!v) return std::nullopt;
    return Text(v);
}

std::optional<std::string> OptHex(std::optional<std::uint32_t> v, int digits) {
    if (!v) return std::nullopt;
    return Hex(v, digits);
}

std::optional<std::string> ResultCodeText(std::optional<int> code) {
    if (!code) return std::nullopt;
    return Hex(static_cast<std::uint32_t>(*code), 2);
}

const std::vector<Column>& Columns() {
    using R = store::ChipRecord;
    static const std::vector<Column> columns = {
        {"time",
         [](const R& r) {
             return std::optional(production::RecordTimeText(r.timeUtcMs, r.utcOffsetMinutes));
         }},
        {"station", [](const R& r) { return std::optional(r.station); }},
        {"operator", [](const R& r) { return r.operatorName; }},
        {"program_version", [](const R& r) { return r.programVersion; }},
        {"run_id", [](const R& r) { return Opt(r.runId); }},
        {"operation", [](const R& r) { return std::optional(r.operation); }},
        {"channel", [](const R& r) { return std::optional(std::to_string(r.channel)); }},
        {"port", [](const R& r) { return r.port; }},
        {"unit_identity", [](const R& r) { return r.unitIdentity; }},
        {"unit_serial", [](const R& r) { return r.unitSerial; }},
        {"chip_model", [](const R& r) { return r.chipModel; }},
        {"chip_uid", [](const R& r) { return r.chipUid; }},
        {"job_hash", [](const R& r) { return r.jobHash; }},
        {"image_path", [](const R& r) { return r.imagePath; }},
        {"image_sha256", [](const R& r) { return r.imageSha256; }},
        {"flash_crc", [](const R& r) { return OptHex(r.flashCrc, 4); }},
        {"flash_acc", [](const R& r) { return OptHex(r.flashAcc, 4); }},
        {"nvm_crc", [](const R& r) { return OptHex(r.nvmCrc, 4); }},
        {"nvm_acc", [](const R& r) { return OptHex(r.nvmAcc, 4); }},
        {"option_crc", [](const R& r) { return OptHex(r.optionCrc, 4); }},
        {"serial_number", [](const R& r) { return OptHex(r.serialNumber, 8); }},
        {"result",
         [](const R& r) { return std::optional<std::string>(r.good ? "good" : "failed"); }},
        {"result_code", [](const R& r) { return ResultCodeText(r.resultCode); }},
        {"message", [](const R& r) { return r.message; }},
        {"duration_ms", [](const R& r) { return Opt(r.durationMs); }},
        {"retries", [](const R& r) { return Opt(r.retries); }},
    };
    return columns;
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Lines up the cells; the last column runs on (messages vary in width).
void PrintTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    if (rows.empty()) return;
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (std::size_t i = 0; i + 1 < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out << line << '\n';
    }
}

void PrintRecords(std::ostream& out, const std::vector<store::ChipRecord>& records, Format format) {
    if (format == Format::csv) {
        std::string header;
        for (const Column& c : Columns())
            header += (header.empty() ? "" : ",") + std::string(c.name);
        out << header << '\n';
        for (const store::ChipRecord& r : records) {
            std::string line;
            bool first = true;
            for (const Column& c : Columns()) {
                if (!first) line += ',';
                first = false;
                line += CsvField(c.value(r).value_or(""));
            }
            out << line << '\n';
        }
    } else if (format == Format::json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const store::ChipRecord& r : records) {
            nlohmann::ordered_json object;
            for (const Column& c : Columns()) {
                const std::optional<std::string> v = c.value(r);
                if (!v) {
                    object[c.name] = nullptr;
                } else if (std::string_view(c.name) == "channel") {
                    object[c.name] = r.channel;
                } else {
                    object[c.name] = *v;
                }
            }
            list.push_back(std::move(object));
        }
        out << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    } else {
        std::vector<std::vector<std::string>> rows = {
            {"TIME", "STATION", "UNIT", "CH", "CHIP", "UID", "SERIAL", "JOB", "RESULT", "MESSAGE"}};
        const auto shown = [](const std::optional<std::string>& v) {
            return v && !v->empty() ? *v : std::string("-");
        };
        for (const store::ChipRecord& r : records) {
            const std::optional<std::string> unit = r.unitSerial ? r.unitSerial : r.unitIdentity;
            rows.push_back({production::RecordTimeText(r.timeUtcMs, r.utcOffsetMinutes), r.station,
                            shown(unit), std::to_string(r.channel), shown(r.chipModel),
                            shown(r.chipUid), shown(OptHex(r.serialNumber, 8)),
                            r.jobHash ? r.jobHash->substr(0, 12) : "-", r.good ? "good" : "failed",
                            shown(r.message)});
        }
        PrintTable(out, rows);
    }
    out.flush();
}

// The output format asked for, or the usage error's status.
std::optional<int> ReadFormat(const CliArguments& arguments, CliIo& io, Format& format) {
    const bool csv = arguments.has(kCsvOption.name);
    const bool json = arguments.has(kJsonOption.name);
    if (csv && json) return UsageError(io, "--csv and --json cannot go together");
    format = csv ? Format::csv : json ? Format::json : Format::table;
    return std::nullopt;
}

std::optional<int> ReadTime(const CliArguments& arguments, CliIo& io, const CliOption& option,
                            std::optional<std::int64_t>& ms) {
    const TimeOptionResult read = ReadTimeOption(arguments, option, io);
    if (read.exitCode) return read.exitCode;
    ms = read.utcMs;
    return std::nullopt;
}

bool IsHex(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
}

} // namespace

int RunRecordsListCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    Format format{};
    if (const auto usage = ReadFormat(arguments, io, format)) return *usage;
    store::RecordFilter filter;
    if (const auto usage = ReadTime(arguments, io, kSinceOption, filter.sinceMs)) return *usage;
    if (const auto usage = ReadTime(arguments, io, kUntilOption, filter.untilMs)) return *usage;
    if (arguments.has(kStationFilterOption.name))
        filter.station = arguments.last(kStationFilterOption.name);
    if (arguments.has(kUnitOption.name)) filter.unit = arguments.last(kUnitOption.name);
    if (arguments.has(kResultOption.name)) {
        const std::string result = arguments.last(kResultOption.name);
        if (result != "good" && result != "failed")
            return UsageError(io, "--result takes good or failed, not '" + result + "'");
        filter.good = result == "good";
    }
    auto db = OpenStoreOrSay(arguments, io);
    if (!db) return kExitFailed;
    const auto records = db->ListRecords(filter);
    if (StoreFailed(records, io)) return kExitFailed;
    PrintRecords(io.out, records.value, format);
    return kExitOk;
}

int RunRecordsFindCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    Format format{};
    if (const auto usage = ReadFormat(arguments, io, format)) return *usage;
    const bool byUid = arguments.has(kUidOption.name);
    if (byUid == arguments.has(kSerialOption.name))
        return UsageError(io, "give either --uid HEX or --serial N");
    std::string what;
    std::optional<std::uint32_t> serial;
    if (byUid) {
        what = arguments.last(kUidOption.name);
        if (!IsHex(what)) return UsageError(io, "--uid: '" + what + "' is not hex digits");
    } else {
        what = arguments.last(kSerialOption.name);
        const auto n = images::ReadIntegerText(what);
        if (!n || *n < 0 || *n > store::kLastSerialNumber)
            return UsageError(io, "--serial: '" + what +
                                      "' is not a serial number from 0 to "
                                      "0xFFFFFFFF");
        serial = static_cast<std::uint32_t>(*n);
    }
    auto db = OpenStoreOrSay(arguments, io);
    if (!db) return kExitFailed;
    const auto records = byUid ? db->FindByUid(what) : db->FindBySerial(*serial);
    if (StoreFailed(records, io)) return kExitFailed;
    if (records.value.empty()) {
        io.err << "korvel-qmt-cli: no record of the chip with "
               << (byUid ? "UID " : "serial number ") << what << std::endl;
        if (format == Format::table) return kExitNothingFound;
    }
    PrintRecords(io.out, records.value, format);
    return records.value.empty() ? kExitNothingFound : kExitOk;
}

int RunRecordsYieldCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    Format format{};
    if (const auto usage = ReadFormat(arguments, io, format)) return *usage;
    if (!arguments.has(kByOption.name)) return UsageError(io, "--by is required");
    const std::string by = arguments.last(kByOption.name);
    store::YieldBy grouping{};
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
    const auto yieldText = [](const store::YieldRow& r) {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f%%",
                      r.total == 0
                          ? 0.0
                          : 100.0 * static_cast<double>(r.good) / static_cast<double>(r.total));
        return std::string(text);
    };
    if (format == Format::json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const store::YieldRow& r : rows.value) {
            nlohmann::ordered_json object;
            object[by] = r.key ? nlohmann::ordered_json(*r.key) : nlohmann::ordered_json(nullptr);
            object["good"] = r.good;
            object["failed"] = r.failed;
            object["total"] = r.total;
            list.push_back(std::move(object));
        }
        io.out << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    } else if (format == Format::csv) {
        io.out << by << ",good,failed,total\n";
        for (const store::YieldRow& r : rows.value)
            io.out << CsvField(r.key.value_or("")) << ',' << r.good << ',' << r.failed << ','
                   << r.total << '\n';
    } else {
        std::string head = by;
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        std::vector<std::vector<std::string>> table = {{head, "GOOD", "FAILED", "TOTAL", "YIELD"}};
        for (const store::YieldRow& r : rows.value)
            table.push_back({r.key.value_or("-"), std::to_string(r.good), std::to_string(r.failed),
                             std::to_string(r.total), yieldText(r)});
        PrintTable(io.out, table);
    }
    io.out.flush();
    return kExitOk;
}

} // namespace korvel::app::cli
