/*
 * Puts a channel into a step and sends that step's first request, and also sends the programming
 * blocks that follow. Most starters go the same way: Begin names the step and writes its line,
 * ArmStep sets the watchdog and bar, and the request is built from the session's job. The state of
 * the channel must be in place before the request goes out, because the reply is judged by it.
 * Where a serial number is needed from the ledger, the channel may be finished as failed instead,
 * and then no request is sent.
 */
#include "operations/steps/operation_starters.h"

#include <array>
#include <cstdint>
#include <span>

#include "images/serial_number_text.h"
#include "link/request_layout.h"
#include "operations/engine/operation_codes.h"
#include "operations/engine/operator_texts.h"
#include "operations/ledger/serial_ledger_open.h"
#include "operations/session.h"
#include "operations/settings/serial_patch.h"
#include "operations/settings/settings_blocks.h"
#include "operations/steps/unit_downloads.h"

namespace korvel::operations {

namespace {

// The block moves are counted in 1024-byte steps: the main flash has one
// per kilobyte.
int FlashSteps(const Session& session) {
    return session.job().flashSteps();
}

std::span<const std::uint8_t> MainImage(const Session& session) {
    return session.job().main();
}

link::NvmRegion NvmRegionOf(const Session& session) {
    return session.job().nvmRegion();
}

// Where programming and verification begin: the job's first block sent
// (block 0 when a job with only blank blocks leaves none, which changes
// nothing on an erased chip).
std::uint16_t FirstSentBlock(Session& session, int c) {
    const Job& job = session.job();
    // Leading blocks that need no sending are skipped. If the job has 64 steps and
    // NextSentBlock(0) finds nothing to send, its answer is 64 or more and is turned into 0, so
    // the request still names a block inside the flash.
    std::uint16_t first = job.NextSentBlock(0);
    if (first >= job.flashSteps()) first = 0;
    // The index is stored here and also returned, so the channel's state and the request the
    // caller sends name the same block.
    session.engine().SetBlockIndex(c, first);
    return first;
}

void Begin(Session& session, int c, OperationCode code, std::string_view line) {
    session.engine().SetStep(c, CodeValue(code));
    session.log().ChannelMessage(line, c);
}

} // namespace

link::ChipIdentification ChipIdentificationOf(Session& session) {
    return session.job().identification();
}

// Works on a copy, so the job's own block stays as it is. The random byte is drawn on every call;
// two requests for the same chip can therefore differ in it.
std::array<std::uint8_t, link::kChipBlockSize> CurrentChipBlock(Session& session) {
    std::array<std::uint8_t, link::kChipBlockSize> block = session.job().chipBlock;
    block[link::chip_block::kRandomByte] = session.random().Byte();
    return block;
}

void SendShortRequest(Session& session, int c, std::uint8_t command, std::uint16_t parameter) {
    session.engine().sender(c).ShortRequest(ChipIdentificationOf(session),
                                            CurrentChipBlock(session), command, parameter);
}

// The first serial number a unit gives its parts off line, from the ledger:
// with a part limit, that many numbers are reserved for this unit alone;
// without one the series' next number is sent and the line says that the
// unit's own numbering is not covered. False when the channel failed.
namespace {
// `settings` is the caller's copy, and only its snValue is changed. Without a ledger, or with
// serial numbers off, it stays untouched and the result is true. On false the channel has already
// been finished with its reason, so the caller must send nothing more.
bool DownloadSerialStart(Session& session, int c, ProgramSettings& settings) {
    SerialLedger* ledger = session.serialLedger();
    if (ledger == nullptr || settings.snEnable != images::kSnEnabled) return true;
    Engine& engine = session.engine();
    const std::string& series = ledger->place().series;
    // A limit that is switched on with a count of 0 is treated as no limit and takes the path
    // further down.
    if (settings.limitEnable == kSwitchOn && settings.limitCount > 0) {
        // A problem with the part limit is made into a refused result before the ledger is asked,
        // so no numbers are reserved for it and both kinds of failure leave through the same exit.
        const std::string tooMany = PartLimitProblem(settings, true);
        const auto first = !tooMany.empty()
                               ? store::Result<std::uint32_t>(
                                     store::Status::Fail(store::StoreErrc::refused, tooMany))
                               : ledger->ReserveForParts(c, session.job(), settings.limitCount);
        if (!first) {
            const std::string why = "Serial number: " + first.error();
            engine.ChannelMessage(why, c);
            engine.FinishOperation(c, true, why);
            return false;
        }
        settings.snValue = first.value;
        engine.ChannelMessage("Serial numbers: " + std::to_string(settings.limitCount) +
                                  " reserved for this unit's parts from " +
                                  images::FormatSerialNumber(first.value, false) + " (series '" +
                                  series + "')",
                              c);
        return true;
    }
    const auto info = ledger->Series();
    // Exhaustion is tested before the next number is narrowed to 32 bits below, so a series that
    // has run out never supplies a start value.
    if (!info || info.value.exhausted()) {
        const std::string why =
            "Serial number: " + (info ? "series '" + series + "' is exhausted" : info.error());
        engine.ChannelMessage(why, c);
        engine.FinishOperation(c, true, why);
        return false;
    }
    settings.snValue = static_cast<std::uint32_t>(info.value.next);
    engine.ChannelMessage("Serial numbers: the unit numbers its parts from " +
                              images::FormatSerialNumber(settings.snValue, false) +
                              " on its own; without a part limit these numbers are not "
                              "reserved in the ledger (series '" +
                              series + "')",
                          c);
    return true;
}
} // namespace

void StartDownload(Session& session, int c) {
    Begin(session, c, OperationCode::DownloadSetup, kStartDownloadLine);
    session.engine().ArmStep(c, kDefaultWatchTicks, FlashSteps(session));
    session.engine().ClearReceived(c);
    const Job& job = session.job();
    // A copy, because the ledger may replace snValue for this one unit while the job's settings
    // must stay the same for the other channels.
    ProgramSettings settings = job.settings;
    if (!DownloadSerialStart(session, c, settings)) return;
    // Must follow DownloadSerialStart: the numbers noted for this download are taken from the
    // settings with their final snValue, and a download refused there is not noted as started.
    session.offlineParts().downloads().started(c,
                                               DownloadNumbersOf(settings, session.serialLedger()));
    std::array<std::uint8_t, link::kSetupBlockSize> setup{};
    // Built from the local settings, not job.settings; otherwise the unit would number its parts
    // from the job's value instead of the one the ledger gave.
    BuildSetupBlock(setup, settings, job.chip, job.checksums,
                    std::span<const std::uint8_t, chips::kOptionBytesSent>(job.optionBytes.data(),
                                                                           chips::kOptionBytesSent),
                    job.productName, session.random());
    session.engine().sender(c).DownloadHeader(ChipIdentificationOf(session), setup,
                                              link::kCmdDownloadHeader, 0);
}

void StartFlashDownload(Session& session, int c) {
    Begin(session, c, OperationCode::DownloadFlash, kStartFlashDownloadLine);
    session.engine().ArmStep(c, 0, FlashSteps(session));
    // Storing starts at block 0, whereas programming starts at the first block that needs sending.
    // The image goes out without a serial number patched in; the start number travelled in the
    // setup block.
    session.engine().sender(c).StoreFlashBlock(ChipIdentificationOf(session), MainImage(session),
                                               link::kCmdStoreFlash, 0, 0);
}

void StartNvmDownload(Session& session, int c) {
    Begin(session, c, OperationCode::DownloadNvm, kStartNvmDownloadLine);
    session.engine().ArmStep(c, 0, kNvmSteps);
    session.engine().sender(c).StoreNvmBlock(ChipIdentificationOf(session), NvmRegionOf(session),
                                             link::kCmdStoreNvm, 0, session.job().chip.nvmStart);
}

void StartBlankCheck(Session& session, int c, BlankCheckMode mode) {
    Begin(session, c, OperationCode::BlankCheck, kBlankCheckLine);
    // Set before the request goes out, since the flag decides what the reply leads to: a blank
    // chip goes on to programming with it and simply finishes without it.
    if (mode == BlankCheckMode::Automatic) session.engine().SetAutoSequence(c, true);
    session.engine().ArmStep(c, kDefaultWatchTicks, FlashSteps(session));
    SendShortRequest(session, c, link::kCmdChipFunction, link::kSubBlankCheck);
}

// The caller supplies the line because the chain erases for two reasons, a chip that is not blank
// and a protected one. The watchdog gets its own, erase-specific time.
void StartErase(Session& session, int c, std::string_view text) {
    Begin(session, c, OperationCode::Erase, text);
    session.engine().ArmStep(c, kEraseWatchTicks, FlashSteps(session));
    SendShortRequest(session, c, link::kCmdChipFunction, link::kSubErase);
}

void StartProgram(Session& session, int c, std::string_view text) {
    Begin(session, c, OperationCode::ProgramFlash, text);
    session.engine().ArmStep(c, 0, FlashSteps(session));
    // The index has to be set before the block is sent. SendProgramBlock may fail for want of a
    // serial number, so the channel can already be finished when this returns.
    const std::uint16_t first = FirstSentBlock(session, c);
    SendProgramBlock(session, c, first);
}

void SendProgramBlock(Session& session, int c, std::uint16_t block) {
    const Job& job = session.job();
    Engine& engine = session.engine();
    SerialLedger* ledger = session.serialLedger();
    // Asked without a number, this gives only the place of the serial number in the image, so no
    // number is drawn for blocks that don't hold it.
    const std::optional<SerialPatch> place = SerialPatchOf(job, std::nullopt);
    // Block numbers count index units, not whole data blocks: with a unit of 1024 bytes, block 8
    // begins at byte 8192. The overlap test then covers kDataBlockSize bytes from there.
    const std::size_t first = std::size_t{block} * link::kBlockIndexUnit;
    if (ledger == nullptr || !place || !place->Overlaps(first, link::kDataBlockSize)) {
        engine.sender(c).FlashBlock(ChipIdentificationOf(session), CurrentChipBlock(session),
                                    MainImage(session), link::kCmdProgramFlash, block, 0);
        return;
    }
    const store::Result<std::uint32_t> number = ledger->NumberFor(c, job);
    if (!number) {
        // "no serial number: the production database … has not answered …"
        const std::string why = number.status.code == store::StoreErrc::unavailable
                                    ? number.error()
                                    : "Serial number: " + number.error();
        engine.ChannelMessage(why, c);
        engine.FinishOperation(c, true, why);
        return;
    }
    // The number is written into a copy of the image. The job's image serves every channel, and
    // patching it in place would put this channel's number into other chips.
    const std::vector<std::uint8_t> image =
        PatchedImage(job.main(), *SerialPatchOf(job, number.value));
    engine.sender(c).FlashBlock(ChipIdentificationOf(session), CurrentChipBlock(session), image,
                                link::kCmdProgramFlash, block, 0);
}

void StartNvmProgram(Session& session, int c) {
    Begin(session, c, OperationCode::ProgramNvm, kWriteNvmDataLine);
    session.engine().ArmStep(c, kDefaultWatchTicks, kNvmSteps);
    session.engine().sender(c).NvmBlock(ChipIdentificationOf(session), CurrentChipBlock(session),
                                        NvmRegionOf(session), link::kCmdProgramNvm, 0,
                                        session.job().chip.nvmStart);
}

void StartVerify(Session& session, int c) {
    Begin(session, c, OperationCode::VerifyFlash, kStartVerifyLine);
    session.engine().ArmStep(c, 0, FlashSteps(session));
    // Programming has moved the block index on, so it is set back to the first sent block; reading
    // back starts where programming started.
    const std::uint16_t first = FirstSentBlock(session, c);
    SendShortRequest(session, c, link::kCmdReadFlash, first);
}

void StartNvmVerify(Session& session, int c) {
    Begin(session, c, OperationCode::VerifyNvm, kStartNvmVerifyLine);
    session.engine().ArmStep(c, 0, kNvmSteps);
    SendShortRequest(session, c, link::kCmdReadNvm, 0);
}

void StartOptionWrite(Session& session, int c) {
    Begin(session, c, OperationCode::WriteOptions, kWriteOptionDataLine);
    session.engine().ArmStep(c, kDefaultWatchTicks, FlashSteps(session));
    RequestSender sender = session.engine().sender(c);
    // For SC the request is the same one StartNvmProgram sends, so the option data goes out as
    // part of the whole NVM region and job.optionBytes is not used.
    const Job& job = session.job();
    // The SC family keeps its option data in the NVM area.
    if (job.chip.family == chips::ChipFamily::SC)
        sender.NvmBlock(ChipIdentificationOf(session), CurrentChipBlock(session),
                        NvmRegionOf(session), link::kCmdProgramNvm, 0, job.chip.nvmStart);
    else
        sender.OptionBytes(ChipIdentificationOf(session), CurrentChipBlock(session),
                           job.optionBytes);
}

void StartUidRead(Session& session, int c) {
    Begin(session, c, OperationCode::ReadChipId, kReadChipLine);
    session.engine().ArmStep(c, kDefaultWatchTicks, FlashSteps(session));
    SendShortRequest(session, c, link::kCmdChipFunction, link::kSubReadUid);
}

void StartFlashRead(Session& session, int c) {
    // Sized to the main image and zeroed before the first block is requested. The buffer belongs
    // to the session, not to the channel, so each start clears what an earlier read left.
    session.flashReadBuffer().assign(session.job().mainImage.size(), 0);
    session.engine().SetStep(c, CodeValue(OperationCode::ReadFlash));
    session.engine().ArmStep(c, 0, FlashSteps(session));
    session.log().ChannelMessage(kReadFlashLine, c);
    SendShortRequest(session, c, link::kCmdReadFlash, 0);
}

} // namespace korvel::operations
