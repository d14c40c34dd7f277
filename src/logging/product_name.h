#pragma once
// The program's name in the texts it writes for people: the window's title,
// its boxes, the file filters, the panel lines and log headers, the About box.

#include <string_view>

namespace korvel::logging {

inline constexpr std::string_view kProductName = "Korvel200QMT Programmer Wizard";
// Where a short name is needed: the application's name and its data folder
// (which holds the stored files, so it keeps this name).
inline constexpr std::string_view kProductShortName = "Korvel200QMT";

} // namespace korvel::logging
