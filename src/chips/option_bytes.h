#pragma once
// The 256-byte option buffer. Bytes 0-15 are the option record, each value
// stored with its bitwise complement; bytes 16-255 travel with it unchanged.
// The first 128 bytes are what leaves the program (option write request and
// the download settings block).

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvel::chips {

inline constexpr std::size_t kOptionBufferSize = 256;
inline constexpr std::size_t kOptionBytesSent = 128;

using OptionByteBuffer = std::array<std::uint8_t, kOptionBufferSize>;

// Byte positions of the option record. The data bytes sit next to their
// complements; the write-protection bytes come as two values, then their two
// complements.
inline constexpr std::size_t kOptRdp = 0;
inline constexpr std::size_t kOptNRdp = 1;
inline constexpr std::size_t kOptUser = 2;
inline constexpr std::size_t kOptNUser = 3;
inline constexpr std::size_t kOptData0 = 4;
inline constexpr std::size_t kOptNData0 = 5;
inline constexpr std::size_t kOptData1 = 6;
inline constexpr std::size_t kOptNData1 = 7;
inline constexpr std::size_t kOptWrp0 = 8;
inline constexpr std::size_t kOptWrp1 = 9;
inline constexpr std::size_t kOptNWrp0 = 10;
inline constexpr std::size_t kOptNWrp1 = 11;
inline constexpr std::size_t kOptWrp2 = 12;
inline constexpr std::size_t kOptWrp3 = 13;
inline constexpr std::size_t kOptNWrp2 = 14;
inline constexpr std::size_t kOptNWrp3 = 15;

inline constexpr std::uint8_t kRdpOff = 0xA5; // read-out protection disabled
inline constexpr std::uint8_t kRdpOn = 0x00;

struct WrpPair {
    std::size_t value;
    std::size_t complement;
};
inline constexpr std::array<WrpPair, 4> kWrpPairs = {
    {{kOptWrp0, kOptNWrp0}, {kOptWrp1, kOptNWrp1}, {kOptWrp2, kOptNWrp2}, {kOptWrp3, kOptNWrp3}}};

// Writes value and its complement.
void SetWithComplement(OptionByteBuffer& buffer, std::size_t valueByte, std::size_t complementByte,
                       std::uint8_t value);

// All four write-protection bytes to one value, their complements consistent.
void SetAllWriteProtection(OptionByteBuffer& buffer, std::uint8_t value);

// Each write-protection complement recomputed from its value byte.
void RecomputeWriteProtectionComplements(OptionByteBuffer& buffer);

} // namespace korvel::chips
