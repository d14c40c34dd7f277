#pragma once
// The program's version as the build states it (the project's version in the
// top CMakeLists.txt): what --version prints and the chip records name.

#include <string_view>

namespace korvel::app {

std::string_view ProgramVersion();

} // namespace korvel::app
