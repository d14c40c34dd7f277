/*
 * Pins the two XOR masks derived from a parameter, then masks a payload and masks it again to get
 * the original back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "link/download_mask.h"

using namespace korvel::link;

TEST(DownloadMask, MasksFromTheParameterAndTheUnitsConstants) {
    // Parameter 0: M0 = 0xA7, M1 = 0x3D | 0x80 = 0xBD; both have bit 7 set.
    EXPECT_EQ(DownloadMasks(0), (std::pair<std::uint8_t, std::uint8_t>{0xA7, 0xBD}));
    EXPECT_EQ(DownloadMasks(0x0127), (std::pair<std::uint8_t, std::uint8_t>{0x80, 0xBC}));

    std::vector<std::uint8_t> payload{0x00, 0x00, 0xFF, 0x3D, 0xA7};
    // M0 applies at even offsets and M1 at odd ones: 0xFF ^ 0xA7 = 0x58 and 0x3D ^ 0xBD = 0x80.
    MaskDownloadPayload(payload, 0);
    EXPECT_EQ(payload, (std::vector<std::uint8_t>{0xA7, 0xBD, 0x58, 0x80, 0x00}));
    MaskDownloadPayload(payload, 0);
    EXPECT_EQ(payload, (std::vector<std::uint8_t>{0x00, 0x00, 0xFF, 0x3D, 0xA7}));
}
