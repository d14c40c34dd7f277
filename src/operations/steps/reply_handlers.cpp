/*
 * Checks the reply a channel waits for and moves that channel on. HandlerFor turns the operation
 * code into a handler, which tests the result and, in the data steps, the amount of data. Block
 * steps call ContinueBlocks, which sends the next request until no block is left. The end of a
 * chain step goes through NextAfter to Carry, which starts the following step or ends the
 * operation. ContinueBlocks moves the channel's block index, so a reply's block must be compared
 * or stored before that call.
 */
#include "operations/steps/reply_handlers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "images/image_refresh.h"
#include "link/packet_header.h"
#include "link/request_layout.h"
#include "operations/commands/image_commands.h"
#include "operations/engine/operator_texts.h"
#include "operations/engine/result_codes.h"
#include "operations/session.h"
#include "operations/steps/good_chips.h"
#include "operations/steps/offline_parts.h"
#include "operations/steps/operation_chains.h"
#include "operations/steps/operation_starters.h"
#include "operations/steps/verification.h"

namespace korvel::operations {

namespace {

constexpr std::size_t kListedRow = 16;
// Where the LKS and FG option words sit in the read data: (high, low) pairs.
constexpr std::array<std::pair<std::size_t, std::size_t>, 2> kOptionWords = {{{9, 8}, {13, 12}}};

// The text is cut at 31 characters. A format with a single conversion leaves b unused, which
// printf allows.
std::string Printed(const char* format, unsigned a, unsigned b = 0) {
    char text[32];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// "%0.2x " for each of the bytes.
std::string ListedBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t b : bytes)
        text += Printed(kListedByteFormat, b);
    return text;
}

// At most `count` bytes of `data` from `first`: a listing shows what came.
std::span<const std::uint8_t> Available(std::span<const std::uint8_t> data, std::size_t first,
                                        std::size_t count) {
    // subspan must not start beyond the end, so such a start gives an empty span. Of 20 bytes,
    // first 16 and count 16 give the last 4.
    if (first >= data.size()) return {};
    return data.subspan(first, std::min(count, data.size() - first));
}

std::span<const std::uint8_t> MainImage(const Session& session) {
    return session.job().main();
}

link::NvmRegion NvmRegionOf(const Session& session) {
    return session.job().nvmRegion();
}

ChainFlags FlagsOf(Session& session, int c) {
    const ProgramSettings& settings = session.job().settings;
    return {session.engine().channel(c).operation.autoSequence, settings.includeNvm,
            settings.writeOptionsLast, (settings.checkFlags & link::kCheckNotBlankIsError) != 0,
            settings.readChipUid};
}

// The next block of a block step: blockIndex moves on by one block and the
// bar follows. True when a block was left and its request went out (the
// watchdog stays as the received chunk set it); false when the step is done.
bool ContinueBlocks(Session& session, int c, OperationCode step) {
    Engine& engine = session.engine();
    const ChannelOperation& op = std::as_const(engine).channel(c).operation;
    std::uint16_t next = static_cast<std::uint16_t>(op.blockIndex + link::kBlockIndexStep);
    // "只编程有效数据块": programming and verification go on at the next
    // block the job sends; the reads go through every block.
    if (step == OperationCode::ProgramFlash || step == OperationCode::VerifyFlash)
        next = session.job().NextSentBlock(next);
    // op is read again after this call: the bar, the end test and the request below take the index
    // just stored, not the one this reply answered.
    engine.SetBlockIndex(c, next);
    GaugeState g = engine.gauge(c);
    g.position = op.blockIndex + 1;
    engine.SetGauge(c, g);
    // The bar moves before this test, so the last reply moves it too. On false nothing was sent,
    // and the caller must end the step or the channel would go on waiting.
    if (op.blockIndex >= op.blockCount) return false;
    const std::uint16_t block = op.blockIndex;
    const std::uint32_t nvmStart = session.job().chip.nvmStart;
    RequestSender sender = engine.sender(c);
    const link::ChipIdentification chip = ChipIdentificationOf(session);
    switch (step) {
    case OperationCode::DownloadFlash:
        sender.StoreFlashBlock(chip, MainImage(session), link::kCmdStoreFlash, block, 0);
        break;
    case OperationCode::DownloadNvm:
        sender.StoreNvmBlock(chip, NvmRegionOf(session), link::kCmdStoreNvm, block, nvmStart);
        break;
    case OperationCode::ProgramFlash:
        SendProgramBlock(session, c, block);
        break;
    case OperationCode::ProgramNvm:
        sender.NvmBlock(chip, CurrentChipBlock(session), NvmRegionOf(session), link::kCmdProgramNvm,
                        block, nvmStart);
        break;
    default: // the main-flash reads: verify and read-back
        sender.ShortRequest(chip, CurrentChipBlock(session), link::kCmdReadFlash, block);
        break;
    }
    return true;
}

// Carries out a transition of the chains; `result` is what a failure reports.
void Carry(Session& session, int c, std::uint8_t result, const Transition& t) {
    Engine& engine = session.engine();
    // Written before the switch, so the transition's line comes ahead of what the next step or the
    // end of the operation writes.
    if (!t.line.empty()) engine.ChannelMessage(t.line, c);
    switch (t.next) {
    case NextStep::Finish:
        engine.FinishOperation(c, false);
        break;
    case NextStep::FinishGood:
        CountGoodChip(session, c);
        engine.FinishOperation(c, false);
        break;
    case NextStep::FinishFailed:
        engine.FinishOperation(c, true, t.line);
        break;
    case NextStep::Fail:
        engine.ReportResult(result, c);
        break;
    case NextStep::FinishDownload:
        // The unit restarts into its stored project once the operation has ended.
        engine.FinishOperation(c, false);
        engine.ChannelMessage(kDownloadSucceededLine, c);
        session.offlineParts().noteDownloaded(c, session.sharedJob());
        engine.sender(c).FinishRestart();
        break;
    case NextStep::Program:
        StartProgram(session, c, kStartChipProgramLine);
        break;
    case NextStep::EraseNotBlank:
        StartErase(session, c, kChipEraseLine);
        break;
    case NextStep::EraseProtected:
        StartErase(session, c, kProtectedEraseLine);
        break;
    case NextStep::ProgramNvm:
        StartNvmProgram(session, c);
        break;
    case NextStep::Verify:
        StartVerify(session, c);
        break;
    case NextStep::VerifyNvm:
        StartNvmVerify(session, c);
        break;
    case NextStep::WriteOptions:
        StartOptionWrite(session, c);
        break;
    case NextStep::ReadUid:
        StartUidRead(session, c);
        break;
    case NextStep::DownloadFlash:
        StartFlashDownload(session, c);
        break;
    case NextStep::DownloadNvm:
        StartNvmDownload(session, c);
        break;
    }
}

void Complete(Session& session, int c, OperationCode step) {
    Carry(session, c, 0, NextAfter(step, StepEnd::Done, FlagsOf(session, c)));
}

// The steps of the chains that only acknowledge: setup, download and program
// blocks, blank check, erase, option write.
template <OperationCode Step> void OnAcknowledgedStep(Session& session, int c, const Reply& r) {
    // BlankCheckEnd sorts the blank check's result, as that step may lead on to an erase instead
    // of ending the chain; for the other steps IsSuccess alone decides.
    const StepEnd end = Step == OperationCode::BlankCheck ? BlankCheckEnd(r.result)
                        : IsSuccess(r.result)             ? StepEnd::Done
                                                          : StepEnd::Failed;
    constexpr bool blocks =
        Step == OperationCode::DownloadFlash || Step == OperationCode::DownloadNvm ||
        Step == OperationCode::ProgramFlash || Step == OperationCode::ProgramNvm;
    // While blocks are left the step stays current and the chain is not asked. The last block, a
    // failure, or the single reply of the other steps goes on to NextAfter.
    if (blocks && end == StepEnd::Done && ContinueBlocks(session, c, Step)) return;
    Carry(session, c, r.result, NextAfter(Step, end, FlagsOf(session, c)));
}

// A data step that gets a success status without its data has nothing to
// check or show: it fails, so a chip never verified cannot look good.
bool SentNoData(Session& session, int c, const Reply& r) {
    // An error status also comes without data; it gives false here, so that the caller reports the
    // unit's own code. True means the reply is dealt with and the caller must return.
    if (!r.data.empty() || !IsSuccess(r.result)) return false;
    session.engine().ReportResult(link::kStatusPacketError, c, kNoDataDetail);
    return true;
}

// A difference fails the chip; the box that says where is asked later, out
// of the receive path, and its answer ends the channel's step.
void FailOnAnswer(Session& session, int c, std::string text) {
    // The answer may come after the handler has returned, so the lambda copies the channel number;
    // the session it refers to must still exist then. The button is ignored: whatever the answer,
    // the chip fails. The callers send no further request, so verification stops at the first
    // reply that differs.
    session.engine().AskAboutReply(c, std::move(text), [&session, c](BoxButton) {
        session.engine().ReportResult(kResultVerifyError, c);
    });
}

// Compares one block per reply with the job's data and this channel's serial number. When they
// agree the next block is requested, and after the last one the chain goes on.
void OnFlashVerifyBlock(Session& session, int c, const Reply& r) {
    Engine& engine = session.engine();
    if (SentNoData(session, c, r)) return;
    // Success statuses without data were caught above and a data reply reports 0, so any other
    // value here is an error.
    if (r.result != 0) return engine.ReportResult(r.result, c);
    if (r.data.size() < link::kDataBlockSize)
        return engine.ReportResult(link::kStatusPacketError, c);
    const ChannelOperation& op = engine.channel(c).operation;
    const Difference d =
        CompareFlashBlock(session.job(), op.blockIndex, r.data.first<link::kDataBlockSize>(),
                          SerialPatchOf(session.job(), op.serialNumber));
    if (d.count != 0) return FailOnAnswer(session, c, FlashDifferenceText(c, d));
    if (!ContinueBlocks(session, c, OperationCode::VerifyFlash))
        Complete(session, c, OperationCode::VerifyFlash);
}

void OnNvmVerify(Session& session, int c, const Reply& r) {
    Engine& engine = session.engine();
    if (SentNoData(session, c, r)) return;
    if (r.result != 0) return engine.ReportResult(r.result, c);
    // The whole area comes in one reply, so there is no block loop. The chip's size is capped at
    // that of the image; a longer reply is accepted, a shorter one is a packet error.
    const std::size_t size =
        std::min<std::size_t>(session.job().chip.nvmSize, images::kNvmImageSize);
    if (r.data.size() < size) return engine.ReportResult(link::kStatusPacketError, c);
    const Difference d = CompareNvm(session.job(), r.data);
    if (d.count != 0) return FailOnAnswer(session, c, NvmDifferenceText(c, d));
    Complete(session, c, OperationCode::VerifyNvm);
}

// Gathers the flash over many replies: each fills its place in the buffer and requests the next
// block, and the code after ContinueBlocks runs once, on the last one.
void OnFlashReadBlock(Session& session, int c, const Reply& r) {
    Engine& engine = session.engine();
    if (SentNoData(session, c, r)) return;
    if (!IsSuccess(r.result)) return engine.ReportResult(r.result, c);
    if (r.data.size() < link::kDataBlockSize)
        return engine.ReportResult(link::kStatusPacketError, c);
    // The read goes into its own buffer: the loaded image stays as it is
    // until the read is complete.
    std::vector<std::uint8_t>& read = session.flashReadBuffer();
    // blockIndex still names the block this reply answers, because ContinueBlocks has not moved it
    // yet.
    const std::size_t at =
        std::size_t{engine.channel(c).operation.blockIndex} * link::kBlockIndexUnit;
    // The test keeps read.size() - at from wrapping below zero, and the min cuts a block that
    // reaches past the buffer: with 100 bytes left, at most 100 are copied.
    if (at < read.size())
        std::copy_n(r.data.begin(), std::min(link::kDataBlockSize, read.size() - at),
                    read.data() + at);
    if (ContinueBlocks(session, c, OperationCode::ReadFlash)) return;
    engine.FinishOperation(c, false);
    engine.ChannelMessage(kFlashReadSucceededLine, c);
    // What was read becomes the loaded image, to be saved or programmed,
    // unless the chip it was read for is no longer the chosen one.
    ApplicationState& state = session.state();
    if (state.chip.name != session.job().chip.name) return;
    // The whole buffer is copied, so mainImage must be at least as long as flashReadBuffer.
    std::copy(read.begin(), read.end(), state.image.mainImage.begin());
    ForgetImageFile(state);
    ApplyImageReport(session, images::AdoptReadFlash(state.image, GeometryOf(state.chip)));
}

// The chip family decides what the data is: CPT lists option bytes, SC fills the loaded NVM image,
// LKS and FG show two option words. Too little data for SC, LKS or FG returns early with a packet
// error, so FinishOperation at the end is not reached.
void OnNvmRead(Session& session, int c, const Reply& r) {
    Engine& engine = session.engine();
    if (SentNoData(session, c, r)) return;
    if (!IsSuccess(r.result)) return engine.ReportResult(r.result, c);
    ApplicationState& state = session.state();
    switch (session.job().chip.family) {
    case chips::ChipFamily::CPT: {
        engine.ChannelMessage(kReadOptionDataPrefix, c);
        // Rows are limited by the chip's option length and by what came: a length of 32 with 20
        // bytes received gives a row of 16 and a row of 4.
        const std::size_t rows = session.job().chip.optionDataLength / kListedRow;
        for (std::size_t d = 0; d < rows && d * kListedRow < r.data.size(); ++d)
            engine.PlainLine(Printed(kOptionRowFormat, static_cast<unsigned>(d)) +
                             ListedBytes(Available(r.data, d * kListedRow, kListedRow)));
        break;
    }
    case chips::ChipFamily::SC: {
        const std::size_t size =
            std::min<std::size_t>(session.job().chip.nvmSize, images::kNvmImageSize);
        if (r.data.size() < size) return engine.ReportResult(link::kStatusPacketError, c);
        engine.ChannelMessage(kReadNvmDataPrefix, c);
        std::copy_n(r.data.begin(), size, state.image.nvmImage.begin());
        ApplyImageReport(session, images::RefreshNvmView(state.image, GeometryOf(state.chip)));
        break;
    }
    case chips::ChipFamily::LKS:
    case chips::ChipFamily::FG: {
        // The highest index used is 13, so at least 14 bytes must have come. The test looks at the
        // last pair only: keep the pair with the highest offsets last in the table.
        if (r.data.size() <= kOptionWords.back().second + 1)
            return engine.ReportResult(link::kStatusPacketError, c);
        std::string line(kReadOptionDataPrefix);
        // The high byte is printed first though it sits second in the data: 0x34 at 8 and 0x12 at
        // 9 are passed as 0x12, 0x34.
        for (const auto& [high, low] : kOptionWords)
            line += Printed(kOptionWordFormat, r.data[high], r.data[low]);
        engine.ChannelMessage(line, c);
        break;
    }
    }
    engine.FinishOperation(c, false);
}

// A read outside an automatic sequence shows the ID and ends there; inside one, the ID is also
// stored and the chain decides what follows.
void OnChipId(Session& session, int c, const Reply& r) {
    Engine& engine = session.engine();
    if (SentNoData(session, c, r)) return;
    if (r.result != 0) return engine.ReportResult(r.result, c);
    if (r.data.size() < link::kUidSize) return engine.ReportResult(link::kStatusPacketError, c);
    engine.ChannelMessage(std::string(kUidPrefix) + ListedBytes(r.data.first(link::kUidSize)), c);
    if (!engine.channel(c).operation.autoSequence) return engine.FinishOperation(c, false);
    // The last step of a good automatic sequence: the record carries the ID.
    std::string uid;
    // The stored form is upper case without spaces: bytes 0x0A and 0xFF become "0AFF".
    for (const std::uint8_t b : r.data.first(link::kUidSize))
        uid += Printed("%02X", b);
    // Set before Complete, since that call may end the sequence and the record needs the ID by
    // then.
    engine.SetChipUid(c, std::move(uid));
    Complete(session, c, OperationCode::ReadChipId);
}

void OnMemoryRange(Session& session, int c, const Reply& r) {
    Engine& engine = session.engine();
    if (SentNoData(session, c, r)) return;
    if (!IsSuccess(r.result)) return engine.ReportResult(r.result, c);
    engine.FinishOperation(c, false);
    const images::ReadAddressValues& range = session.job().readAddress;
    // A range under 16 bytes still gets one row. Address 0x1000 with length 0x30 gives rows at
    // 0x1000, 0x1010 and 0x1020, or fewer if less data came.
    const std::size_t lines = range.readLength >= kListedRow ? range.readLength / kListedRow : 1;
    for (std::size_t d = 0; d < lines && d * kListedRow < r.data.size(); ++d)
        engine.PlainLine(Printed(kMemoryRowFormat,
                                 static_cast<std::uint32_t>(range.readAddress + d * kListedRow)) +
                         ListedBytes(Available(r.data, d * kListedRow, kListedRow)));
}

// Only the result is passed on; the chain rules and the block loop above play no part in an
// upgrade.
void OnUpgradeBlock(Session& session, int c, const Reply& r) {
    session.upgrade().HandleUpgradeReply(c, r.result);
}

} // namespace

std::span<const std::uint8_t> ReplyData(std::span<const std::uint8_t> packet) {
    // Without this test the subtraction for carried could wrap to a huge count.
    if (packet.size() < link::kPacketHeaderSize + link::kPacketCrcSize) return {};
    const std::size_t length = link::ReadPacketHeader(packet).length;
    if (length <= 2) return {};
    // The length field may claim more than arrived, so the smaller number wins: a length of 1024
    // in a packet that carries 100 bytes gives 100.
    const std::size_t carried = packet.size() - link::kPacketHeaderSize - link::kPacketCrcSize;
    return packet.subspan(link::kPacketHeaderSize, std::min(length, carried));
}

// The step is a template argument because a ReplyHandler is a plain function pointer that is not
// told its step. A code without a case gives nullptr, on which the dispatch drops the reply, so a
// new waiting step needs a case here.
ReplyHandler HandlerFor(std::uint8_t currentOperation) {
    using enum OperationCode;
    switch (static_cast<OperationCode>(currentOperation)) {
    case DownloadSetup:
        return OnAcknowledgedStep<DownloadSetup>;
    case DownloadFlash:
        return OnAcknowledgedStep<DownloadFlash>;
    case DownloadNvm:
        return OnAcknowledgedStep<DownloadNvm>;
    case BlankCheck:
        return OnAcknowledgedStep<BlankCheck>;
    case Erase:
        return OnAcknowledgedStep<Erase>;
    case ProgramFlash:
        return OnAcknowledgedStep<ProgramFlash>;
    case ProgramNvm:
        return OnAcknowledgedStep<ProgramNvm>;
    case VerifyFlash:
        return OnFlashVerifyBlock;
    case VerifyNvm:
        return OnNvmVerify;
    case WriteOptions:
        return OnAcknowledgedStep<WriteOptions>;
    case ReadFlash:
        return OnFlashReadBlock;
    case ReadNvm:
        return OnNvmRead;
    case ReadChipId:
        return OnChipId;
    case ReadAddress:
        return OnMemoryRange;
    case FirmwareUpgrade:
        return OnUpgradeBlock;
    default:
        return nullptr; // idle
    }
}

} // namespace korvel::operations
