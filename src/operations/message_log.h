#pragma once
// The information panel's lines. They live here (log files are written from
// them); the widget only mirrors each appended line.

#include <string>
#include <string_view>
#include <vector>

#include "operations/operator_surface.h"

namespace korvel::operations {

class MessageLog {
public:
    MessageLog(OperatorSurface& surface, Clock& clock) : surface_(surface), clock_(clock) {}

    // "> " + time + " Channel N: " + text, N being channel + 1.
    void ChannelMessage(std::string_view text, int channel);
    // "> " + time + " " + text.
    void GeneralMessage(std::string_view text);
    void PlainLine(std::string_view text);
    void Clear(); // "Clear Information"

    const std::vector<std::string>& lines() const { return lines_; }

private:
    void Append(std::string line);

    OperatorSurface& surface_;
    Clock& clock_;
    std::vector<std::string> lines_;
};

} // namespace korvel::operations
