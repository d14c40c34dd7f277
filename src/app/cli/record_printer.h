#pragma once
// The chip records as records list and records find print them, one at a
// time as the store reads them: a table for people (its widths taken from
// the first rows), or CSV or JSON with every field. Numbers (run, channel,
// duration, retries) are JSON numbers; checksums, result codes and serial
// numbers are hex text as the panel shows them, as in the records file.

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "store/download_types.h"
#include "store/store_types.h"

namespace korvel::app::cli {

enum class RecordFormat { table, csv, json };

// A row the ledger gives where no record holds a number it issued.
struct LedgerRow {
    store::SerialEntry entry;
};

// A download whose block holds the number asked for: the unit that numbers
// its parts from it, and the parts it reported since.
struct DownloadRow {
    store::DownloadParts found;
    std::uint32_t number = 0;
    std::optional<store::SerialState> ledgerState; // the number's, in the download's series
};

class RecordPrinter {
public:
    // `ledgerColumn`: the CSV and JSON carry "ledger_state" (records find).
    RecordPrinter(std::ostream& out, RecordFormat format, bool ledgerColumn = false);
    RecordPrinter(const RecordPrinter&) = delete;
    RecordPrinter& operator=(const RecordPrinter&) = delete;

    // False once the output cannot be written (a closed pipe): stop reading.
    bool Print(const store::ChipRecord& record);
    bool Print(const LedgerRow& row);
    bool Print(const DownloadRow& row);
    // Ends the output (the table's held rows, the JSON array's bracket).
    void Finish();
    std::size_t printed() const { return printed_; }

private:
    using Cells = std::vector<std::optional<std::string>>;
    bool Emit(const Cells& fields, const std::vector<std::string>& tableRow);
    void PrintHeld();

    std::ostream& out_;
    RecordFormat format_;
    bool ledgerColumn_;
    std::size_t printed_ = 0;
    std::vector<std::vector<std::string>> held_; // the table's first rows
    std::vector<std::size_t> widths_;
};

// CSV's quoting of one field; a field a spreadsheet would run as a formula
// (=, +, - or @ first) is quoted as text.
std::string CsvField(const std::string& text);
// The widths of the columns but the last, which runs on (messages vary).
std::vector<std::size_t> TableWidths(const std::vector<std::vector<std::string>>& rows);
void PrintTableLine(std::ostream& out, const std::vector<std::string>& row,
                    const std::vector<std::size_t>& widths);
// Lines up the cells of every row.
void PrintTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows);

} // namespace korvel::app::cli
