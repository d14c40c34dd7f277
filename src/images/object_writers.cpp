/*
 * Turns a byte range into Intel HEX or S-record text. Both writers first cut the range to the
 * 32-bit address space, then walk it in steps of up to 16 bytes and hand each step to a record
 * function that appends one line. That function sends count, address and data through a RecordText
 * of its own, whose running sum yields the closing checksum.
 */
#include "images/object_writers.h"

#include <algorithm>

#include "images/hex_digits.h"

namespace korvel::images {
namespace {

constexpr std::size_t kBytesPerRecord = 16;
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;

// Appends bytes as upper-case hex digits into a growing string.
class RecordText {
public:
    explicit RecordText(std::string& out) : out_(out) {}
    void byte(std::uint8_t b) {
        out_.push_back(detail::kUpperHexDigits[b >> 4]);
        out_.push_back(detail::kUpperHexDigits[b & 0x0F]);
        sum_ += b;
    }
    unsigned sum() const { return sum_; }

private:
    std::string& out_;
    unsigned sum_ = 0;
};

std::span<const std::uint8_t> WithinAddressSpace(std::span<const std::uint8_t> bytes,
                                                 std::uint32_t address) {
    // Computed in 64 bits because address 0 leaves room for 2^32 bytes. Address 0xFFFFFFF8 leaves
    // 8, so the writers can cast address + i to 32 bits without wrapping.
    const std::uint64_t room = kAddressSpace - address;
    return bytes.first(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), room)));
}

void IntelRecord(std::string& out, std::uint8_t type, std::uint16_t offset,
                 std::span<const std::uint8_t> data) {
    out.push_back(':');
    RecordText r(out);
    r.byte(static_cast<std::uint8_t>(data.size()));
    r.byte(static_cast<std::uint8_t>(offset >> 8));
    r.byte(static_cast<std::uint8_t>(offset));
    r.byte(type);
    for (const std::uint8_t b : data)
        r.byte(b);
    // Two's complement of the sum's low byte, so that a whole record adds up to 0 modulo 256. The
    // end record sums to 0x01 and closes with 0xFF; a low byte of 0 gives 0x100, which the cast
    // cuts to 0x00.
    r.byte(static_cast<std::uint8_t>(0x100U - (r.sum() & 0xFFU)));
    out += "\r\n";
}

void SRecord(std::string& out, char type, std::size_t addressBytes, std::uint32_t address,
             std::span<const std::uint8_t> data) {
    out.push_back('S');
    out.push_back(type);
    RecordText r(out);
    // The count covers the address, the data and the checksum byte: 16 data bytes behind a 2-byte
    // address give 0x13.
    r.byte(static_cast<std::uint8_t>(addressBytes + data.size() + 1));
    for (std::size_t i = addressBytes; i-- > 0;)
        r.byte(static_cast<std::uint8_t>(address >> (8 * i)));
    for (const std::uint8_t b : data)
        r.byte(b);
    // One's complement, unlike Intel HEX: the empty header sums to 0x03 and closes with 0xFC.
    r.byte(static_cast<std::uint8_t>(~r.sum()));
    out += "\r\n";
}

} // namespace

std::string WriteIntelHex(std::span<const std::uint8_t> bytes, std::uint32_t address) {
    bytes = WithinAddressSpace(bytes, address);
    std::string out;
    out.reserve(bytes.size() / kBytesPerRecord * 45 + 64);
    std::uint32_t upper = 0; // upper half in force; 0 until a 04 record says otherwise
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto at = static_cast<std::uint32_t>(address + i);
        if ((at >> 16) != upper) {
            upper = at >> 16;
            const std::uint8_t value[2] = {static_cast<std::uint8_t>(upper >> 8),
                                           static_cast<std::uint8_t>(upper)};
            IntelRecord(out, 0x04, 0, value);
        }
        // Bytes left before the low 16 address bits wrap. At 0x1FFF8 that is 8, so the record
        // stops there and the next pass, at 0x20000, writes a new 04 record first.
        const std::size_t toBoundary = 0x10000 - (at & 0xFFFF);
        const std::size_t n = std::min({kBytesPerRecord, bytes.size() - i, toBoundary});
        IntelRecord(out, 0x00, static_cast<std::uint16_t>(at), bytes.subspan(i, n));
        i += n;
    }
    IntelRecord(out, 0x01, 0, {});
    return out;
}

std::string WriteSRecord(std::span<const std::uint8_t> bytes, std::uint32_t address) {
    bytes = WithinAddressSpace(bytes, address);
    // For an empty range at address 0 the subtraction would wrap and select the widest address
    // form.
    const std::uint64_t last = bytes.empty() ? address : address + bytes.size() - 1;
    const std::size_t addressBytes = last <= 0xFFFF ? 2 : last <= 0xFFFFFF ? 3 : 4;
    const char dataType = static_cast<char>('1' + (addressBytes - 2));
    const char endType = static_cast<char>('9' - (addressBytes - 2));

    std::string out;
    out.reserve(bytes.size() / kBytesPerRecord * 48 + 64);
    SRecord(out, '0', 2, 0, {});
    std::size_t records = 0;
    for (std::size_t i = 0; i < bytes.size(); i += kBytesPerRecord, ++records) {
        const std::size_t n = std::min(kBytesPerRecord, bytes.size() - i);
        SRecord(out, dataType, addressBytes, static_cast<std::uint32_t>(address + i),
                bytes.subspan(i, n));
    }
    // Past 0xFFFFFF records the count fits neither type, and no count record is written.
    if (records <= 0xFFFF)
        SRecord(out, '5', 2, static_cast<std::uint32_t>(records), {});
    else if (records <= 0xFFFFFF)
        SRecord(out, '6', 3, static_cast<std::uint32_t>(records), {});
    SRecord(out, endType, addressBytes, 0, {});
    return out;
}

} // namespace korvel::images
