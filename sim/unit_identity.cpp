/*
 * Builds a unit's identity text and swaps the version inside an existing one, both as plain string
 * edits.
 */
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

std::string WithVersionToken(std::string_view identity, std::string_view version) {
    std::string text(identity);
    const auto at = text.find(" V");
    if (at == std::string::npos) return text.append(" ").append(version);
    // Skips the space, so the replaced range starts at the V: in "P V1.06, SN 00001" it covers
    // V1.06 and stops before the comma.
    const auto start = at + 1;
    const auto end = text.find_first_of(" ,", start);
    text.replace(start, (end == std::string::npos ? text.size() : end) - start, version);
    return text;
}

} // namespace korvel::sim
