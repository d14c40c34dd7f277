/*
 * Turns commands into serial requests, one function per payload shape. An encoder finds its
 * channel, writes the header, lays the payload behind it in packetBuffer and ends in SealAndWrite,
 * which needs both complete because it closes the packet with the CRC. packetBuffer is reused from
 * request to request, so an encoder has to define the whole payload it announces, with zeros where
 * it has no data. txBuffer and txLength outlive the call: ResendLastRequest works from them until
 * the channel's next request replaces them.
 */
#include "link/request_encoders.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "link/byte_order.h"
#include "link/download_mask.h"
#include "link/frame_codec.h"
#include "link/packet_header.h"

namespace korvel::link {

namespace {

// Gives null for an index below 0 or past the last channel; the encoders turn that into false
// before touching a buffer or the port.
ChannelLink* ChannelOf(LinkState& link, int c) {
    if (c < 0 || static_cast<std::size_t>(c) >= link.channels.size()) return nullptr;
    return &link.channels[static_cast<std::size_t>(c)];
}

void WriteHeader(ChannelLink& ch, const ChipIdentification& chip, std::uint8_t command,
                 std::uint16_t parameter, std::size_t payload) {
    // The order here is that of the packet, not of ChipIdentification: programmer model, family
    // code, model index. The length counts the payload alone, without header or CRC.
    WritePacketHeader(ch.packetBuffer,
                      {command, parameter, chip.programmerModelCode, chip.familyCode,
                       chip.modelIndex, static_cast<std::uint16_t>(payload)});
}

// memmove: the caller may have built the block in place, in this very buffer.
void PlaceChipBlock(ChannelLink& ch, ChipBlockBytes chipBlock) {
    std::memmove(ch.packetBuffer.data() + kChipBlockInPacket, chipBlock.data(), chipBlock.size());
}

// Fills `out` with the bytes at `offset` of the parts laid end to end. What
// lies past the last part is zero, so a block reaching past the end of an
// image is still fully defined and nothing outside the spans is read.
void CopyFromRegion(std::span<std::uint8_t> out, std::uint64_t offset,
                    std::initializer_list<std::span<const std::uint8_t>> parts) {
    // Zeroing first leaves the loop only the overlaps to copy. The parts must not lie inside
    // `out`, or they would be wiped before they are read.
    std::fill(out.begin(), out.end(), kUndefinedRequestByte);
    const std::uint64_t end = offset + out.size();
    std::uint64_t partStart = 0;
    for (const auto& part : parts) {
        const std::uint64_t partEnd = partStart + part.size();
        const std::uint64_t first = std::max(offset, partStart);
        const std::uint64_t last = std::min(end, partEnd);
        // An empty part, or one wholly outside the wanted range, fails this test and is skipped.
        // With parts of 4096 and 256 bytes, offset 1024 and a 4096-byte `out`, the first part
        // fills out[0..3071], the second out[3072..3327], and the last 768 bytes stay zero.
        if (first < last)
            std::memcpy(out.data() + (first - offset), part.data() + (first - partStart),
                        static_cast<std::size_t>(last - first));
        partStart = partEnd;
    }
}

// Block 4 with address 0x1238 gives 4096 + 0x1230 = 8752. The sum is 64 bits wide so that a large
// address lands past the image, where CopyFromRegion yields zeros, instead of wrapping round to
// its start.
std::uint64_t FlashOffset(std::uint16_t blockIndex, std::uint32_t address) {
    return std::uint64_t{blockIndex} * kBlockIndexUnit + (address & kBlockAddressMask);
}

// Only the low 20 bits of nvmStart count, divided by 16. For 0x8000 and block 1 that is 2048 +
// 1024 = 3072, so with a 4096-byte image the block takes its last 1024 bytes and goes on into the
// option bytes.
std::uint64_t NvmOffset(std::uint16_t blockIndex, std::uint32_t nvmStart) {
    return ((nvmStart & kNvmOffsetMask) >> kNvmOffsetShift) +
           std::uint64_t{blockIndex} * kBlockIndexUnit;
}

std::span<std::uint8_t> DataAt(ChannelLink& ch, std::size_t packetOffset) {
    return std::span(ch.packetBuffer).subspan(packetOffset, kDataBlockSize);
}

// Every request ends the same way: CRC behind the payload, wire form, write.
bool SealAndWrite(ChannelLink& ch, int c, SerialPorts& ports, std::size_t payload) {
    const std::size_t size = SealPacket(ch.packetBuffer, kPacketHeaderSize + payload);
    const std::uint16_t wire = EncodeFrame(std::span(ch.packetBuffer.data(), size), ch.txBuffer);
    // Recorded before the write, so a request that the port refuses can still be sent by
    // ResendLastRequest.
    ch.txLength = wire;
    return ports.write(c, std::span<const std::uint8_t>(ch.txBuffer.data(), wire));
}

// A request whose header says it all: a payload of header.length zeros.
bool SendHeaderOnly(LinkState& link, int c, SerialPorts& ports, const PacketHeader& header) {
    ChannelLink* ch = ChannelOf(link, c);
    if (ch == nullptr) return false;
    WritePacketHeader(ch->packetBuffer, header);
    // The same header.length sizes the zeros, the announced payload and the sealed packet, so the
    // three cannot disagree.
    std::fill_n(ch->packetBuffer.begin() + kPayloadOffset, header.length, std::uint8_t{0});
    return SealAndWrite(*ch, c, ports, header.length);
}

} // namespace

bool SendDownloadHeader(LinkState& link, int c, SerialPorts& ports, const ChipIdentification& chip,
                        SetupBlockBytes setupBlock, std::uint8_t command, std::uint16_t parameter) {
    ChannelLink* ch = ChannelOf(link, c);
    if (ch == nullptr) return false;
    WriteHeader(*ch, chip, command, parameter, kDownloadPayload);
    std::uint8_t* payload = ch->packetBuffer.data() + kPayloadOffset;
    // The setup block may already be at this address, hence memmove. Writing the header first does
    // not harm it, since the header ends where the payload begins.
    std::memmove(payload, setupBlock.data(), kSetupBlockSize);
    // The copy is taken from the payload, not from setupBlock, whose bytes the move may have
    // overwritten if the two overlapped. Masking has to wait until both halves are in place,
    // because it runs over all 1024 bytes.
    std::memcpy(payload + kSetupBlockSize, payload, kSetupBlockSize);
    MaskDownloadPayload(std::span(payload, kDownloadPayload), parameter);
    return SealAndWrite(*ch, c, ports, kDownloadPayload);
}

bool SendStoreFlashBlock(LinkState& link, int c, SerialPorts& ports, const ChipIdentification& chip,
                         std::span<const std::uint8_t> mainImage, std::uint8_t command,
                         std::uint16_t blockIndex, std::uint32_t address) {
    ChannelLink* ch = ChannelOf(link, c);
    if (ch == nullptr) return false;
    // blockIndex is both the header's parameter and the source position. It counts units of 1024
    // bytes while a request carries 4096, so adjoining blocks are 4 apart.
    WriteHeader(*ch, chip, command, blockIndex, kStorePayload);
    CopyFromRegion(DataAt(*ch, kPayloadOffset), FlashOffset(blockIndex, address), {mainImage});
    return SealAndWrite(*ch, c, ports, kStorePayload);
}

bool SendStoreNvmBlock(LinkState& link, int c, SerialPorts& ports, const ChipIdentification& chip,
                       NvmRegion region, std::uint8_t command, std::uint16_t blockIndex,
                       std::uint32_t nvmStart) {
    ChannelLink* ch = ChannelOf(link, c);
    if (ch == nullptr) return false;
    WriteHeader(*ch, chip, command, blockIndex, kStorePayload);
    CopyFromRegion(DataAt(*ch, kPayloadOffset), NvmOffset(blockIndex, nvmStart),
                   {region.nvmImage, region.optionBytes});
    return SealAndWrite(*ch, c, ports, kStorePayload);
}

bool SendFinishRestart(LinkState& link, int c, SerialPorts& ports) {
    // The guard takes the place of parameter and chip identification.
    const auto& g = kFinishRestartGuard;
    return SendHeaderOnly(link, c, ports,
                          {kCmdFinishRestart, static_cast<std::uint16_t>(g[0] | g[1] << 8), g[2],
                           g[3], g[4], static_cast<std::uint16_t>(kFinishPayload)});
}

bool SendShortRequest(LinkState& link, int c, SerialPorts& ports, const ChipIdentification& chip,
                      ChipBlockBytes chipBlock, std::uint8_t command, std::uint16_t parameter) {
    ChannelLink* ch = ChannelOf(link, c);
    if (ch == nullptr) return false;
    WriteHeader(*ch, chip, command, parameter, kShortPayload);
    PlaceChipBlock(*ch, chipBlock);
    // The rest of the payload means nothing to the unit; zeros rather than
    // whatever the previous packet left.
    std::fill(ch->packetBuffer.begin() + kAfterChipBlockInPacket,
              ch->packetBuffer.begin() + kPayloadOffset + kShortPayload, kUndefinedRequestByte);
    return SealAndWrite(*ch, c, ports, kShortPayload);
}

bool SendOptionBytes(LinkState& link, int c, SerialPorts& ports, const ChipIdentification& chip,
                     ChipBlockBytes chipBlock, std::span<const std::uint8_t> optionBytes) {
    ChannelLink* ch = ChannelOf(link, c);
    if (ch == nullptr) return false;
    WriteHeader(*ch, chip, kCmdChipFunction, kSubWriteOptions, kOptionPayload);
    PlaceChipBlock(*ch, chipBlock);
    // A span shorter than 128 bytes is filled up with zeros; of a longer one only the first 128
    // bytes go out.
    CopyFromRegion(std::span(ch->packetBuffer).subspan(kAfterChipBlockInPacket, kOptionBytesSent),
                   0, {optionBytes});
    return SealAndWrite(*ch, c, ports, kOptionPayload);
}

bool SendReadAddress(LinkState& link, int c, SerialPorts& ports, const ChipIdentification& chip,
                     ChipBlockBytes chipBlock, std::uint8_t command, std::uint16_t parameter,
                     std::uint32_t readAddress, std::uint16_t readLength) {
    ChannelLink* ch = ChannelOf(link, c);
    if (ch == nullptr) return false;
    WriteHeader(*ch, chip, command, parameter, kReadAddressPayload);
    PlaceChipBlock(*ch, chipBlock);
    // This must follow PlaceChipBlock, which would otherwise overwrite both values. They replace
    // the flash CRC, flash accumulator and NVM CRC fields of the chip block, in the packet only
    // unless the caller built the block in place.
    PutLe32(ch->packetBuffer, kReadAddressAt, readAddress);
    PutLe16(ch->packetBuffer, kReadLengthAt, readLength);
    return SealAndWrite(*ch, c, ports, kReadAddressPayload);
}

bool SendFlashBlock(LinkState& link, int c, SerialPorts& ports, const ChipIdentification& chip,
                    ChipBlockBytes chipBlock, std::span<const std::uint8_t> mainImage,
                    std::uint8_t command, std::uint16_t blockIndex, std::uint32_t address) {
    ChannelLink* ch = ChannelOf(link, c);
    if (ch == nullptr) return false;
    WriteHeader(*ch, chip, command, blockIndex, kBlockPayload);
    PlaceChipBlock(*ch, chipBlock);
    CopyFromRegion(DataAt(*ch, kAfterChipBlockInPacket), FlashOffset(blockIndex, address),
                   {mainImage});
    return SealAndWrite(*ch, c, ports, kBlockPayload);
}

bool SendNvmBlock(LinkState& link, int c, SerialPorts& ports, const ChipIdentification& chip,
                  ChipBlockBytes chipBlock, NvmRegion region, std::uint8_t command,
                  std::uint16_t blockIndex, std::uint32_t nvmStart) {
    ChannelLink* ch = ChannelOf(link, c);
    if (ch == nullptr) return false;
    WriteHeader(*ch, chip, command, blockIndex, kBlockPayload);
    PlaceChipBlock(*ch, chipBlock);
    // The image has to come before the option bytes, because NvmOffset counts through the two as
    // one region.
    CopyFromRegion(DataAt(*ch, kAfterChipBlockInPacket), NvmOffset(blockIndex, nvmStart),
                   {region.nvmImage, region.optionBytes});
    return SealAndWrite(*ch, c, ports, kBlockPayload);
}

bool SendFirmwareBlock(LinkState& link, int c, SerialPorts& ports,
                       std::span<const std::uint8_t> firmwareData, std::uint16_t block,
                       const FirmwareBlockRandom& random) {
    ChannelLink* ch = ChannelOf(link, c);
    if (ch == nullptr) return false;
    // Kept to 8 bits, the number repeats every 64 blocks: block 3 gives 12, block 64 gives 0
    // again.
    const auto blockByte = static_cast<std::uint8_t>(block * kFirmwareBlockNumberStep);
    const auto maskLow = static_cast<std::uint8_t>(random.maskWord);
    const auto maskHigh = static_cast<std::uint8_t>(random.maskWord >> 8);
    // The mask word straddles two header fields: its low byte is the high half of the parameter,
    // its high byte takes the programmer model's place. For block 3 and maskWord 0x1234 the
    // parameter is 0x340C, and packet bytes 1 to 3 read 0x0C, 0x34, 0x12.
    WritePacketHeader(ch->packetBuffer,
                      {kCmdFirmwareBlock, static_cast<std::uint16_t>(blockByte | maskLow << 8),
                       maskHigh, random.headerBytes[0], random.headerBytes[1],
                       static_cast<std::uint16_t>(kFirmwarePayload)});
    const auto payload = std::span(ch->packetBuffer).subspan(kPayloadOffset, kFirmwarePayload);
    const std::uint64_t first = std::uint64_t{block} * kFirmwareBlockData;
    const auto dataAt = [&](std::uint64_t i) -> std::uint8_t {
        return first + i < firmwareData.size() ? firmwareData[first + i] : 0;
    };
    for (std::size_t i = 0; i < kFirmwareBlockData; i += 4) {
        payload[i] = dataAt(i) ^ maskLow;
        payload[i + 1] = dataAt(i + 1) ^ maskHigh;
        payload[i + 2] = dataAt(i + 2) ^ maskLow;
        payload[i + 3] = 0; // the fourth data byte is not sent
    }
    const auto pad = payload.subspan(kFirmwarePadAt);
    // 520 groups of four make 2080 bytes, which with the 2048 data bytes fill the 4128-byte
    // payload exactly.
    for (std::size_t g = 0; g < kFirmwarePadGroups; ++g) {
        std::copy_n(random.padBytes.begin() + 3 * g, 3, pad.begin() + 4 * g);
        pad[4 * g + 3] = 0;
    }
    // Needs data and pad both written. The pad itself goes out unchanged, so the receiver can undo
    // this step; its last 32 bytes mask nothing. A first data byte 0x10 with mask byte 0x34 and
    // pad byte 0x05 is sent as 0x21. Every fourth byte stays zero, since the pad is zero there
    // too.
    for (std::size_t j = 0; j < kFirmwareBlockData; ++j)
        payload[j] ^= pad[j];
    return SealAndWrite(*ch, c, ports, kFirmwarePayload);
}

bool SendUpgradeEnd(LinkState& link, int c, SerialPorts& ports) {
    const auto& g = kUpgradeEndGuard;
    return SendHeaderOnly(link, c, ports,
                          {kCmdFirmwareEnd, static_cast<std::uint16_t>(g[0] << 8), g[1], 0, 0,
                           static_cast<std::uint16_t>(kFirmwareEndPayload)});
}

bool ResendLastRequest(LinkState& link, int c, SerialPorts& ports) {
    ChannelLink* ch = ChannelOf(link, c);
    if (ch == nullptr || ch->txLength < 2) return false;
    // One delimiter ahead: a unit that a damaged delimiter put out of step
    // closes whatever it holds there, and the request's own delimiter opens
    // the frame again (a run of delimiters collapses into its last one). A
    // frame's second byte is never a delimiter, so it is added only once.
    auto& tx = ch->txBuffer;
    // After one resend the buffer starts with two delimiters, so further resends leave it as it
    // is. If the buffer is already full, the request goes out without the extra delimiter.
    if (tx[1] != kFrameDelimiter && ch->txLength < tx.size()) {
        std::memmove(tx.data() + 1, tx.data(), ch->txLength);
        tx[0] = kFrameDelimiter;
        ++ch->txLength;
    }
    return ports.write(c, std::span<const std::uint8_t>(tx.data(), ch->txLength));
}

} // namespace korvel::link
