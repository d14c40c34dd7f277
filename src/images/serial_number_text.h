#pragma once
// Numeric text of the serial-number and address fields: how the operator's
// text is read and how values are written back into the fields.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::images {

// Reads an integer the way the numeric edit fields are read: leading spaces
// skipped, an optional sign, then decimal digits, or hexadecimal digits after
// "0x", "x" or "$" (either case). Nothing else may follow. Hexadecimal text
// may use all 64 bits (wrapping to a negative value, as a 64-bit field does);
// decimal text must fit a signed 64-bit value. Returns nothing otherwise.
std::optional<std::int64_t> ReadIntegerText(std::string_view text);

// The same, for a 32-bit field: the value must lie between -2^31 and
// 2^32 - 1 and is returned as its low 32 bits.
std::optional<std::uint32_t> ReadInteger32Text(std::string_view text);

// The message shown when a numeric field holds something else.
std::string ConversionErrorText(std::string_view text);

// serialStart's two notations: "%u" (decimal display on) or "0x%0.8x".
std::string FormatSerialNumber(std::uint32_t value, bool decimal);

// "0x%0.8x", as the address fields show a value.
std::string FormatAddress(std::uint32_t value);

// "0x%0.2x", as serialIncrement shows the increment.
std::string FormatIncrement(std::uint16_t value);

} // namespace korvel::images
