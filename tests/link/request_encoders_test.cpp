/*
 * Sends requests through a fake port and checks the packets that come out. An encoder builds its
 * packet in the channel's packetBuffer with header and CRC, and writes the framed form to the
 * port; the tests decode that form again and compare it with the blocks and images they supplied.
 * Sent() expects a single write, so ports.writes is cleared between requests. The buffer is filled
 * with garbage beforehand, which exposes payload bytes an encoder left unset. Images that are too
 * short, source blocks lying in the packet buffer itself and refused ports are covered as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "link/frame_codec.h"
#include "link/packet_header.h"
#include "link/request_encoders.h"
#include "support/fakes.h"
#include "support/packets.h"

using namespace korvel::link;
namespace kt = korvel::testing;
using kt::Bytes;

namespace {

constexpr int kChannel = 2; // not 0, so a request on the wrong channel shows
// Not zero, so a payload byte that should be zero but was never written differs from what the
// tests expect.
constexpr std::uint8_t kGarbage = 0xEE;

Bytes RandomBytes(std::size_t n, unsigned seed) {
    // The standard fixes the sequence std::mt19937 gives for a seed, so failures repeat. The
    // different seeds below keep one block from passing for another.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b)
        v = static_cast<std::uint8_t>(rng());
    return b;
}

// Has no bounds check: from + n must not exceed b.size().
Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) {
    return {b.begin() + static_cast<std::ptrdiff_t>(from),
            b.begin() + static_cast<std::ptrdiff_t>(from + n)};
}

const Bytes& MainImage() {
    // Built on the first call and shared by reference, so a new fixture for each test does not
    // make 4 MiB of random bytes again.
    static const Bytes image = RandomBytes(0x400000, 3); // 4 MiB, made once
    return image;
}

// The NVM image and the option buffer laid end to end, then zeros far enough
// for any block the tests ask for.
Bytes RegionWithZeros(const Bytes& nvm, const Bytes& options) {
    Bytes r = kt::Concat({nvm, options});
    // The highest offset asked for is 0xFFFF, and 0xFFFF + 4096 = 0x10FFF stays inside the 0x1100
    // + 0x10000 = 0x11100 bytes.
    r.resize(r.size() + 0x10000, 0);
    return r;
}

// Public: the table of cases below calls the encoders through the fixture.
class RequestEncoders : public ::testing::Test {
public:
    std::unique_ptr<LinkState> link = std::make_unique<LinkState>();
    kt::FakePorts ports;
    const ChipIdentification chip{
        .familyCode = 0x21, .modelIndex = 0x07, .programmerModelCode = kProgrammerModelCode};
    const Bytes chipBlock = RandomBytes(kChipBlockSize, 1);
    const Bytes setupBlock = RandomBytes(kSetupBlockSize, 2);
    const Bytes& mainImage = MainImage();
    const Bytes nvmImage = RandomBytes(kNvmImageSize, 4);
    const Bytes optionBytes = RandomBytes(kOptionBufferSize, 5);

    void SetUp() override {
        ports.openable["P"] = true;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its open port.
        ASSERT_TRUE(ports.open(kChannel, "P"));
        // Whatever a previous packet left must not leak into a request.
        link->channels[kChannel].packetBuffer.fill(kGarbage);
    }

    ChipBlockBytes Block() const { return ChipBlockBytes(chipBlock.data(), kChipBlockSize); }
    SetupBlockBytes SetupBytes() const {
        return SetupBlockBytes(setupBlock.data(), kSetupBlockSize);
    }
    NvmRegion Region() const { return {nvmImage, optionBytes}; }

    // The one request written, decoded from the wire with the link's own
    // decoder; it must also be what the channel's packetBuffer holds and
    // exactly the wire form EncodeFrame gives of it.
    Bytes Sent() {
        EXPECT_EQ(ports.writes.size(), 1U);
        // The EXPECT_EQ above does not stop the function, and back() on an empty vector is
        // undefined.
        if (ports.writes.empty()) return {};
        const auto& [c, wire] = ports.writes.back();
        EXPECT_EQ(c, kChannel);
        // Decoding removes the consumed bytes from its source, so it gets a copy; the written form
        // is still needed for the comparison below.
        Bytes source = wire;
        std::size_t count = source.size();
        Bytes packet(kChannelPacketBufferSize);
        std::size_t decoded = 0;
        EXPECT_EQ(DecodeFrame(source, count, packet, decoded), 0);
        packet.resize(decoded);
        // Encoding the decoded packet again catches a wire form that decodes correctly but is
        // framed differently, for instance with another trailer.
        EXPECT_EQ(kt::Wire(packet), wire);
        const auto& buffer = link->channels[kChannel].packetBuffer;
        EXPECT_TRUE(std::equal(packet.begin(), packet.end(), buffer.begin()));
        return packet;
    }
};

} // namespace

TEST_F(RequestEncoders, EveryRequestHasItsSizeLengthFieldHeaderAndCrc) {
    const std::uint8_t model = 12; // the programmer model code
    struct Case {
        std::string name;
        std::function<bool(RequestEncoders&)> send;
        std::size_t size; // 10 + N
        Bytes header;     // bytes 0..7
    };
    // Apart from the finish request, bytes 1 and 2 are the parameter, low byte first. Bytes 6 and
    // 7 are the payload length: a flash block carries 64 chip block bytes and 4096 data bytes,
    // 4160 = 0x1040, hence 0x40, 0x10 and a size of 4170. A store request has no chip block, so
    // its length is 0x1000 and its size 4106. The download header carries 2 * 512 = 0x0400 bytes.
    const std::vector<Case> cases = {
        {"short erase",
         [](RequestEncoders& t) {
             return SendShortRequest(*t.link, kChannel, t.ports, t.chip, t.Block(),
                                     kCmdChipFunction, kSubErase);
         },
         218,
         {0x93, 0x03, 0x00, model, 0x21, 0x07, 0xD0, 0x00}},
        {"short read flash",
         [](RequestEncoders& t) {
             return SendShortRequest(*t.link, kChannel, t.ports, t.chip, t.Block(), kCmdReadFlash,
                                     0x0104);
         },
         218,
         {0x9B, 0x04, 0x01, model, 0x21, 0x07, 0xD0, 0x00}},
        {"flash block",
         [](RequestEncoders& t) {
             return SendFlashBlock(*t.link, kChannel, t.ports, t.chip, t.Block(), t.mainImage,
                                   kCmdProgramFlash, 8, 0);
         },
         4170,
         {0x95, 0x08, 0x00, model, 0x21, 0x07, 0x40, 0x10}},
        {"NVM block",
         [](RequestEncoders& t) {
             return SendNvmBlock(*t.link, kChannel, t.ports, t.chip, t.Block(), t.Region(),
                                 kCmdProgramNvm, 0, 0);
         },
         4170,
         {0x99, 0x00, 0x00, model, 0x21, 0x07, 0x40, 0x10}},
        {"store flash",
         [](RequestEncoders& t) {
             return SendStoreFlashBlock(*t.link, kChannel, t.ports, t.chip, t.mainImage,
                                        kCmdStoreFlash, 0x0300, 0);
         },
         4106,
         {0x55, 0x00, 0x03, model, 0x21, 0x07, 0x00, 0x10}},
        {"store NVM",
         [](RequestEncoders& t) {
             return SendStoreNvmBlock(*t.link, kChannel, t.ports, t.chip, t.Region(), kCmdStoreNvm,
                                      4, 0x08010000);
         },
         4106,
         {0x5A, 0x04, 0x00, model, 0x21, 0x07, 0x00, 0x10}},
        {"option bytes",
         [](RequestEncoders& t) {
             return SendOptionBytes(*t.link, kChannel, t.ports, t.chip, t.Block(), t.optionBytes);
         },
         202,
         {0x93, 0x35, 0x00, model, 0x21, 0x07, 0xC0, 0x00}},
        {"read address",
         [](RequestEncoders& t) {
             return SendReadAddress(*t.link, kChannel, t.ports, t.chip, t.Block(), kCmdChipFunction,
                                    kSubReadAddress, 0x08000000, 16);
         },
         74,
         {0x93, 0x79, 0x00, model, 0x21, 0x07, 0x40, 0x00}},
        {"download header",
         [](RequestEncoders& t) {
             return SendDownloadHeader(*t.link, kChannel, t.ports, t.chip, t.SetupBytes(),
                                       kCmdDownloadHeader, 0);
         },
         1034,
         {0x53, 0x00, 0x00, model, 0x21, 0x07, 0x00, 0x04}},
        // No model code and no chip identification: the guard takes their place.
        {"finish and restart",
         [](RequestEncoders& t) { return SendFinishRestart(*t.link, kChannel, t.ports); },
         12,
         {0x8A, 'K', 'Q', 'M', 'T', 0x5A, 0x02, 0x00}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ports.writes.clear();
        link->channels[kChannel].packetBuffer.fill(kGarbage);
        ASSERT_TRUE(k.send(*this));
        const Bytes p = Sent();
        // ASSERT rather than EXPECT, because the slice below needs a packet of at least eight
        // bytes.
        ASSERT_EQ(p.size(), k.size);
        EXPECT_EQ(Slice(p, 0, 8), k.header);
        EXPECT_EQ(ReadPacketHeader(p).length, k.size - 10);
        EXPECT_TRUE(PacketCrcMatches(p));
    }
    // The last case: the finish request's two payload bytes are zero.
    EXPECT_EQ(Slice(Sent(), 8, 2), (Bytes{0x00, 0x00}));
}

TEST_F(RequestEncoders, MainFlashBlocksComeFromBlockIndexTimes1024PlusTheAlignedAddress) {
    struct Case {
        std::uint16_t blockIndex;
        std::uint32_t address;
        std::size_t firstIndex;
    };
    // One index step is 1024 bytes while a block holds 4096, so neighbouring blocks are 4 apart.
    // The address loses its low four bits before it is added: index 4 with 0x1F starts at 4096 +
    // 0x10 = 4112. Index 4092 starts the last whole block of the image, at 4190208.
    for (const Case k : {Case{0, 0, 0}, Case{4, 0, 4096}, Case{4, 0x1F, 4096 + 0x10},
                         Case{4092, 0, 0x400000 - 4096}}) {
        SCOPED_TRACE(k.blockIndex);
        const Bytes expected = Slice(mainImage, k.firstIndex, kDataBlockSize);

        ports.writes.clear();
        SendFlashBlock(*link, kChannel, ports, chip, Block(), mainImage, kCmdProgramFlash,
                       k.blockIndex, k.address);
        Bytes p = Sent();
        EXPECT_EQ(Slice(p, 1, 2), (Bytes{static_cast<std::uint8_t>(k.blockIndex & 0xFF),
                                         static_cast<std::uint8_t>(k.blockIndex >> 8)}));
        // The chip block fills packet bytes 8 to 71 and the data starts at 72; in the store
        // request below the data starts at 8.
        EXPECT_EQ(Slice(p, 8, 64), chipBlock);
        EXPECT_EQ(Slice(p, 72, 4096), expected);

        ports.writes.clear();
        SendStoreFlashBlock(*link, kChannel, ports, chip, mainImage, kCmdStoreFlash, k.blockIndex,
                            k.address);
        p = Sent();
        EXPECT_EQ(Slice(p, 8, 4096), expected) << "no chip block in a store request";
    }
}

TEST_F(RequestEncoders, NvmBlocksComeFromTheRegionOfNvmImageThenOptionBytes) {
    const Bytes region = RegionWithZeros(nvmImage, optionBytes);
    struct Case {
        std::uint32_t nvmStart;
        std::uint16_t blockIndex;
        std::size_t regionOffset;
    };
    // With block index 0 the offset is bits 4 to 19 of nvmStart: 0x08010000 gives 0x1000, just
    // past the 4096-byte NVM image. 0x0800F800 gives 0x0F80, so that block takes the last 128 NVM
    // bytes, then the 256 option bytes, then 3712 zeros.
    const Case cases[] = {
        {0x00000000, 0, 0},      // LKS, SC: the NVM image itself
        {0x08010000, 0, 0x1000}, // CPT, FG: the option bytes come first
        {0x00000000, 4, 0x1000},
        {0x0800F800, 0, 0x0F80}, // the block crosses from NVM image into options
        {0x08010000, 4, 0x1400}, // wholly beyond the region: zeros
        {0x080FFFF0, 0, 0xFFFF}, // the largest offset nvmStart can give
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.nvmStart << " " << k.blockIndex);
        const Bytes expected = Slice(region, k.regionOffset, kDataBlockSize);

        ports.writes.clear();
        // Garbage again, because the previous request left its own bytes where zeros may be due
        // now.
        link->channels[kChannel].packetBuffer.fill(kGarbage);
        SendStoreNvmBlock(*link, kChannel, ports, chip, Region(), kCmdStoreNvm, k.blockIndex,
                          k.nvmStart);
        Bytes p = Sent();
        EXPECT_EQ(Slice(p, 8, 4096), expected);

        ports.writes.clear();
        link->channels[kChannel].packetBuffer.fill(kGarbage);
        SendNvmBlock(*link, kChannel, ports, chip, Block(), Region(), kCmdProgramNvm, k.blockIndex,
                     k.nvmStart);
        p = Sent();
        EXPECT_EQ(Slice(p, 8, 64), chipBlock);
        EXPECT_EQ(Slice(p, 72, 4096), expected);
    }
    // Pinned without the region helper: 0x08010000 block 0 starts with the
    // 256 option bytes; nvmStart 0 gives the NVM image bytes 0..4095.
    ports.writes.clear();
    SendStoreNvmBlock(*link, kChannel, ports, chip, Region(), kCmdStoreNvm, 0, 0x08010000);
    Bytes p = Sent();
    EXPECT_EQ(Slice(p, 8, 256), optionBytes);
    EXPECT_EQ(Slice(p, 8 + 256, 4096 - 256), Bytes(4096 - 256, 0));
    ports.writes.clear();
    SendStoreNvmBlock(*link, kChannel, ports, chip, Region(), kCmdStoreNvm, 0, 0);
    EXPECT_EQ(Slice(Sent(), 8, 4096), nvmImage);
}

TEST_F(RequestEncoders, ABlockPastTheEndOfTheImageGivenCarriesZerosThere) {
    // The encoder reads only the spans it was handed, whatever the caller
    // passes as block index and address.
    const Bytes shortImage = Slice(mainImage, 0, 6000);
    struct Case {
        std::uint16_t blockIndex;
        std::uint32_t address;
        std::size_t firstIndex;
        std::size_t imageBytes; // how many of the block's bytes the image holds
    };
    // Index 4 starts at 4096, so 1904 bytes come from the image and 2192 are zeros. Index 8 starts
    // at 8192, past the end, and the last case takes the largest index and address their types can
    // hold. Where no image bytes are expected, firstIndex is 0 just to keep the iterator for
    // copy_n valid.
    for (const Case k :
         {Case{4, 0, 4096, 6000 - 4096}, Case{8, 0, 0, 0}, Case{0xFFFF, 0xFFFFFFFF, 0, 0}}) {
        SCOPED_TRACE(k.blockIndex);
        ports.writes.clear();
        link->channels[kChannel].packetBuffer.fill(kGarbage);
        ASSERT_TRUE(SendFlashBlock(*link, kChannel, ports, chip, Block(), shortImage,
                                   kCmdProgramFlash, k.blockIndex, k.address));
        const Bytes p = Sent();
        Bytes expected(kDataBlockSize, 0);
        std::copy_n(shortImage.begin() + static_cast<std::ptrdiff_t>(k.firstIndex), k.imageBytes,
                    expected.begin());
        EXPECT_EQ(Slice(p, 72, 4096), expected);
    }
    // Short NVM spans: the region is what was given, the rest zeros.
    const Bytes nvmPart = Slice(nvmImage, 0, 100);
    ports.writes.clear();
    // The empty option span makes the region 100 bytes long, which leaves 3996 zeros.
    SendStoreNvmBlock(*link, kChannel, ports, chip, {nvmPart, {}}, kCmdStoreNvm, 0, 0);
    Bytes expected(kDataBlockSize, 0);
    std::copy(nvmPart.begin(), nvmPart.end(), expected.begin());
    EXPECT_EQ(Slice(Sent(), 8, 4096), expected);
}

TEST_F(RequestEncoders, ChipBlockRequestsCarryTheBlockAndDefinedBytesAfterIt) {
    SendShortRequest(*link, kChannel, ports, chip, Block(), kCmdChipFunction, kSubBlankCheck);
    Bytes p = Sent();
    EXPECT_EQ(Slice(p, 8, 64), chipBlock);
    // The payload is 208 bytes, and the 64 of the chip block leave 144.
    EXPECT_EQ(Slice(p, 72, 144), Bytes(144, 0)) << "not what the buffer held before";

    ports.writes.clear();
    SendOptionBytes(*link, kChannel, ports, chip, Block(), optionBytes);
    p = Sent();
    EXPECT_EQ(Slice(p, 8, 64), chipBlock);
    // Just the first 128 of the 256 option bytes are sent, which with the chip block makes the
    // 192-byte payload.
    EXPECT_EQ(Slice(p, 72, 128), Slice(optionBytes, 0, 128));
}

TEST_F(RequestEncoders, ReadAddressOverwritesChipBlockBytes48To53BeforeTheCrc) {
    ASSERT_TRUE(SendReadAddress(*link, kChannel, ports, chip, Block(), kCmdChipFunction,
                                kSubReadAddress, 0x08010000, 256));
    const Bytes p = Sent();
    ASSERT_EQ(p.size(), 74U);
    // Chip block byte 48 lies at packet byte 8 + 48 = 56. The address 0x08010000 goes there low
    // byte first, followed by the count 256 = 0x0100 as 0x00, 0x01; the block bytes on either side
    // stay as they were.
    EXPECT_EQ(Slice(p, 56, 4), (Bytes{0x00, 0x00, 0x01, 0x08}));
    EXPECT_EQ(Slice(p, 60, 2), (Bytes{0x00, 0x01}));
    EXPECT_EQ(Slice(p, 8, 48), Slice(chipBlock, 0, 48));
    EXPECT_EQ(Slice(p, 62, 10), Slice(chipBlock, 54, 10));
    EXPECT_TRUE(PacketCrcMatches(p)) << "CRC over the bytes as sent";
}

TEST_F(RequestEncoders, DownloadSendsTheSetupBlockTwiceMasked) {
    struct Case {
        std::uint16_t parameter;
        std::uint8_t m0, m1;
    };
    // Parameter 0 is what the download sends; both masks have bit 7 set.
    for (const Case k : {Case{0x0000, 0xA7, 0xBD}, Case{0x0127, 0x80, 0xBC}}) {
        SCOPED_TRACE(k.parameter);
        ports.writes.clear();
        SendDownloadHeader(*link, kChannel, ports, chip, SetupBytes(), kCmdDownloadHeader,
                           k.parameter);
        const Bytes p = Sent();
        ASSERT_EQ(p.size(), 1034U);
        Bytes halves[2] = {Slice(p, 8, 512), Slice(p, 520, 512)};
        for (Bytes& half : halves) {
            // The second half starts at payload offset 512, which is even, so both halves meet the
            // masks in the same order and i can count from 0 in each. A second XOR with the same
            // mask restores the setup block.
            for (std::size_t i = 0; i < half.size(); ++i)
                half[i] ^= i % 2 == 0 ? k.m0 : k.m1;
            EXPECT_EQ(half, setupBlock);
        }
        EXPECT_TRUE(PacketCrcMatches(p)) << "CRC over the masked bytes";
    }
}

// Source block and payload share memory here, as both start at packetBuffer byte 8. The request
// must equal the one made from a separate source, so an encoder may not overwrite source bytes it
// has yet to read.
TEST_F(RequestEncoders, BlocksBuiltInPlaceInThePacketBufferGiveTheSameRequest) {
    auto& buffer = link->channels[kChannel].packetBuffer;

    SendDownloadHeader(*link, kChannel, ports, chip, SetupBytes(), kCmdDownloadHeader, 0);
    const Bytes fromCopy = Sent();
    ports.writes.clear();
    std::copy(setupBlock.begin(), setupBlock.end(), buffer.begin() + 8);
    // The second half has to come from plain setup bytes, not from a first half that is already
    // masked in the same memory.
    SendDownloadHeader(*link, kChannel, ports, chip, SetupBlockBytes(buffer.data() + 8, 512),
                       kCmdDownloadHeader, 0);
    EXPECT_EQ(Sent(), fromCopy);

    ports.writes.clear();
    SendReadAddress(*link, kChannel, ports, chip, Block(), kCmdChipFunction, kSubReadAddress,
                    0x1234560, 4096);
    const Bytes readFromCopy = Sent();
    ports.writes.clear();
    // The request before this replaced bytes 48 to 53 of the block in the buffer, so the whole
    // block is put back before it serves as the source.
    std::copy(chipBlock.begin(), chipBlock.end(), buffer.begin() + 8);
    SendReadAddress(*link, kChannel, ports, chip, ChipBlockBytes(buffer.data() + 8, 64),
                    kCmdChipFunction, kSubReadAddress, 0x1234560, 4096);
    EXPECT_EQ(Sent(), readFromCopy);
}

TEST_F(RequestEncoders, ARequestThePortRefusesIsNotSent) {
    ports.close(kChannel);
    EXPECT_FALSE(SendFinishRestart(*link, kChannel, ports));
    EXPECT_FALSE(
        SendShortRequest(*link, kChannel, ports, chip, Block(), kCmdChipFunction, kSubErase));
    // Both values lie just outside the channel indices 0 to kMaxChannels - 1, so they have to be
    // refused before a channel is looked up. The cast gives the braced list a single element type.
    for (const int c : {-1, static_cast<int>(kMaxChannels)})
        EXPECT_FALSE(
            SendFlashBlock(*link, c, ports, chip, Block(), mainImage, kCmdProgramFlash, 0, 0))
            << c;
    EXPECT_TRUE(ports.writes.empty());
}
