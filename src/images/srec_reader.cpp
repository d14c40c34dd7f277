#include "images/srec_reader.h"

#include <array>
#include <cstdint>

#include "images/hex_digits.h"
#include "images/record_lines.h"

namespace korvel::images {
namespace {

// Address bytes per record type; 0 marks S4, which the format reserves.
constexpr std::array<std::uint8_t, 10> kAddressBytes = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

} // namespace

ParseResult ParseSRecord(std::span<const char> text, ImageSink& sink) {
    using detail::DecodeHexBytes;

    const std::size_t n = text.size();
    std::size_t pos = 0;
    std::uint32_t line = 1;
    bool anyData = false;
    std::array<std::uint8_t, 256> rec{}; // count byte, then count bytes

    for (;;) {
        detail::SkipToRecord(text, pos, line);
        if (pos >= n) break;
        if (text[pos] != 'S') return {ParseError::MissingStartCode, line};
        if (pos + 4 > n) return {ParseError::LengthMismatch, line};
        const char typeChar = text[pos + 1];
        if (typeChar < '0' || typeChar > '9') return {ParseError::UnknownRecordType, line};
        const auto type = static_cast<std::size_t>(typeChar - '0');
        const std::size_t addressBytes = kAddressBytes[type];
        if (addressBytes == 0) return {ParseError::UnknownRecordType, line};

        // A line break where a digit should be means the line is shorter
        // than its byte count, which is told apart from a bad digit.
        const auto digitFault = [&](std::size_t to) {
            return detail::BreakBefore(text, pos + 2, to) ? ParseError::LengthMismatch
                                                          : ParseError::BadHexDigit;
        };
        if (!DecodeHexBytes(&text[pos + 2], 1, rec.data())) return {digitFault(pos + 4), line};
        const std::size_t count = rec[0]; // address, data and checksum bytes
        const std::size_t end = pos + 4 + 2 * count;
        if (end > n) return {ParseError::LengthMismatch, line};
        if (!DecodeHexBytes(&text[pos + 4], count, rec.data() + 1)) return {digitFault(end), line};
        if (!detail::RecordEndsAt(text, end)) return {ParseError::LengthMismatch, line};
        if (count < addressBytes + 1) return {ParseError::MalformedRecord, line};

        unsigned sum = 0;
        for (std::size_t i = 0; i <= count; ++i)
            sum += rec[i];
        if ((sum & 0xFFU) != 0xFF) return {ParseError::BadChecksum, line};

        std::uint32_t address = 0;
        for (std::size_t i = 0; i < addressBytes; ++i)
            address = (address << 8) | rec[1 + i];
        const std::uint8_t* data = rec.data() + 1 + addressBytes;
        const std::size_t dataBytes = count - addressBytes - 1;

        if (type >= 1 && type <= 3) {
            if (dataBytes > 0) {
                anyData = true;
                const ParseError e = sink.accept(address, {data, dataBytes});
                if (e != ParseError::None) return {e, line};
            }
        } else if (type >= 5) {
            if (dataBytes != 0) return {ParseError::MalformedRecord, line};
            if (type >= 7) break; // termination: the rest of the text is not read
        }
        pos = end;
    }
    return anyData ? ParseResult{} : ParseResult{ParseError::NoData, 0};
}

} // namespace korvel::images
