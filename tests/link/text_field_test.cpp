/*
 * Pins how PutTextField lays a text into a fixed-width field of a packet: cut to the width,
 * zero-filled behind a shorter text, and a lone '?' for an empty one. The packets start out as
 * 0xEE, so zeros found in the field must have been written, and a write just outside it shows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/text_field.h"

using korvel::link::PutTextField;
using Bytes = std::vector<std::uint8_t>;

TEST(PutTextField, EmptyTextIsAQuestionMarkAndLongTextIsCut) {
    struct Case {
        std::string text;
        Bytes field; // the 16 bytes at offset 2 of a 20-byte packet
    };
    const Bytes zeros(16, 0);
    Bytes question = zeros;
    question[0] = '?';
    Bytes cut(16);
    for (int i = 0; i < 16; ++i)
        cut[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>('A' + i);
    Bytes shortText = zeros;
    shortText[0] = 'L';
    shortText[1] = 'K';
    for (const Case& c :
         {Case{"", question}, Case{"ABCDEFGHIJKLMNOPQRST", cut}, Case{"LK", shortText}}) {
        Bytes packet(20, 0xEE);
        PutTextField(packet, 2, 16, c.text);
        EXPECT_EQ(Bytes(packet.begin() + 2, packet.begin() + 18), c.field) << c.text;
        EXPECT_EQ(packet[1], 0xEE) << "nothing before the field";
        EXPECT_EQ(packet[18], 0xEE) << "nothing beyond the field";
    }
    // Four bytes less the offset of 2 leave room for two of the six letters.
    Bytes small(4, 0xEE);
    PutTextField(small, 2, 16, "ABCDEF"); // the field runs past the packet: cut at its end
    EXPECT_EQ(small, (Bytes{0xEE, 0xEE, 'A', 'B'}));
}
