/*
 * Follows each channel from the first step of an operation to its end and turns the recorded kinds
 * into chip records. stepStarted copies the job's data into the channel's Running slot;
 * operationFinished joins that copy with the channel's end state, empties the slot and calls the
 * sink. The slot's operation is the link between the two: None means there is nothing to report.
 */
#include "operations/steps/chip_records.h"

#include "images/serial_number_form.h"
#include "images/serial_number_text.h"
#include "images/sha256.h"
#include "operations/engine/operation_codes.h"
#include "operations/engine/result_codes.h"
#include "operations/ledger/serial_ledger.h"
#include "operations/session.h"

namespace korvel::operations {

// The automatic flag is tested first, as a sequence may begin with a step that by itself would
// give None.
RecordedOperation RecordedOperationOf(std::uint8_t firstStep, bool autoSequence) {
    if (autoSequence) return RecordedOperation::Auto;
    switch (static_cast<OperationCode>(firstStep)) {
    case OperationCode::ProgramFlash:
        return RecordedOperation::Program;
    case OperationCode::VerifyFlash:
        return RecordedOperation::Verify;
    default:
        return RecordedOperation::None;
    }
}

std::string_view RecordedOperationName(RecordedOperation operation) {
    switch (operation) {
    case RecordedOperation::Auto:
        return "auto";
    case RecordedOperation::Program:
        return "program";
    case RecordedOperation::Verify:
        return "verify";
    case RecordedOperation::None:
        break;
    }
    return "";
}

// subscription_ is declared last, so the other members exist before the engine can call back, and
// it is destroyed before them.
ChipRecords::ChipRecords(Session& session, RecordClock& clock, Sink sink)
    : session_(session), clock_(clock), sink_(std::move(sink)),
      subscription_(session.engine().Observe(*this)) {}

void ChipRecords::stepStarted(int c, bool first) {
    if (c < 0 || c >= static_cast<int>(link::kMaxChannels)) return;
    Running& run = running_[static_cast<std::size_t>(c)];
    const ConstChannelState ch = std::as_const(session_.engine()).channel(c);
    if (first) {
        // Clears what an earlier operation may have left, so the early return below leaves None
        // and operationFinished skips the channel.
        run = Running{};
        run.operation =
            RecordedOperationOf(ch.operation.currentOperation, ch.operation.autoSequence);
        if (run.operation == RecordedOperation::None) return;
        // What the chip gets is the batch's job, whatever is loaded later.
        const Job& job = session_.job();
        run.startMs = clock_.steadyMs();
        run.chip = job.chip.name;
        run.image = job.imagePath.empty() ? job.productName : job.imagePath;
        run.imageSha256 = job.imageSha256;
        run.flashCrc = job.checksums.flashCrc;
        run.flashAcc = job.checksums.flashAcc;
        run.jobHash = images::HexDigest(job.hash);
        // Without NVM in the job both values stay empty optionals, which keeps them apart from a
        // checksum of 0.
        if (job.settings.includeNvm) {
            run.nvmCrc = job.checksums.nvmCrc;
            run.nvmAcc = job.checksums.nvmAcc;
        }
    }
}

void ChipRecords::operationFinished(int c, bool failed) {
    if (c < 0 || c >= static_cast<int>(link::kMaxChannels)) return;
    Running& run = running_[static_cast<std::size_t>(c)];
    // This also stops a second finish without a new first step, since the slot is emptied after
    // each record.
    if (run.operation == RecordedOperation::None) return;
    const ConstChannelState ch = std::as_const(session_.engine()).channel(c);

    logging::ChipRecord record;
    record.time = clock_.localTime();
    record.channel = c + 1;
    record.port = ch.link.portName;
    record.operation = RecordedOperationName(run.operation);
    record.unit = ch.operation.unit;
    record.chip = run.chip;
    record.image = run.image;
    record.imageSha256 = run.imageSha256;
    record.flashCrc = run.flashCrc;
    record.flashAcc = run.flashAcc;
    record.jobHash = run.jobHash;
    record.nvmCrc = run.nvmCrc;
    record.nvmAcc = run.nvmAcc;
    record.good = !failed;
    if (!failed) record.chipUid = ch.operation.chipUid;
    // Only a number given on line is in the chip (the units write none on
    // line): the record carries that one, or none.
    if (ch.operation.serialNumber) {
        // The false is the decimal flag, where ShowNextSerial passes serialDecimal.checked, so the
        // recorded form does not follow the display setting.
        record.serialNumber = images::FormatSerialNumber(*ch.operation.serialNumber, false);
        // A number is one chip's only within its series.
        if (const SerialLedger* ledger = session_.serialLedger())
            record.serialSeries = ledger->place().series;
    }
    record.resultCode = ch.operation.endCode;
    if (!failed && !record.resultCode)
        record.resultCode = kResultAcknowledge; // a chain that ended well: the unit's success
    if (failed && !ch.operation.endMessage.empty()) {
        record.resultMessage = ch.operation.endMessage;
    } else if (record.resultCode) {
        record.resultMessage = ResultMessage(*record.resultCode);
    }
    const std::uint64_t now = clock_.steadyMs();
    // Start 5000 and end 7300 give 2300; a clock reading below the start gives 0 instead of an
    // unsigned wrap-around.
    record.durationMs = now >= run.startMs ? now - run.startMs : 0;
    record.retries = ch.operation.exchangesRepeated;
    // The slot is emptied before the sink runs, so a new first step begun from within the sink is
    // not wiped out afterwards.
    run = Running{};
    if (sink_) sink_(record);
}

} // namespace korvel::operations
