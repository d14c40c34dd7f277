/*
 * Hands out the version given at build time, or an empty one.
 */
#include "app/program_version.h"

#ifndef KORVEL_PROGRAM_VERSION
#define KORVEL_PROGRAM_VERSION ""
#endif

namespace korvel::app {

std::string_view ProgramVersion() {
    return KORVEL_PROGRAM_VERSION;
}

} // namespace korvel::app
