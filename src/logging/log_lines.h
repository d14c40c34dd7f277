#pragma once
// The panel lines a log file is written from. A long shift's lines live
// mostly on disk, so they are handed over in pieces, never as one text.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace korvel::logging {

// Pieces are at most about this long: big enough for few system calls,
// small enough to cost nothing to hold.
inline constexpr std::size_t kLogPieceBytes = 64 * 1024;

using LogPieceWriter = std::function<bool(std::string_view)>;

class LogLines {
public:
    virtual ~LogLines() = default;
    virtual std::size_t count() const = 0;
    // Hands the text over (every line followed by CR LF), oldest first, in
    // consecutive pieces. False when `write` refused a piece, or when the
    // lines could not be read back (`error` then says why).
    virtual bool WriteText(const LogPieceWriter& write, std::string& error) const = 0;
};

// Lines held in memory, e.g. the few written before the log room started.
class LinesInMemory final : public LogLines {
public:
    explicit LinesInMemory(std::span<const std::string> lines) : lines_(lines) {}
    std::size_t count() const override { return lines_.size(); }
    bool WriteText(const LogPieceWriter& write, std::string& error) const override;

private:
    std::span<const std::string> lines_;
};

} // namespace korvel::logging
