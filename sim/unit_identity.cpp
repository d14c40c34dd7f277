#include "unit_identity.h"

#include <cstdio>

namespace korvel::sim {

std::string ComposeIdentityText(std::string_view product, std::string_view version,
                                int unitNumber) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "%05d", unitNumber);
    std::string text;
    text.reserve(product.size() + version.size() + 16);
    text.append(product).append(" ").append(version).append(", SN ").append(serial);
    return text;
}

} // namespace korvel::sim
