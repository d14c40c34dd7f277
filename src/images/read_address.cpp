/*
 * Converts the read address and length between stored values and dialog fields, clamping the
 * length both ways.
 */
#include "images/read_address.h"

#include <algorithm>

#include "images/serial_number_text.h"

namespace korvel::images {

ReadAddressFields ShowReadAddressDialog(const ReadAddressValues& values) {
    return {FormatAddress(values.readAddress),
            std::clamp<int>(values.readLength, kReadLengthMin, kReadLengthMax)};
}

bool AcceptReadAddressDialog(ReadAddressValues& values, std::string_view editAddr, int spinEditRd) {
    const auto address = ReadInteger32Text(editAddr);
    if (!address) return false;
    // Rounds down to a multiple of 16: 0x1237 is stored as 0x1230. The length below is clamped but
    // not rounded, so 17 stays 17.
    values.readAddress = *address & ~0xFU;
    values.readLength =
        static_cast<std::uint16_t>(std::clamp(spinEditRd, kReadLengthMin, kReadLengthMax));
    return true;
}

} // namespace korvel::images
