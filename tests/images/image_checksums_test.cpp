/*
 * Checks the image CRC and the 16-bit sum checksum against known values and against slow, simple
 * calculations of the same results. The lengths are chosen around the block sizes where a faster
 * loop changes its path. The last test covers the range form, which gives both checksums at once.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "image_test_support.h"
#include "images/image_checksums.h"

using namespace korvel::images;

namespace {

// One bit at a time, straight from the definition of CRC-16/XMODEM.
std::uint16_t BitwiseXmodem(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (const std::uint8_t b : bytes) {
        // The CRC shifts left, most significant bit first, so each byte enters at the top eight
        // bits.
        crc = static_cast<std::uint16_t>(crc ^ (b << 8));
        for (int i = 0; i < 8; ++i)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

TEST(ImageChecksums, CrcIsXmodem) {
    constexpr std::string_view check = "123456789";
    const std::vector<std::uint8_t> bytes(check.begin(), check.end());
    EXPECT_EQ(ImageCrc(bytes), 0x31C3); // the catalogued check value of CRC-16/XMODEM
    EXPECT_EQ(ImageCrc({}), 0);

    // Every length around the eight-byte steps, and resuming part way.
    const auto data = korvel::testing::PatternBytes(300, 7);
    // Takes every length from 0 to 40, then every 37th, so different remainders after the
    // eight-byte steps are met.
    for (std::size_t n = 0; n <= data.size(); n += (n < 40 ? 1 : 37)) {
        const auto part = std::span(data).first(n);
        ASSERT_EQ(ImageCrc(part), BitwiseXmodem(part)) << n;
        const std::size_t cut = n / 3;
        // The CRC of the first third is handed on as the starting value for the rest and must give
        // the CRC of the whole.
        EXPECT_EQ(ImageCrcUpdate(ImageCrc(part.first(cut)), part.subspan(cut)), ImageCrc(part));
    }
}

TEST(ImageChecksums, AccIsTwosComplementOfByteSum) {
    const std::vector<std::uint8_t> abc = {0x61, 0x62, 0x63};
    EXPECT_EQ(ImageByteSum(abc), 0x0126);
    // 0x10000 - 0x0126 = 0xFEDA, so sum and checksum add up to zero in 16 bits.
    EXPECT_EQ(AccFromSum(0x0126), 0xFEDA);
    EXPECT_EQ(AccFromSum(0), 0) << "kept to 16 bits";
    const std::vector<std::uint8_t> ff(0x8000, 0xFF); // an erased 32 KiB flash
    EXPECT_EQ(ImageByteSum(ff), static_cast<std::uint16_t>(0x8000 * 0xFF));
    // 0x8000 * 0xFF = 0x7F8000, whose low 16 bits are 0x8000.
    EXPECT_EQ(RangeChecksums(ff, 0, ff.size() - 1).acc, AccFromSum(0x8000));

    // Lengths around the eight-byte steps and the 1 KiB folds of the sum.
    const auto data = korvel::testing::PatternBytes(2100, 3);
    for (std::size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 1023, 1024, 1025, 2047, 2048, 2049, 2100}) {
        std::uint32_t naive = 0;
        for (std::size_t i = 0; i < n; ++i)
            naive += data[i];
        // The plain 32-bit sum cannot overflow at these lengths, so cutting it to 16 bits gives
        // the exact expected value.
        EXPECT_EQ(ImageByteSum(std::span(data).first(n)), static_cast<std::uint16_t>(naive)) << n;
    }
}

TEST(ImageChecksums, RangesStayInsideTheBuffer) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
    // Both ends are inclusive: indices 1 to 2 hold 2 and 3, which sum to 5.
    EXPECT_EQ(RangeChecksums(bytes, 1, 2),
              (ImageChecksums{ImageCrc(std::span(bytes).subspan(1, 2)), AccFromSum(5)}));
    EXPECT_EQ(RangeChecksums(bytes, 2, 1), ImageChecksums{}) << "empty";
    // Index 4 is one past the last byte. The result is the empty value, not checksums over the
    // part that exists.
    EXPECT_EQ(RangeChecksums(bytes, 0, 4), ImageChecksums{}) << "past the end";
}

} // namespace
