#include "link/frame_codec.h"

#include <algorithm>
#include <cstring>

#include "link/packet_header.h"
#include "link/protocol.h"

namespace korvel::link {

namespace {

// Escaping, eight bytes at a time: a word with neither special byte in it is
// copied whole, and only the rare word with one goes byte by byte. Random
// data have one special byte in 128, so a block request costs a fraction of
// the plain byte loop.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
constexpr std::size_t kWord = sizeof(std::uint64_t);

bool HasZeroByte(std::uint64_t x) {
    return ((x - kOnes) & ~x & kHighs) != 0;
}

bool WordNeedsEscape(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, kWord);
    return HasZeroByte(w ^ (kOnes * kFrameDelimiter)) || HasZeroByte(w ^ (kOnes * kEscape));
}

bool NeedsEscape(std::uint8_t b) {
    return b == kFrameDelimiter || b == kEscape;
}

std::uint8_t* PutEscaped(std::uint8_t* out, std::uint8_t b) {
    if (b == kFrameDelimiter) {
        *out++ = kEscape;
        *out++ = kEscapedDelimiter;
    } else if (b == kEscape) {
        *out++ = kEscape;
        *out++ = kEscapedEscape;
    } else {
        *out++ = b;
    }
    return out;
}

} // namespace

std::uint16_t EncodeFrame(std::span<const std::uint8_t> packet,
                          std::span<std::uint8_t> destination) {
    if (packet.empty()) return 0;
    const std::uint8_t* const in = packet.data();
    const std::size_t n = packet.size();
    const std::size_t words = n - n % kWord;
    // Counting the escapes is needed only when the worst case may not fit.
    const std::size_t worst = 2 * n + 2 + kTrailerLength;
    if (worst > destination.size() || worst > 0xFFFF) {
        std::size_t needed = n + 2 + kTrailerLength;
        for (std::size_t i = 0; i < words; i += kWord)
            if (WordNeedsEscape(in + i))
                for (std::size_t j = i; j < i + kWord; ++j)
                    needed += NeedsEscape(in[j]) ? 1 : 0;
        for (std::size_t j = words; j < n; ++j)
            needed += NeedsEscape(in[j]) ? 1 : 0;
        if (needed > destination.size() || needed > 0xFFFF) return 0;
    }

    std::uint8_t* out = destination.data();
    *out++ = kFrameDelimiter;
    for (std::size_t i = 0; i < words; i += kWord) {
        if (WordNeedsEscape(in + i)) {
            for (std::size_t j = i; j < i + kWord; ++j)
                out = PutEscaped(out, in[j]);
        } else {
            std::memcpy(out, in + i, kWord);
            out += kWord;
        }
    }
    for (std::size_t j = words; j < n; ++j)
        out = PutEscaped(out, in[j]);
    *out++ = kFrameDelimiter;
    out = std::fill_n(out, kTrailerLength, kTrailerByte);
    return static_cast<std::uint16_t>(out - destination.data());
}

bool ExtractFrame(std::span<const std::uint8_t> rx, std::size_t& scanPos,
                  std::span<std::uint8_t> frame, std::size_t& frameLength) {
    const std::size_t count = rx.size();
    std::size_t p = scanPos;
    frameLength = 0;
    if (frame.size() < 2) return false;

    for (;;) {
        // Find the opening delimiter; a run of them collapses into its last one.
        const auto* start = static_cast<const std::uint8_t*>(
            p < count ? std::memchr(rx.data() + p, kFrameDelimiter, count - p) : nullptr);
        if (start == nullptr) {
            scanPos = count; // only noise: nothing worth keeping
            return false;
        }
        p = static_cast<std::size_t>(start - rx.data()) + 1;
        while (p < count && rx[p] == kFrameDelimiter)
            ++p;
        if (p >= count) {
            scanPos = count - 1; // keep the last delimiter: the run may go on
            return false;
        }
        frame[0] = kFrameDelimiter;
        frameLength = 1;

        // Collect up to and including the closing delimiter.
        const std::size_t room = frame.size() - 1;
        const std::size_t available = std::min(count - p, room);
        const auto* close = static_cast<const std::uint8_t*>(
            std::memchr(rx.data() + p, kFrameDelimiter, available));
        if (close != nullptr) {
            const std::size_t body = static_cast<std::size_t>(close - (rx.data() + p)) + 1;
            std::memcpy(frame.data() + 1, rx.data() + p, body);
            frameLength = body + 1;
            scanPos = p + body;
            return true;
        }
        if (count - p < room) { // the frame may still complete with later bytes
            frameLength = 0;
            scanPos = p - 1; // keep it from its opening delimiter
            return false;
        }
        // Overlong: no genuine frame is this long. Treat it as noise and search on.
        p += room;
        frameLength = 0;
    }
}

namespace {

// First byte at or after `from` that is a delimiter or an escape. Runs of
// plain bytes are then copied whole instead of byte by byte.
std::size_t NextSpecial(const std::uint8_t* s, std::size_t from, std::size_t count) {
    const auto* d =
        static_cast<const std::uint8_t*>(std::memchr(s + from, kFrameDelimiter, count - from));
    const std::size_t limit = d == nullptr ? count : static_cast<std::size_t>(d - s);
    const auto* e = static_cast<const std::uint8_t*>(std::memchr(s + from, kEscape, limit - from));
    return e == nullptr ? limit : static_cast<std::size_t>(e - s);
}

} // namespace

std::uint8_t DecodeFrame(std::span<std::uint8_t> source, std::size_t& sourceCount,
                         std::span<std::uint8_t> destination, std::size_t& decodedCount) {
    decodedCount = 0;
    const std::size_t count = std::min(sourceCount, source.size());
    std::uint8_t* s = source.data();
    std::size_t p = 0;
    while (p < count && s[p] != kFrameDelimiter)
        ++p;
    if (p >= count) return kStatusNoClosingDelimiter;
    ++p;
    if (p < count && s[p] == kFrameDelimiter) ++p;

    const std::size_t capacity = destination.size();
    std::size_t produced = 0;
    bool overflow = false;
    auto emit = [&](const std::uint8_t* from, std::size_t n) {
        const std::size_t fit = produced < capacity ? std::min(n, capacity - produced) : 0;
        if (fit > 0) std::memcpy(destination.data() + produced, from, fit);
        overflow = overflow || fit < n;
        produced += n;
    };
    auto consume = [&](std::size_t upTo) { // drop source bytes up to and including upTo
        const std::size_t rest = count - (upTo + 1);
        std::memmove(s, s + upTo + 1, rest);
        sourceCount = rest;
    };

    for (;;) {
        const std::size_t special = NextSpecial(s, p, count);
        emit(s + p, special - p);
        p = special;
        if (p >= count) return kStatusNoClosingDelimiter; // nothing consumed
        if (s[p] == kFrameDelimiter) break;
        // An escape: the next byte says which byte it stands for.
        if (p + 1 >= count) return kStatusNoClosingDelimiter;
        const std::uint8_t code = s[p + 1];
        if (code != kEscapedDelimiter && code != kEscapedEscape) {
            consume(p + 1);
            return kStatusPacketError;
        }
        const std::uint8_t plain = code == kEscapedDelimiter ? kFrameDelimiter : kEscape;
        emit(&plain, 1);
        p += 2;
    }

    consume(p);
    if (overflow || produced < kMinPacketSize) return kStatusPacketError;
    decodedCount = produced;
    return 0;
}

std::uint8_t CheckFrame(std::span<const std::uint8_t> packet) {
    const std::size_t length = packet.size();
    if (!PacketCrcMatches(packet)) return kStatusCrcMismatch;
    if (length < kPacketHeaderSize) return kStatusPacketError;
    if (ReadPacketHeader(packet).length > 2) return 0;
    // The status byte must lie before the CRC: reading a CRC byte as a result
    // could turn a malformed reply into a success.
    if (length < kPacketHeaderSize + 1 + kPacketCrcSize) return kStatusPacketError;
    return packet[8];
}

} // namespace korvel::link
