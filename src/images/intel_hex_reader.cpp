/*
 * Reads Intel HEX text record by record and passes the data to an ImageSink with full addresses.
 * Each record is checked for length, digits and checksum before its type is acted on; the two
 * extended address types set the base that later data records add their offset to. The first fault
 * ends the read with its line number. Earlier records have reached the sink by then, so the caller
 * must be able to discard what it took.
 */
#include "images/intel_hex_reader.h"

#include <array>
#include <cstdint>

#include "images/hex_digits.h"
#include "images/record_lines.h"

namespace korvel::images {
namespace {

enum RecordType : std::uint8_t {
    kData = 0x00,
    kEndOfFile = 0x01,
    kExtendedSegment = 0x02,
    kStartSegment = 0x03,
    kExtendedLinear = 0x04,
    kStartLinear = 0x05,
};

constexpr std::size_t kHeaderBytes = 4; // count, address (2), type

} // namespace

ParseResult ParseIntelHex(std::span<const char> text, ImageSink& sink) {
    using detail::DecodeHexBytes;

    const std::size_t n = text.size();
    std::size_t pos = 0;
    std::uint32_t line = 1;
    std::uint32_t base = 0;
    bool segmented = false; // offsets wrap inside the 64 KiB segment
    bool anyData = false;
    // Room for the largest record: 4 header bytes, 255 data bytes and the checksum make 260. The
    // next record overwrites it, so a sink must copy the bytes it wants to keep.
    std::array<std::uint8_t, kHeaderBytes + 256> rec{};

    for (;;) {
        detail::SkipToRecord(text, pos, line);
        if (pos >= n) break;
        if (text[pos] != ':') return {ParseError::MissingStartCode, line};
        // A line break where a digit should be means the line is shorter
        // than its byte count, which is told apart from a bad digit.
        const auto digitFault = [&](std::size_t to) {
            return detail::BreakBefore(text, pos + 1, to) ? ParseError::LengthMismatch
                                                          : ParseError::BadHexDigit;
        };
        if (pos + 3 > n) return {ParseError::LengthMismatch, line};
        if (!DecodeHexBytes(&text[pos + 1], 1, rec.data())) return {digitFault(pos + 3), line};

        const std::size_t count = rec[0];
        const std::size_t bytes = kHeaderBytes + count + 1; // with the checksum
        // Two digits per byte after the colon: a count of 16 makes 21 bytes, so the record ends 43
        // characters after pos.
        const std::size_t end = pos + 1 + 2 * bytes;
        if (end > n) return {ParseError::LengthMismatch, line};
        if (!DecodeHexBytes(&text[pos + 3], bytes - 1, rec.data() + 1))
            return {digitFault(end), line};
        if (!detail::RecordEndsAt(text, end)) return {ParseError::LengthMismatch, line};

        unsigned sum = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            sum += rec[i];
        // The checksum byte brings the sum to a multiple of 256: :00000001FF adds up to 0x100.
        if ((sum & 0xFFU) != 0) return {ParseError::BadChecksum, line};

        const auto offset = static_cast<std::uint32_t>((rec[1] << 8) | rec[2]);
        const std::uint8_t* data = rec.data() + kHeaderBytes;
        switch (rec[3]) {
        case kData: {
            if (count == 0) break;
            anyData = true;
            std::size_t first = count;
            // With offset 0xfff0 and 0x20 bytes, 0x10 go to the segment's end and the other 0x10
            // to its base. After a linear address record the data run on unsplit.
            if (segmented && offset + count > 0x10000) first = 0x10000 - offset;
            ParseError e = sink.accept(base + offset, {data, first});
            if (e == ParseError::None && first < count) // wrapped to the segment's start
                e = sink.accept(base, {data + first, count - first});
            if (e != ParseError::None) return {e, line};
            break;
        }
        case kEndOfFile:
            if (count != 0) return {ParseError::MalformedRecord, line};
            return anyData ? ParseResult{} : ParseResult{ParseError::NoData, 0};
        case kExtendedSegment:
            if (count != 2) return {ParseError::MalformedRecord, line};
            // The value counts 16-byte paragraphs: 0x1000 gives base 0x10000.
            base = static_cast<std::uint32_t>((data[0] << 8) | data[1]) << 4;
            segmented = true;
            break;
        case kExtendedLinear:
            if (count != 2) return {ParseError::MalformedRecord, line};
            // The value is the upper half of the address: 0x0800 gives base 0x08000000. The cast
            // comes before the shift, which could overflow a signed int.
            base = static_cast<std::uint32_t>((data[0] << 8) | data[1]) << 16;
            segmented = false;
            break;
        case kStartSegment:
        case kStartLinear: // entry points: nothing to place
            if (count != 4) return {ParseError::MalformedRecord, line};
            break;
        default:
            return {ParseError::UnknownRecordType, line};
        }
        pos = end;
    }
    return anyData ? ParseResult{} : ParseResult{ParseError::NoData, 0};
}

} // namespace korvel::images
