/*
 * Joins lines into pieces and hands each on once it reaches kLogPieceBytes, so a piece can exceed
 * that by part of its last line. Without lines, the writer is not called.
 */
#include "logging/log_lines.h"

#include "logging/log_names.h"

namespace korvel::logging {

bool LinesInMemory::WriteText(const LogPieceWriter& write, std::string&) const {
    std::string piece;
    piece.reserve(kLogPieceBytes);
    for (const std::string& line : lines_) {
        piece += line;
        piece += kLogLineEnd;
        if (piece.size() >= kLogPieceBytes) {
            if (!write(piece)) return false;
            piece.clear();
        }
    }
    return piece.empty() || write(piece);
}

} // namespace korvel::logging
