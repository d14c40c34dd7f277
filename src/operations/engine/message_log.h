#pragma once
// The information panel's lines. They live here (log files are written from
// them); the widget only mirrors each appended line. A shift writes lines
// without end, so only the newest are held in memory: older ones move to an
// unnamed temporary file, from which the log files are written whole.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log_lines.h"
#include "operations/engine/operator_surface.h"

namespace korvel::operations {

// The panel widget holds its own newest lines; these are for the program.
inline constexpr std::size_t kLogLinesInMemory = 2000;

class MessageLog final : public logging::LogLines {
public:
    MessageLog(OperatorSurface& surface, Clock& clock,
               std::size_t linesInMemory = kLogLinesInMemory);
    ~MessageLog() override;
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    // "> " + time + " Channel N: " + text, N being channel + 1.
    void ChannelMessage(std::string_view text, int channel);
    // "> " + time + " " + text.
    void GeneralMessage(std::string_view text);
    void PlainLine(std::string_view text);
    void Clear(); // "Clear Information"

    // Every line since the last Clear, counted and written out.
    std::size_t count() const override;
    bool WriteText(const logging::LogPieceWriter& write, std::string& error) const override;

    // The newest lines: at most linesInMemory, unless the temporary file
    // refused lines (they then stay here, so that none is lost).
    const std::deque<std::string>& recent() const { return recent_; }
    // Every line since the last Clear, read back from the file as well (a
    // line that itself holds CR LF comes back as two). For short logs.
    std::vector<std::string> lines() const;

private:
    void Append(std::string line);
    void MoveOldestOut();
    bool WriteOut();
    void CloseSpill();

    OperatorSurface& surface_;
    Clock& clock_;
    std::size_t linesInMemory_;
    std::deque<std::string> recent_;
    // Lines that left memory: whole in the file up to spillBytes_, then
    // waiting in pending_ (as text) for the next write.
    std::FILE* spill_ = nullptr;
    std::uint64_t spillBytes_ = 0;
    std::size_t spillLines_ = 0;
    std::string pending_;
    std::size_t pendingLines_ = 0;
    bool spillFailed_ = false; // from then on the lines stay in memory
};

} // namespace korvel::operations
