#pragma once
// What the object-file readers hand their data to, and how they report a file
// they refuse.

#include <cstdint>
#include <span>
#include <string_view>

namespace korvel::images {

enum class ParseError : std::uint8_t {
    None,
    MissingStartCode,  // a record that does not begin with ':' or 'S'
    BadHexDigit,       // a character that is not a hexadecimal digit
    LengthMismatch,    // the record's byte count disagrees with its length
    BadChecksum,       // the record's checksum does not add up
    UnknownRecordType, // a record type the format does not define
    MalformedRecord,   // a known record type with the wrong shape
    BelowImage,        // data at an address below the image's first address
    BeyondImage,       // data past the end of the image
    NoData,            // a file that holds no data at all
};

// Short English text of a reason, for the refusal message.
std::string_view ParseErrorText(ParseError error);

struct ParseResult {
    ParseError error = ParseError::None;
    std::uint32_t line = 0; // 1-based line of the offending record, 0 when none
    bool ok() const { return error == ParseError::None; }
};

// Receives every data record in file order. `address` is the full address of
// bytes[0]; the bytes are contiguous. Returns None when the bytes were taken,
// otherwise the reason they cannot be placed (the reader then stops).
class ImageSink {
public:
    virtual ~ImageSink() = default;
    virtual ParseError accept(std::uint32_t address, std::span<const std::uint8_t> bytes) = 0;
};

} // namespace korvel::images
