#pragma once
// The core keeps its texts as UTF-8 string_views; the widgets take QString.

#include <QString>
#include <string_view>

namespace korvel::app {

inline QString FromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace korvel::app
