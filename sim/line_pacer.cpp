/*
 * Turns the time since the line last became free into a count of whole bytes.
 */
#include "line_pacer.h"

#include <limits>

namespace korvel::sim {

std::size_t LinePacer::Allowance(Clock::time_point now) const {
    if (!paced()) return std::numeric_limits<std::size_t>::max();
    if (now <= lineFree_) return 0;
    return static_cast<std::size_t>((now - lineFree_) / byteTime_);
}

} // namespace korvel::sim
