#pragma once
// The engine's clock on the local time and the system's date format.

#include <string>

#include "operations/engine/operator_surface.h"

namespace korvel::app {

class SystemClock : public operations::Clock {
public:
    // Local time of day as "HH:mm:ss" (24 hours).
    std::string timeText() override;
    // Today in the system locale's short date format.
    std::string dateText() override;
};

} // namespace korvel::app
