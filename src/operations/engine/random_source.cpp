/*
 * Both draws advance one shared engine; they are made as int because uniform_int_distribution does
 * not support 8-bit types.
 */
#include "operations/engine/random_source.h"

namespace korvel::operations {

SystemRandomSource::SystemRandomSource() : engine_(std::random_device{}()) {}

std::uint8_t SystemRandomSource::Byte() {
    return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 254)(engine_));
}

std::uint16_t SystemRandomSource::Word() {
    return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 65534)(engine_));
}

} // namespace korvel::operations
