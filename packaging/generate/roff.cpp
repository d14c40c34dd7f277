/*
 * Turns plain text and synopses into roff source that a manual page template can take in. Text and
 * Syntax both pass their characters through Escaped and add font changes around it, and Tagged
 * joins a finished tag with a plain body. WithFallbacks runs last, on the whole page, because it
 * collects the \[uXXXX] names that Escaped wrote or the template already held.
 */
#include "roff.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>

namespace korvel::docs {

namespace {

bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool IsLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || IsUpper(c) || (c >= '0' && c <= '9');
}
bool IsWordChar(char c) {
    return IsLetterOrDigit(c) || c == '_' || c == '-';
}

// The code point of the UTF-8 sequence at text[i], and its length in `size`.
std::uint32_t DecodeUtf8(std::string_view text, std::size_t i, std::size_t& size) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length, and the mask below keeps its payload bits. For E2 80 94 the
    // size is 3 and the mask 0x0F, which leaves 2; two rounds of six bits then make 0x2014, the
    // dash that WithFallbacks knows.
    size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the text counts as one byte, so the loop below does not
    // read past the end.
    if (i + size > text.size()) size = 1;
    std::uint32_t code = size == 1 ? lead : lead & (0x7F >> size);
    for (std::size_t k = 1; k < size; ++k)
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return code;
}

std::string Escaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            // groff's own form, so the page reads the same in any locale.
            std::size_t size = 1;
            const std::uint32_t code = DecodeUtf8(text, i, size);
            char name[16];
            // At least four upper-case hex digits, the spelling that the keys in WithFallbacks
            // must match. Four UTF-8 bytes give at most six digits, so the buffer is large enough.
            std::snprintf(name, sizeof name, "\\[u%04X]", static_cast<unsigned>(code));
            out += name;
            i += size;
            continue;
        }
        // A bare backslash would start a roff escape, and a bare hyphen may be printed as a
        // typographic one that fails when an option is copied from the page.
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        ++i;
    }
    return out;
}

// A word of a synopsis is a placeholder when it is upper case up to its
// extension (FILE, CONTROL, PROJECT.pmw).
bool IsPlaceholder(std::string_view word) {
    const std::string_view stem = word.substr(0, word.find('.'));
    // At least one letter is required, so a plain number such as 200 is not taken for a
    // placeholder.
    bool letter = false;
    for (char c : stem) {
        if (IsUpper(c)) letter = true;
        if (!(IsUpper(c) || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return letter;
}

} // namespace

std::string Text(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const std::size_t open = text.find('`');
        const std::size_t close = open == std::string_view::npos ? open : text.find('`', open + 1);
        // A backtick without a partner is printed as it stands.
        if (close == std::string_view::npos) {
            out += Escaped(text);
            break;
        }
        out += Escaped(text.substr(0, open)) + "\\fB" +
               Escaped(text.substr(open + 1, close - open - 1)) + "\\fR";
        text.remove_prefix(close + 1);
    }
    return out;
}

// Splits the text into words and the characters between them. "--chip NAME" becomes \fB\-\-chip\fR
// \fINAME\fR, with the space passed through in roman.
std::string Syntax(std::string_view syntax) {
    std::string out;
    std::size_t i = 0;
    while (i < syntax.size()) {
        if (!IsWordChar(syntax[i])) {
            out += Escaped(syntax.substr(i, 1));
            ++i;
            continue;
        }
        std::size_t end = i;
        // A dot belongs to the word when a letter follows (PROJECT.pmw), not
        // in "FILE]...".
        while (end < syntax.size() &&
               (IsWordChar(syntax[end]) || (syntax[end] == '.' && end + 1 < syntax.size() &&
                                            IsLetterOrDigit(syntax[end + 1]))))
            ++end;
        const std::string_view word = syntax.substr(i, end - i);
        const bool placeholder = !word.starts_with('-') && IsPlaceholder(word);
        out += (placeholder ? "\\fI" : "\\fB") + Escaped(word) + "\\fR";
        i = end;
    }
    return out;
}

std::string Line(std::string_view roff) {
    // \& prints nothing and has no width, but it moves the dot or apostrophe away from the start
    // of the line, where roff would read a request.
    if (roff.starts_with('.') || roff.starts_with('\'')) return "\\&" + std::string(roff);
    return std::string(roff);
}

std::string Tagged(std::string_view tag, std::string_view body) {
    // .TP takes the next input line as its tag, so the tag must be a single line. It arrives as
    // roff and is not escaped again, unlike the body.
    return ".TP\n" + Line(tag) + "\n" + Line(Text(body)) + "\n";
}

std::string WithFallbacks(std::string_view page) {
    static const std::map<std::string, std::string, std::less<>> kLookAlikes{
        {"\\[u2014]", "\\-\\-"}, {"\\[u2026]", "..."}, {"\\[u2018]", "'"},
        {"\\[u2019]", "'"},      {"\\[u201C]", "\""},  {"\\[u201D]", "\""}};
    std::set<std::string, std::less<>> used;
    for (std::size_t at = page.find("\\[u"); at != std::string_view::npos;
         at = page.find("\\[u", at + 1)) {
        // The name is kept with its brackets, as .fchar needs it; the set drops repeats.
        const std::size_t end = page.find(']', at);
        if (end != std::string_view::npos) used.emplace(page.substr(at, end + 1 - at));
    }
    std::string fallbacks;
    for (const std::string& glyph : used) {
        const auto lookAlike = kLookAlikes.find(glyph);
        fallbacks += ".fchar " + glyph + " " +
                     (lookAlike != kLookAlikes.end() ? lookAlike->second : "?") + "\n";
    }
    // When .TH is not at the very start, title is the newline before it, so the search for the end
    // of the title line must begin one character later. Without a .TH line the page is returned
    // unchanged.
    const std::size_t title = page.starts_with(".TH ") ? 0 : page.find("\n.TH ");
    const std::size_t after = title == std::string_view::npos ? title : page.find('\n', title + 1);
    if (fallbacks.empty() || after == std::string_view::npos) return std::string(page);
    return std::string(page.substr(0, after + 1)) + fallbacks + std::string(page.substr(after + 1));
}

} // namespace korvel::docs
