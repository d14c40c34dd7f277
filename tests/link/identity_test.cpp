/*
 * Checks how an identity reply is judged: by its marker bytes and length field, by the prefix of
 * its text, and by its version token against the version of a loaded file. The text buffer goes in
 * holding kIdentityPrefix and comes out holding the text of the reply, so the tests prepare a
 * fresh one for each call. Versions are compared as characters, not as numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "link/identity.h"
#include "support/packets.h"

using namespace korvel::link;
using korvel::testing::Bytes;
using korvel::testing::IdentityReply;

namespace {

std::array<char, kVersionTokenMax> Version(const char* v) {
    // Zero-filled first, so an empty v gives an empty version. A string as long as the array or
    // longer is cut and has no terminator.
    std::array<char, kVersionTokenMax> out{};
    std::memcpy(out.data(), v, std::min(std::strlen(v), out.size()));
    return out;
}

IdentityText Prefix() {
    IdentityText t{};
    std::memcpy(t.data(), kIdentityPrefix.data(), kIdentityPrefix.size());
    return t;
}

} // namespace

TEST(CheckIdentity, Table) {
    struct Case {
        const char* name;
        Bytes packet;
        const char* fileVersion;
        std::uint8_t expected;
    };
    const std::string unit = "Korvel200QMT Gang Programmer V1.05, SN 1";
    Bytes notReply = IdentityReply(unit);
    notReply[1] = 0xA6;
    Bytes emptyLength = IdentityReply(unit);
    emptyLength[6] = emptyLength[7] = 0;
    // Text order makes V1.10 older than V1.9, because '1' sorts before '9' at the first
    // difference, and V1.05 newer than V1.0, which is its prefix. An empty token counts as older
    // once a file version is given.
    const Case cases[] = {
        {"no file loaded", IdentityReply(unit), "", kIdentityAccepted},
        {"older than file", IdentityReply(unit), "V1.06", kIdentityOlderFirmware},
        {"same as file", IdentityReply(unit), "V1.05", kIdentityAccepted},
        {"file version shorter", IdentityReply(unit), "V1.0", kIdentityAccepted},
        {"text order, not numeric", IdentityReply("Korvel200QMT X V1.10,"), "V1.9",
         kIdentityOlderFirmware},
        {"empty token with a file", IdentityReply("Korvel200QMT unit, no version"), "V1.00",
         kIdentityOlderFirmware},
        {"empty token without a file", IdentityReply("Korvel200QMT unit"), "", kIdentityAccepted},
        {"foreign text", IdentityReply("OtherVendor V1.05,"), "", kIdentityForeign},
        {"prefix differs in one letter", IdentityReply("Korvel200QMX V1.05,"), "",
         kIdentityForeign},
        {"wrong marker bytes", notReply, "", kIdentityNotAReply},
        {"length field 0", emptyLength, "", kIdentityNotAReply},
    };
    for (const auto& c : cases) {
        IdentityText text = Prefix();
        EXPECT_EQ(CheckIdentity(c.packet, text, kIdentityTextOffset, Version(c.fileVersion)),
                  c.expected)
            << c.name;
    }
}

TEST(CheckIdentity, CopiesTextCutTo127Characters) {
    const std::string longText = "Korvel200QMT " + std::string(200, 'x') + " V1.06,";
    IdentityText text = Prefix();
    ASSERT_EQ(CheckIdentity(IdentityReply(longText), text, kIdentityTextOffset, Version("")),
              kIdentityAccepted);
    // Reading text.data() as a C string needs a zero after the 127th character.
    EXPECT_EQ(std::string(text.data()), longText.substr(0, 127));
}

TEST(CheckIdentity, ControlBytesEndTheTextAndLengthBeyondThePacketReadsZeros) {
    // The letter h is not a hex digit, so the escape is the single byte 0x01, followed by the word
    // hidden.
    Bytes packet = IdentityReply("Korvel200QMT V1.06,\x01hidden");
    IdentityText text = Prefix();
    ASSERT_EQ(CheckIdentity(packet, text, kIdentityTextOffset, Version("")), kIdentityAccepted);
    EXPECT_STREQ(text.data(), "Korvel200QMT V1.06,");

    packet[6] = 0xFF; // claims far more text than the packet holds
    packet[7] = 0xFF;
    text = Prefix();
    EXPECT_EQ(CheckIdentity(packet, text, kIdentityTextOffset, Version("")), kIdentityAccepted);
}
