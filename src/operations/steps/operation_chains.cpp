/*
 * Works out which step a channel takes after the one that has just ended, without touching the
 * channel itself. A blank check's raw code is first sorted by BlankCheckEnd; NextAfter then looks
 * the step up in ChainStep and may put a UID read before a good finish. Nothing is kept between
 * calls, so the caller must pass the current flags each time, write the returned line and start
 * the returned step.
 */
#include "operations/steps/operation_chains.h"

#include "operations/engine/operator_texts.h"
#include "operations/engine/result_codes.h"

namespace korvel::operations {

// A code not listed here counts as Failed, so an unknown answer can never lead on to erasing or
// programming.
StepEnd BlankCheckEnd(std::uint8_t result) {
    switch (result) {
    case kResultOk:
    case kResultAcknowledge:
        return StepEnd::Done;
    case kResultNotBlank:
        return StepEnd::NotBlank;
    case kResultWriteProtected:
    case kResultReadProtected:
    case kResultMaybeProtected:
        return StepEnd::Protected;
    default:
        return StepEnd::Failed;
    }
}

namespace {

// Failed is dealt with before the table. Past that point only the blank check looks at `end`; the
// other steps take it as success.
Transition ChainStep(OperationCode step, StepEnd end, const ChainFlags& f) {
    if (end == StepEnd::Failed) return {{}, NextStep::Fail};
    switch (step) {
    case OperationCode::BlankCheck:
        switch (end) {
        case StepEnd::NotBlank:
            return {kChipNotBlankLine, f.autoSequence && !f.stopWhenNotBlank
                                           ? NextStep::EraseNotBlank
                                           : NextStep::FinishFailed};
        case StepEnd::Protected:
            return {{}, f.autoSequence ? NextStep::EraseProtected : NextStep::Fail};
        default:
            return {kChipBlankLine, f.autoSequence ? NextStep::Program : NextStep::Finish};
        }
    case OperationCode::Erase:
        return {kEraseSucceededLine, f.autoSequence ? NextStep::Program : NextStep::Finish};
    case OperationCode::ProgramFlash:
        // With NVM to follow, no success line is written yet; it comes once, when the NVM step
        // ends.
        if (f.includeNvm) return {{}, NextStep::ProgramNvm};
        [[fallthrough]];
    case OperationCode::ProgramNvm:
        if (f.autoSequence) return {{}, NextStep::Verify};
        return {kProgramSucceededLine, NextStep::Finish};
    case OperationCode::VerifyFlash:
        if (f.includeNvm) return {kFlashVerifiedLine, NextStep::VerifyNvm};
        return {kFlashVerifiedLine, f.autoSequence && f.writeOptionsLast ? NextStep::WriteOptions
                                                                         : NextStep::FinishGood};
    case OperationCode::VerifyNvm:
        return {kNvmVerifiedLine, f.autoSequence && f.writeOptionsLast ? NextStep::WriteOptions
                                                                       : NextStep::FinishGood};
    case OperationCode::WriteOptions:
        return {kOptionDataWrittenLine, f.autoSequence ? NextStep::FinishGood : NextStep::Finish};
    // The download chain never looks at autoSequence.
    case OperationCode::DownloadSetup:
        return {{}, NextStep::DownloadFlash};
    case OperationCode::DownloadFlash:
        return {{}, f.includeNvm ? NextStep::DownloadNvm : NextStep::FinishDownload};
    case OperationCode::DownloadNvm:
        return {{}, NextStep::FinishDownload};
    case OperationCode::ReadChipId:
        return {{}, f.autoSequence ? NextStep::FinishGood : NextStep::Finish};
    default:
        return {{}, NextStep::Finish};
    }
}

} // namespace

Transition NextAfter(OperationCode step, StepEnd end, const ChainFlags& f) {
    // Example: WriteOptions ends well with autoSequence and readUidLast set, so FinishGood becomes
    // ReadUid and the line stays. When ReadChipId then ends, its FinishGood is left alone; without
    // that exception the UID would be read again and again.
    Transition t = ChainStep(step, end, f);
    // The chip is good only once its UID is read.
    if (t.next == NextStep::FinishGood && f.autoSequence && f.readUidLast &&
        step != OperationCode::ReadChipId)
        t.next = NextStep::ReadUid;
    return t;
}

} // namespace korvel::operations
