/*
 * Gives each ParseError a short phrase. The phrases have no capital and no final period, so that
 * they fit into the sentence LoadRefusedText builds around a reason.
 */
#include "images/image_sink.h"

namespace korvel::images {

std::string_view ParseErrorText(ParseError error) {
    switch (error) {
    case ParseError::None:
        return "no error";
    case ParseError::MissingStartCode:
        return "a record must begin with its start code";
    case ParseError::BadHexDigit:
        return "a character is not a hexadecimal digit";
    case ParseError::LengthMismatch:
        return "the record length does not match its byte count";
    case ParseError::BadChecksum:
        return "checksum error";
    case ParseError::UnknownRecordType:
        return "unknown record type";
    case ParseError::MalformedRecord:
        return "malformed record";
    case ParseError::BelowImage:
        return "data below the start of the image";
    case ParseError::BeyondImage:
        return "data beyond the end of the image";
    case ParseError::NoData:
        return "the file holds no data";
    }
    // Reached only by a value that is no enumerator; the switch has no default, so compilers can
    // warn about a forgotten one.
    return "unknown error";
}

} // namespace korvel::images
