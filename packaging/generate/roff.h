#pragma once
// The little of roff the manual pages need: text escaped for a line of its
// own, a synopsis in the fonts of a manual page, and tagged paragraphs.

#include <string>
#include <string_view>

namespace korvel::docs {

// Text as roff prints it: backslashes, hyphens and characters beyond ASCII
// escaped, `code` in bold.
std::string Text(std::string_view text);

// A synopsis or an option with its value in the fonts of a manual page:
// options and literal words in bold, placeholders (upper-case words such as
// FILE or PROJECT.pmw) in italics, brackets and bars in roman.
std::string Syntax(std::string_view syntax);

// A line of roff text that does not read as a request (no leading dot or
// apostrophe).
std::string Line(std::string_view roff);

// A tagged paragraph: the tag line in roff, the body as plain text.
std::string Tagged(std::string_view tag, std::string_view body);

// `page` with a fallback (.fchar) after its .TH line for each character
// beyond ASCII it uses, so that a terminal without them (the C locale) shows
// "?" or an ASCII look-alike instead of groff's warnings.
std::string WithFallbacks(std::string_view page);

} // namespace korvel::docs
