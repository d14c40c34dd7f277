#pragma once
// Line handling shared by the two text readers: records are one per line,
// lines end in LF, CR LF or CR, and blank lines and trailing blanks are
// tolerated.

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvel::images::detail {

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
inline bool IsLineBreak(char c) {
    return c == '\n' || c == '\r';
}

// Moves pos past blanks and line breaks, counting the lines it leaves.
inline void SkipToRecord(std::span<const char> text, std::size_t& pos, std::uint32_t& line) {
    const std::size_t n = text.size();
    while (pos < n) {
        const char c = text[pos];
        if (c == '\n') {
            ++line;
        } else if (c == '\r') {
            if (pos + 1 < n && text[pos + 1] == '\n') ++pos;
            ++line;
        } else if (!IsBlank(c)) {
            return;
        }
        ++pos;
    }
}

// True when only blanks follow `end` up to the next line break or the end of
// the text: the record is exactly as long as its byte count says.
inline bool RecordEndsAt(std::span<const char> text, std::size_t end) {
    for (std::size_t i = end; i < text.size(); ++i) {
        if (IsLineBreak(text[i])) return true;
        if (!IsBlank(text[i])) return false;
    }
    return true;
}

// True when a line break lies in [from, to): the line is shorter than the
// byte count says, which is a length error rather than a bad digit.
inline bool BreakBefore(std::span<const char> text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < text.size(); ++i)
        if (IsLineBreak(text[i])) return true;
    return false;
}

} // namespace korvel::images::detail
