#pragma once
// Fonts that render the window's Chinese captions: a CJK family is asked for
// first, so no caption falls back to a font without the glyphs.

#include <QFont>
#include <QStringList>

namespace korvel::app {

// The families tried, in order.
QStringList CjkFamilies();

// The CJK font at the given point size.
QFont CjkFont(int pointSize);

} // namespace korvel::app
