/*
 * Checks a request packet, carries it out and packs the outcome into an Answer. Handle filters in
 * stages: minimum size, the finish-restart guard, known command, payload length and, for chip
 * commands, the geometry. Download and firmware packets go to store_ and firmware_ and leave chip_
 * alone; chip commands carry a chip block, which shapes chip_ before HandleChipFunction or
 * HandleBlock touches its memory. Contents and protection therefore carry over from one request to
 * the next as long as the geometry stays the same.
 */
#include "request_handler.h"

#include <algorithm>
#include <optional>

#include "link/byte_order.h"
#include "link/packet_header.h"
#include "link/protocol.h"
#include "link/request_layout.h"
#include "result_codes.h"
#include "unit_replies.h"

namespace korvel::sim {

namespace {

using Answer = RequestHandler::Answer;
using std::chrono::nanoseconds;

// The payload length a request must carry; nullopt for a request the unit
// does not know.
std::optional<std::size_t> ExpectedPayload(std::uint8_t command, std::uint16_t parameter) {
    switch (command) {
    case link::kCmdDownloadHeader:
        return link::kDownloadPayload;
    case link::kCmdStoreFlash:
    case link::kCmdStoreNvm:
        return link::kStorePayload;
    case link::kCmdFinishRestart:
        return link::kFinishPayload;
    case link::kCmdProgramFlash:
    case link::kCmdProgramNvm:
        return link::kBlockPayload;
    case link::kCmdReadFlash:
    case link::kCmdReadNvm:
        return link::kShortPayload;
    case link::kCmdFirmwareBlock:
        return link::kFirmwarePayload;
    case link::kCmdFirmwareEnd:
        return link::kFirmwareEndPayload;
    // The chip functions share one command byte; the parameter picks the function and with it the
    // length. An unlisted parameter counts as an unknown command, not as a bad length.
    case link::kCmdChipFunction:
        switch (parameter) {
        case link::kSubErase:
        case link::kSubBlankCheck:
        case link::kSubReadNvm:
        case link::kSubReadUid:
            return link::kShortPayload;
        case link::kSubWriteOptions:
            return link::kOptionPayload;
        case link::kSubReadAddress:
            return link::kReadAddressPayload;
        default:
            return std::nullopt;
        }
    default:
        return std::nullopt;
    }
}

// Commands whose payload opens with a chip block. Handle parses that block, and shapes the chip by
// it, for these alone.
bool CarriesChipBlock(std::uint8_t command) {
    return command == link::kCmdChipFunction || command == link::kCmdProgramFlash ||
           command == link::kCmdProgramNvm || command == link::kCmdReadFlash ||
           command == link::kCmdReadNvm;
}

Answer Status(std::span<const std::uint8_t> packet, std::uint8_t code, nanoseconds time = {}) {
    return {BuildStatusReply(packet, code), code, 0, time};
}

Answer Data(std::span<const std::uint8_t> packet, std::vector<std::uint8_t> data,
            std::uint8_t erased, nanoseconds time) {
    // Counted before the padding, so the log shows the real data: a one-byte read goes out as
    // three bytes, two of them the erased value, with dataBytes 1.
    const std::size_t bytes = data.size();
    if (data.size() < kMinDataReply) data.resize(kMinDataReply, erased);
    return {BuildDataReply(packet, data), 0, bytes, time};
}

// The chip time of `bytes` bytes at `per4k` for every 4 KiB begun.
nanoseconds Per4k(std::chrono::microseconds per4k, std::size_t bytes) {
    // Rounds up and charges at least one block: 0 and 4096 bytes cost one, 4097 cost two.
    const std::size_t blocks = std::max<std::size_t>(1, (bytes + 4095) / 4096);
    return per4k * static_cast<long>(blocks);
}

std::uint8_t WriteCode(WriteResult result) {
    switch (result) {
    case WriteResult::Ok:
        return kResultAcknowledge;
    case WriteResult::OutOfRange:
        return kResultAddressOutOfRange;
    case WriteResult::NotErased:
        return kResultNotErased;
    }
    // Reached by a result that has no case above.
    return kResultExecutionError;
}

} // namespace

Answer RequestHandler::Handle(std::span<const std::uint8_t> packet, RequestRecord& record) {
    // Must come first: the payload length below is an unsigned subtraction, which would wrap to a
    // huge count on a packet too short for it.
    if (packet.size() < link::kPacketHeaderSize + link::kPacketCrcSize)
        return Status(packet, kResultPacketError);
    const link::PacketHeader header = link::ReadPacketHeader(packet);
    const auto payload = packet.subspan(link::kPayloadOffset, packet.size() - link::kPayloadOffset -
                                                                  link::kPacketCrcSize);

    if (header.command == link::kCmdFinishRestart) {
        // Its bytes 1..5 are the guard, not a parameter and header.
        if (!std::equal(link::kFinishRestartGuard.begin(), link::kFinishRestartGuard.end(),
                        packet.begin() + 1))
            return Status(packet, kResultUnknownCommand);
        // The length field lies among the guard bytes here, so only the actual payload size can be
        // checked.
        return Status(packet, payload.size() == link::kFinishPayload ? kResultAcknowledge
                                                                     : kResultPacketError);
    }
    // Asked before the lengths are compared, so an unknown command with an odd length is still
    // reported as unknown.
    const auto expected = ExpectedPayload(header.command, header.parameter);
    if (!expected) return Status(packet, kResultUnknownCommand);
    // The length field, the bytes received and the length the command calls for must all agree.
    // The handlers below index into the packet without further size checks and rely on this.
    if (header.length != payload.size() || payload.size() != *expected)
        return Status(packet, kResultPacketError);

    switch (header.command) {
    case link::kCmdDownloadHeader: {
        const std::uint8_t code = store_.AcceptSetup(payload, header.parameter);
        // Both tests are needed: after a refused header the store may still hold an earlier setup,
        // whose chip block would otherwise be logged for this request.
        if (store_.setup() && code == kResultAcknowledge)
            record.chipBlock = link::ReadChipBlock(
                std::span(*store_.setup())
                    .subspan<link::setup_block::kChipBlock, link::kChipBlockSize>());
        return Status(packet, code);
    }
    // Stored for later, not written to the chip. The time of a 4 KiB write is charged whatever
    // code the store returns.
    case link::kCmdStoreFlash:
        return Status(packet, store_.StoreFlash(header.parameter, payload), times_.program4k);
    case link::kCmdStoreNvm:
        return Status(packet, store_.StoreNvm(header.parameter, payload), times_.program4k);
    // The unit writes 2 KiB of its own flash per firmware block.
    case link::kCmdFirmwareBlock:
        return Status(packet, firmware_.Block(packet), times_.program4k / 2);
    case link::kCmdFirmwareEnd:
        return Status(packet, firmware_.End(packet));
    default:
        break;
    }

    if (!CarriesChipBlock(header.command)) return Status(packet, kResultUnknownCommand);
    // first<>() requires a payload of at least that many bytes; the length check above stands in
    // for a test here.
    const link::ChipBlock chip = link::ReadChipBlock(payload.first<link::kChipBlockSize>());
    // Recorded before the geometry is judged, so the log also shows the block of a chip that is
    // refused.
    record.chipBlock = chip;
    // Each chip request brings the geometry along. The same one as before keeps the chip's
    // contents; a different one starts a fresh chip, so what was programmed under the old geometry
    // is gone.
    if (!chip_.Shape(GeometryOf(chip))) return Status(packet, kResultFlashSizeMismatch);
    if (header.command == link::kCmdChipFunction)
        return HandleChipFunction(packet, header.parameter, chip, record);
    return HandleBlock(packet, header.command, header.parameter, chip);
}

// Protection is judged per function: erase and the ID read work on a protected chip, the others
// listed here are refused.
Answer RequestHandler::HandleChipFunction(std::span<const std::uint8_t> packet, std::uint16_t sub,
                                          const link::ChipBlock& chip, RequestRecord& record) {
    // All bits of the mask must be set; a part of them leaves the NVM out of erase and blank
    // check.
    const bool withNvm = (chip.memoryFlags & link::kMemoryNvmBits) == link::kMemoryNvmBits;
    const std::uint8_t erased = chip_.erasedValue();
    switch (sub) {
    case link::kSubBlankCheck: {
        // Worked out before the protection test, so a protected chip costs the full time too. Both
        // sizes are added before rounding: 64 KiB of flash with 4 KiB of NVM makes 17 blocks.
        const auto time = Per4k(times_.read4k, chip.flashBytes + (withNvm ? chip.nvmSize : 0));
        if (chip_.isProtected()) return Status(packet, kResultReadProtected, time);
        return Status(packet, chip_.IsBlank(withNvm) ? kResultAcknowledge : kResultNotBlank, time);
    }
    // Needs no protection test, since Erase is also what lifts the protection.
    case link::kSubErase:
        chip_.Erase(withNvm);
        return Status(packet, kResultAcknowledge, times_.erase);
    case link::kSubWriteOptions:
        if (chip_.isProtected()) return Status(packet, kResultWriteProtected);
        chip_.WriteOptions(packet.subspan(link::kAfterChipBlockInPacket, link::kOptionBytesSent));
        // The request that turns protection on is still carried out itself; later reads and writes
        // are refused until an erase or a new geometry.
        if (chip.checkFlags & link::kCheckEnableProtection) chip_.SetProtected(true);
        return Status(packet, kResultAcknowledge, times_.program4k);
    case link::kSubReadNvm: {
        // Answers with the option bytes, not with NVM contents; those come through kCmdReadNvm.
        if (chip_.isProtected()) return Status(packet, kResultReadProtected);
        const auto options = chip_.options();
        return Data(packet, {options.begin(), options.end()}, erased, times_.read4k);
    }
    case link::kSubReadUid: {
        // The ID stays readable on a protected chip, as on the real parts.
        const Uid& uid = chip_.uid();
        return Data(packet, {uid.begin(), uid.end()}, erased, {});
    }
    case link::kSubReadAddress: {
        const std::uint32_t address = link::GetLe32(packet, link::kReadAddressAt);
        const std::uint16_t length = link::GetLe16(packet, link::kReadLengthAt);
        // Logged as asked, ahead of the protection test and the cut to kMaxReadAddressLength.
        record.readAddress = address;
        record.readLength = length;
        if (chip_.isProtected()) return Status(packet, kResultReadProtected);
        // A length of 0 is accepted: no data is read, Data pads the reply to three erased bytes
        // with dataBytes 0, and Per4k still charges one block.
        const std::size_t count = std::min<std::size_t>(length, kMaxReadAddressLength);
        return Data(packet, chip_.ReadAddress(address, count), erased, Per4k(times_.read4k, count));
    }
    default:
        return Status(packet, kResultUnknownCommand);
    }
}

Answer RequestHandler::HandleBlock(std::span<const std::uint8_t> packet, std::uint8_t command,
                                   std::uint16_t blockIndex, const link::ChipBlock& chip) {
    const std::size_t offset = std::size_t{blockIndex} * link::kBlockIndexUnit;
    // A lambda, so that the subspan is taken only for the program commands; read requests carry no
    // data block, and slicing one out of them would run past the packet.
    const auto blockData = [&] {
        return packet.subspan(link::kAfterChipBlockInPacket, link::kDataBlockSize);
    };
    switch (command) {
    case link::kCmdProgramFlash:
        if (chip_.isProtected()) return Status(packet, kResultWriteProtected);
        // A write the chip rejects as not erased or out of range still costs the program time,
        // unlike one stopped by protection.
        return Status(packet, WriteCode(chip_.ProgramFlash(offset, blockData())), times_.program4k);
    case link::kCmdProgramNvm: {
        if (chip_.isProtected()) return Status(packet, kResultWriteProtected);
        const std::size_t region =
            ((chip.nvmStart & link::kNvmOffsetMask) >> link::kNvmOffsetShift) + offset;
        return Status(packet, WriteCode(chip_.ProgramNvmRegion(region, blockData())),
                      times_.program4k);
    }
    case link::kCmdReadFlash: {
        if (chip_.isProtected()) return Status(packet, kResultReadProtected);
        // A block that starts inside the flash but runs past its end comes back full length,
        // filled up with the erased value; only a start past the end gives no data.
        auto data = chip_.ReadFlash(offset, link::kDataBlockSize);
        if (!data) return Status(packet, kResultAddressOutOfRange);
        return Data(packet, std::move(*data), chip_.erasedValue(), times_.read4k);
    }
    case link::kCmdReadNvm: {
        if (chip_.isProtected()) return Status(packet, kResultReadProtected);
        // Unlike flash, the last block is cut at the end of the NVM, so this reply can be shorter
        // than kDataBlockSize.
        auto data = chip_.ReadNvm(offset, link::kDataBlockSize);
        if (!data) return Status(packet, kResultAddressOutOfRange);
        return Data(packet, std::move(*data), chip_.erasedValue(), times_.read4k);
    }
    default:
        return Status(packet, kResultUnknownCommand);
    }
}

} // namespace korvel::sim
