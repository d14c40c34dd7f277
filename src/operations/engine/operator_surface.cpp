/*
 * Gives each box button its fixed English label; a value outside the enumeration passes the switch
 * and yields "?", so callers get printable text either way.
 */
#include "operations/engine/operator_surface.h"

namespace korvel::operations {

std::string_view ButtonName(BoxButton button) {
    switch (button) {
    case BoxButton::Ok:
        return "OK";
    case BoxButton::Yes:
        return "Yes";
    case BoxButton::No:
        return "No";
    case BoxButton::Abort:
        return "Abort";
    case BoxButton::Retry:
        return "Retry";
    case BoxButton::Ignore:
        return "Ignore";
    case BoxButton::Cancel:
        return "Cancel";
    }
    return "?";
}

} // namespace korvel::operations
