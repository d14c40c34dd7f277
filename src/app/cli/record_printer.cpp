/*
 * Turns chip records, ledger rows and downloads into a table, CSV or JSON, one row at a time.
 * Ledger rows and downloads are first copied into a ChipRecord, so one column list and one table
 * row builder serve all three kinds. Emit then writes the row: table rows are held until there are
 * enough to fix the widths, CSV lines go straight out, and JSON objects become elements of an
 * array opened by the first. Finish has to be called once after the last row, since it prints rows
 * still held and closes the array.
 */
#include "app/cli/record_printer.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include <nlohmann/json.hpp>

#include "production/record_time.h"

namespace korvel::app::cli {

namespace {

using Json = nlohmann::ordered_json;
using store::ChipRecord;

// Rows the table holds to find its widths; later rows take them as they
// are (a longer cell shifts only its own line).
constexpr std::size_t kTableSample = 500;

// An unknown value stays unknown instead of turning into 0x0000. The digits are a least width:
// 0x1A with 4 digits gives 0x001A.
std::optional<std::string> Hex(std::optional<std::uint32_t> value, int digits) {
    if (!value) return std::nullopt;
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(*value));
    return text;
}

// Numbers travel as decimal text like the other cells; Emit turns them back into numbers for JSON.
template <typename T> std::optional<std::string> Number(const std::optional<T>& v) {
    if (!v) return std::nullopt;
    return std::to_string(*v);
}

// The cast shows a negative code in its 32-bit form: 5 gives 0x05, -1 gives 0xFFFFFFFF.
std::optional<std::string> ResultCodeText(std::optional<int> code) {
    if (!code) return std::nullopt;
    return Hex(static_cast<std::uint32_t>(*code), 2);
}

// Every field, in the order of the CSV header; nothing: not known.
struct Column {
    // Both the CSV heading and the JSON key, so renaming one changes what readers of either format
    // look for.
    const char* name;
    bool number; // a JSON number; else text
    // Makes the cell's text from a record. An empty result becomes an empty CSV field and a JSON
    // null.
    std::function<std::optional<std::string>(const ChipRecord&)> value;
};

const std::vector<Column>& Columns() {
    using R = ChipRecord;
    // Built on the first call and kept. A cell is matched to its column by position alone, so the
    // order here fixes the order of each CSV line and JSON object. The ledger state is not listed:
    // it is added after the last column when the printer was made with it.
    static const std::vector<Column> columns = {
        {"time", false,
         [](const R& r) {
             return std::optional(production::RecordTimeText(r.timeUtcMs, r.utcOffsetMinutes));
         }},
        {"station", false, [](const R& r) { return std::optional(r.station); }},
        {"operator", false, [](const R& r) { return r.operatorName; }},
        {"program_version", false, [](const R& r) { return r.programVersion; }},
        {"run_id", true, [](const R& r) { return Number(r.runId); }},
        {"operation", false, [](const R& r) { return std::optional(r.operation); }},
        {"channel", true, [](const R& r) { return std::optional(std::to_string(r.channel)); }},
        {"port", false, [](const R& r) { return r.port; }},
        {"unit_identity", false, [](const R& r) { return r.unitIdentity; }},
        {"unit_serial", false, [](const R& r) { return r.unitSerial; }},
        {"chip_model", false, [](const R& r) { return r.chipModel; }},
        {"chip_uid", false, [](const R& r) { return r.chipUid; }},
        {"job_hash", false, [](const R& r) { return r.jobHash; }},
        {"image_path", false, [](const R& r) { return r.imagePath; }},
        {"image_sha256", false, [](const R& r) { return r.imageSha256; }},
        {"flash_crc", false, [](const R& r) { return Hex(r.flashCrc, 4); }},
        {"flash_acc", false, [](const R& r) { return Hex(r.flashAcc, 4); }},
        {"nvm_crc", false, [](const R& r) { return Hex(r.nvmCrc, 4); }},
        {"nvm_acc", false, [](const R& r) { return Hex(r.nvmAcc, 4); }},
        {"option_crc", false, [](const R& r) { return Hex(r.optionCrc, 4); }},
        {"serial_number", false, [](const R& r) { return Hex(r.serialNumber, 8); }},
        {"series", false, [](const R& r) { return r.series; }},
        {"result", false,
         [](const R& r) { return std::optional<std::string>(r.good ? "good" : "failed"); }},
        {"result_code", false, [](const R& r) { return ResultCodeText(r.resultCode); }},
        {"message", false, [](const R& r) { return r.message; }},
        {"duration_ms", true, [](const R& r) { return Number(r.durationMs); }},
        {"retries", true, [](const R& r) { return Number(r.retries); }},
    };
    return columns;
}

// The name must be one of the columns: a name not found gives the number of columns, which is no
// column's index, and the callers use the result to index the cells unchecked.
std::size_t ColumnIndex(std::string_view name) {
    const auto& columns = Columns();
    const auto it = std::find_if(columns.begin(), columns.end(),
                                 [name](const Column& c) { return c.name == name; });
    return static_cast<std::size_t>(it - columns.begin());
}

// Unknown and empty text both show as a dash, so a table line has no blank gap that could be read
// as a shifted column.
std::string Shown(const std::optional<std::string>& v) {
    return v && !v->empty() ? *v : std::string("-");
}

// The order must match the cells TableRow returns. MESSAGE stands last because the last column is
// not measured and may run on.
const std::vector<std::string>& TableHead() {
    static const std::vector<std::string> head = {"TIME",  "STATION", "UNIT",   "CH",     "PORT",
                                                  "CHIP",  "UID",     "SERIAL", "SERIES", "JOB",
                                                  "IMAGE", "RESULT",  "MESSAGE"};
    return head;
}

// Result and message are passed in because ledger rows and downloads have their own wording for
// them. The unit's serial number is preferred to its identity text, and the job hash is cut to its
// first twelve characters, a beginning that --job accepts.
std::vector<std::string> TableRow(const ChipRecord& r, const std::string& result,
                                  const std::optional<std::string>& message) {
    const std::optional<std::string> unit = r.unitSerial ? r.unitSerial : r.unitIdentity;
    return {production::RecordTimeText(r.timeUtcMs, r.utcOffsetMinutes),
            r.station,
            Shown(unit),
            std::to_string(r.channel),
            Shown(r.port),
            Shown(r.chipModel),
            Shown(r.chipUid),
            Shown(Hex(r.serialNumber, 8)),
            Shown(r.series),
            r.jobHash ? r.jobHash->substr(0, 12) : "-",
            Shown(r.imagePath),
            result,
            Shown(message)};
}

// The ledger's row in a record's shape: what the ledger knows of the chip.
ChipRecord RecordShapeOf(const store::SerialEntry& e) {
    // The time is that of the reservation. Station and channel cannot be left unknown in a record,
    // so a missing station becomes empty text and a missing channel 0.
    ChipRecord r;
    r.timeUtcMs = e.reservedMs;
    r.station = e.station.value_or("");
    r.runId = e.runId;
    r.operation = "";
    r.channel = e.channel.value_or(0);
    r.port = e.port;
    r.unitIdentity = e.unitIdentity;
    r.jobHash = e.jobHash;
    r.serialNumber = e.number;
    r.series = e.series;
    return r;
}

// Run, port and settling time are added only when the ledger has them; the state's name is there
// in any case. A number with run 7 and no port reads "... gave it to run 7, " and then the state.
std::string LedgerText(const store::SerialEntry& e) {
    std::string text = "No chip record holds this number: the ledger gave it";
    if (e.runId) text += " to run " + std::to_string(*e.runId);
    if (e.port) text += " on " + *e.port;
    text += std::string(", ") + store::SerialStateName(e.state);
    if (e.settledMs) text += " " + production::RecordTimeText(*e.settledMs, std::nullopt);
    return text;
}

// The download in a record's shape, carrying the number asked for.
ChipRecord RecordShapeOf(const store::DownloadRecord& d, std::uint32_t number) {
    // The serial number is the one searched for, not the first of the block. Fields that belong to
    // a single chip, such as the UID, result code and duration, are not filled from the download.
    ChipRecord r;
    r.timeUtcMs = d.timeUtcMs;
    r.utcOffsetMinutes = d.utcOffsetMinutes;
    r.station = d.station;
    r.operatorName = d.operatorName;
    r.programVersion = d.programVersion;
    r.runId = d.runId;
    r.operation = "download";
    r.channel = d.channel;
    r.port = d.port;
    r.unitIdentity = d.unitIdentity;
    r.unitSerial = d.unitSerial;
    r.chipModel = d.chipModel;
    r.jobHash = d.jobHash;
    r.imagePath = d.imagePath;
    r.imageSha256 = d.imageSha256;
    r.flashCrc = d.flashCrc;
    r.flashAcc = d.flashAcc;
    r.nvmCrc = d.nvmCrc;
    r.nvmAcc = d.nvmAcc;
    r.serialNumber = number;
    r.series = d.series;
    return r;
}

std::string DownloadText(const store::DownloadParts& found) {
    const store::DownloadRecord& d = found.download;
    const std::uint32_t count = d.numberCount.value_or(0);
    // The last number is the first plus the increment for each step after it: 5 numbers from 100
    // with increment 2 end at 108. The sum is done in 64 bits, and a count of 0 is caught so that
    // count - 1 cannot wrap round.
    const std::uint64_t last =
        std::uint64_t{d.firstNumber.value_or(0)} +
        std::uint64_t{d.increment.value_or(0)} * (count == 0 ? 0 : count - 1);
    std::string text = "Downloaded into the unit with " + std::to_string(count) +
                       (count == 1 ? " number" : " numbers") + " from " +
                       *Hex(d.firstNumber.value_or(0), 8) + " to " +
                       *Hex(static_cast<std::uint32_t>(last), 8);
    if (d.partLimit) text += " (part limit " + std::to_string(*d.partLimit) + ")";
    // The unit reports good and failed parts apart; their sum is the number of parts made since
    // the download.
    const std::int64_t parts = found.good + found.failed;
    text += "; the unit reported " + std::to_string(parts) + (parts == 1 ? " part" : " parts") +
            " since (" + std::to_string(found.good) + " good, " + std::to_string(found.failed) +
            " failed)";
    return text;
}

} // namespace

namespace {

// A cell a spreadsheet would run as a formula (a message or path taken from
// a unit or a file may start so); a plain number such as -60 is left alone.
bool LooksLikeFormula(const std::string& text) {
    if (text.empty() || std::string_view("=+-@\t").find(text[0]) == std::string_view::npos)
        return false;
    // Just digits may follow the sign: -60 and +5 pass as numbers, while -60.5, -A1 or a lone
    // minus count as formulas.
    const bool signedNumber = (text[0] == '-' || text[0] == '+') && text.size() > 1 &&
                              text.find_first_not_of("0123456789", 1) == std::string::npos;
    return !signedNumber;
}

} // namespace

// Text with no comma, quote, line break or formula start is returned bare. Other text is wrapped
// in quotes, with each quote inside doubled: a,b becomes "a,b" and =1+2 becomes "'=1+2".
std::string CsvField(const std::string& text) {
    const bool formula = LooksLikeFormula(text);
    if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) return text;
    // Kept as text: the leading quote is the spreadsheets' own mark for it.
    std::string out = formula ? "\"'" : "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The first row sets the number of columns, and the last column keeps width 0. Lengths are counted
// in bytes. No rows give no widths.
std::vector<std::size_t> TableWidths(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths(rows.empty() ? 0 : rows.front().size(), 0);
    for (const auto& row : rows)
        for (std::size_t i = 0; i + 1 < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    return widths;
}

void PrintTableLine(std::ostream& out, const std::vector<std::string>& row,
                    const std::vector<std::size_t>& widths) {
    std::string line;
    // Each cell but the last is filled up to its width plus two spaces: COM3 in a column of 7 gets
    // 3 + 2. For a cell longer than the column, std::min brings the difference to 0 instead of
    // letting the unsigned subtraction wrap, and the two spaces still part it from the next.
    for (std::size_t i = 0; i < row.size(); ++i) {
        line += row[i];
        if (i + 1 < row.size() && i < widths.size())
            line += std::string(widths[i] - std::min(widths[i], row[i].size()) + 2, ' ');
    }
    // Filling can leave spaces at the end when the last cells are empty; they are cut off.
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    out << line << '\n';
}

// Needs all rows at once, head included, because the widths come from every one of them before the
// first is printed.
void PrintTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    const std::vector<std::size_t> widths = TableWidths(rows);
    for (const auto& row : rows)
        PrintTableLine(out, row, widths);
}

// The CSV header is written at once, so a search without results still has one. The table's head
// is only held, as its words count towards the widths. JSON writes nothing until the first row or
// Finish.
RecordPrinter::RecordPrinter(std::ostream& out, RecordFormat format, bool ledgerColumn)
    : out_(out), format_(format), ledgerColumn_(ledgerColumn) {
    if (format_ == RecordFormat::csv) {
        std::string header;
        for (const Column& c : Columns())
            header += (header.empty() ? "" : ",") + std::string(c.name);
        if (ledgerColumn_) header += ",ledger_state";
        out_ << header << '\n';
    } else if (format_ == RecordFormat::table) {
        held_.push_back(TableHead());
    }
}

bool RecordPrinter::Print(const ChipRecord& record) {
    Cells fields;
    if (format_ != RecordFormat::table) {
        for (const Column& c : Columns())
            fields.push_back(c.value(record));
        // A plain record carries no ledger state, but its line must be as long as the header.
        if (ledgerColumn_) fields.emplace_back();
    }
    return Emit(fields, format_ == RecordFormat::table
                            ? TableRow(record, record.good ? "good" : "failed", record.message)
                            : std::vector<std::string>{});
}

bool RecordPrinter::Print(const LedgerRow& row) {
    const ChipRecord shape = RecordShapeOf(row.entry);
    const std::string text = LedgerText(row.entry);
    Cells fields;
    if (format_ != RecordFormat::table) {
        for (const Column& c : Columns())
            fields.push_back(c.value(shape));
        // The shape holds empty text here; clearing the cell makes it null in JSON, as not known.
        fields[ColumnIndex("operation")].reset();
        // The shape's good flag means nothing for a number without a record, so the text made from
        // it is replaced.
        fields[ColumnIndex("result")] = "no record";
        fields[ColumnIndex("message")] = text;
        if (ledgerColumn_) fields.emplace_back(store::SerialStateName(row.entry.state));
    }
    return Emit(fields, format_ == RecordFormat::table ? TableRow(shape, "no record", text)
                                                       : std::vector<std::string>{});
}

bool RecordPrinter::Print(const DownloadRow& row) {
    const ChipRecord shape = RecordShapeOf(row.found.download, row.number);
    const std::string text = DownloadText(row.found);
    Cells fields;
    if (format_ != RecordFormat::table) {
        for (const Column& c : Columns())
            fields.push_back(c.value(shape));
        // A download is neither a good nor a failed chip, so the word made from the shape's flag
        // is replaced here too.
        fields[ColumnIndex("result")] = "downloaded";
        fields[ColumnIndex("message")] = text;
        if (ledgerColumn_)
            fields.emplace_back(row.ledgerState ? std::optional<std::string>(
                                                      store::SerialStateName(*row.ledgerState))
                                                : std::nullopt);
    }
    return Emit(fields, format_ == RecordFormat::table ? TableRow(shape, "downloaded", text)
                                                       : std::vector<std::string>{});
}

bool RecordPrinter::Emit(const Cells& fields, const std::vector<std::string>& tableRow) {
    if (format_ == RecordFormat::table) {
        // Filled widths mean that the held rows are out and the widths are fixed: from then on
        // rows are printed directly.
        if (!widths_.empty()) {
            PrintTableLine(out_, tableRow, widths_);
        } else {
            held_.push_back(tableRow);
            // The head is among the held rows, so the 500th data row makes 501 and sets off the
            // printing.
            if (held_.size() > kTableSample) PrintHeld();
        }
    } else if (format_ == RecordFormat::csv) {
        std::string line;
        // Unknown and empty text look the same in CSV; only JSON tells them apart, by null.
        for (std::size_t i = 0; i < fields.size(); ++i)
            line += (i == 0 ? "" : ",") + CsvField(fields[i].value_or(""));
        out_ << line << '\n';
    } else {
        Json object;
        const auto& columns = Columns();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // The one cell that can lie past the columns is the ledger state, which the column
            // list does not name.
            const char* name = i < columns.size() ? columns[i].name : "ledger_state";
            if (!fields[i])
                object[name] = nullptr;
            else if (i < columns.size() && columns[i].number)
                object[name] = std::stoll(*fields[i]);
            else
                object[name] = *fields[i];
        }
        // The array as nlohmann would indent it whole, one element at a time.
        std::string text = object.dump(2, ' ', false, Json::error_handler_t::replace);
        // Shifts the object two spaces in, to sit inside the array. The position moves on by
        // three, past the break and the spaces just written; otherwise the same break would be
        // found again without end.
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
            text.replace(at, 1, "\n  "), at += 3;
        // The separator goes before each element, so no comma is left over after the last one.
        out_ << (printed_ == 0 ? "[\n  " : ",\n  ") << text;
    }
    // Held table rows count as well. The count also tells the JSON output whether the array has
    // been opened.
    ++printed_;
    return out_.good();
}

// The head is held from the constructor on, so the widths cannot come out empty, and Emit stops
// holding rows after this.
void RecordPrinter::PrintHeld() {
    widths_ = TableWidths(held_);
    for (const auto& row : held_)
        PrintTableLine(out_, row, widths_);
    held_.clear();
}

// With no rows JSON still gives a complete empty array and the table its head. A table that never
// reached the sample size is printed here in full.
void RecordPrinter::Finish() {
    if (format_ == RecordFormat::json) out_ << (printed_ == 0 ? "[]\n" : "\n]\n");
    if (format_ == RecordFormat::table && widths_.empty()) PrintHeld();
    out_.flush();
}

} // namespace korvel::app::cli
