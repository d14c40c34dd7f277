/*
 * Keeps option values and their bitwise complements in step, for one pair or for all
 * write-protection pairs.
 */
#include "chips/option_bytes.h"

namespace korvel::chips {

void SetWithComplement(OptionByteBuffer& buffer, std::size_t valueByte, std::size_t complementByte,
                       std::uint8_t value) {
    buffer[valueByte] = value;
    // ~ works on a promoted int, so the cast cuts the result back to a byte: 0xA5 gives 0x5A.
    buffer[complementByte] = static_cast<std::uint8_t>(~value);
}

void SetAllWriteProtection(OptionByteBuffer& buffer, std::uint8_t value) {
    for (const auto& pair : kWrpPairs)
        SetWithComplement(buffer, pair.value, pair.complement, value);
}

void RecomputeWriteProtectionComplements(OptionByteBuffer& buffer) {
    for (const auto& pair : kWrpPairs) {
        buffer[pair.complement] = static_cast<std::uint8_t>(~buffer[pair.value]);
    }
}

} // namespace korvel::chips
