/*
 * Builds the panel's lines, with or without a time stamp, and passes each through Append, which
 * stores it before telling the surface. The surface thus gets the stored string, and a later Clear
 * empties the store before the surface hears of it.
 */
#include "operations/message_log.h"

namespace korvel::operations {

void MessageLog::ChannelMessage(std::string_view text, int channel) {
    std::string line = "> " + clock_.timeText() + " Channel " + std::to_string(channel + 1) + ": ";
    line += text;
    Append(std::move(line));
}

void MessageLog::GeneralMessage(std::string_view text) {
    std::string line = "> " + clock_.timeText() + " ";
    line += text;
    Append(std::move(line));
}

void MessageLog::PlainLine(std::string_view text) {
    Append(std::string(text));
}

void MessageLog::Clear() {
    lines_.clear();
    surface_.linesCleared();
}

void MessageLog::Append(std::string line) {
    lines_.push_back(std::move(line));
    surface_.lineAppended(lines_.back());
}

} // namespace korvel::operations
