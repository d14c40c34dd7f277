#pragma once
// The values of "Read Address" and the logic of its dialog (TSetAddressForm).

#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::images {

inline constexpr std::string_view kReadAddressCaption = "Specify Read Address";
inline constexpr std::string_view kReadAddressLabel = "设置需要读取的首地址：  ";
inline constexpr std::string_view kReadLengthLabel = "设置需要读取的数据长度：  ";
inline constexpr int kReadLengthMin = 16;
inline constexpr int kReadLengthMax = 4096;
inline constexpr int kReadLengthStep = 16;
inline constexpr int kReadLengthDesignValue = 1024;

struct ReadAddressValues {
    std::uint32_t readAddress = 0; // a multiple of 16
    std::uint16_t readLength = 0;
};

struct ReadAddressFields {
    std::string editAddr; // EditAddr
    int spinEditRd = 0;   // SpinEditRD
};

// On showing: the address as "0x%0.8x", the length kept inside 16..4096.
ReadAddressFields ShowReadAddressDialog(const ReadAddressValues& values);

// OK: readAddress := the address text with its low four bits cleared,
// readLength := the spin value (kept inside 16..4096). Returns false, changing
// nothing, when the address text is not a number.
bool AcceptReadAddressDialog(ReadAddressValues& values, std::string_view editAddr, int spinEditRd);

} // namespace korvel::images
