/*
 * Keeps the CJK family names in one list and builds from it a font of the requested size.
 */
#include "app/gui/window_fonts.h"

namespace korvel::app {

QStringList CjkFamilies() {
    return {"Noto Sans CJK SC", "Noto Serif CJK SC", "WenQuanYi Micro Hei", "SimSun",
            QString::fromUtf8("宋体")};
}

QFont CjkFont(int pointSize) {
    QFont font;
    font.setFamilies(CjkFamilies());
    font.setPointSize(pointSize);
    return font;
}

} // namespace korvel::app
