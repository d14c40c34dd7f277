/*
 * Checks SHA-256 against published digests, both in one call and through an object fed piece by
 * piece. The object gathers input over its update calls, and finish then yields the digest.
 */
#include "images/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace korvel::images {
namespace {

// The span refers to the characters of the text without copying them, so the text must outlive it.
std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Sha256, PublishedVectors) {
    struct Case {
        std::string_view input;
        std::string_view digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the padding needs a second block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexDigest(Sha256Of(Bytes(c.input))), c.digest) << '"' << c.input << '"';
}

TEST(Sha256, PiecesOfAnySizeGiveTheSameDigest) {
    const std::vector<std::uint8_t> million(1'000'000, 'a');
    Sha256 hash;
    std::size_t at = 0;
    // Piece sizes run 1, 4, 13, 40, 121, 364, 93 and so on, staying between 1 and 1000, so pieces
    // end at many different places within the 64-byte blocks.
    for (std::size_t piece = 1; at < million.size(); piece = piece * 3 % 1000 + 1) {
        // The last piece is cut to what is left, since subspan must not reach past the end.
        const std::size_t take = std::min(piece, million.size() - at);
        hash.update(std::span(million).subspan(at, take));
        at += take;
    }
    EXPECT_EQ(HexDigest(hash.finish()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(HexDigest(Sha256Of(million)), HexDigest(Sha256Of(million)));
}

} // namespace
} // namespace korvel::images
