#pragma once
// Where a channel goes once a step has come to its end: the automatic
// programming sequence and the download chain in one table. A step's state is
// its currentOperation; the reply handlers classify the reply, ask here for
// the next step and carry it out.

#include <cstdint>
#include <string_view>

#include "operations/engine/operation_codes.h"

namespace korvel::operations {

// How a step ended, as far as the chains care.
enum class StepEnd : std::uint8_t {
    Done,      // success; for block steps the last block
    NotBlank,  // blank check: 0x15
    Protected, // blank check: 0x10, 0x13 or 0x5A
    Failed,    // any other failure
};

enum class NextStep : std::uint8_t {
    Finish,         // FinishOperation, ok
    FinishGood,     // CountGoodChip, then FinishOperation ok
    FinishFailed,   // FinishOperation, failed, no message of its own
    Fail,           // ReportResult with the reply's code
    FinishDownload, // FinishOperation ok, the download line, the finish-and-restart request
    Program,        // StartProgram "开始芯片编程..."
    EraseNotBlank,  // StartErase "芯片擦除..."
    EraseProtected, // StartErase "芯片已保护，擦除芯片..."
    ProgramNvm,     // StartNvmProgram
    Verify,         // StartVerify
    VerifyNvm,      // StartNvmVerify
    WriteOptions,   // StartOptionWrite
    ReadUid,        // StartUidRead, then FinishGood
    DownloadFlash,  // StartFlashDownload
    DownloadNvm,    // StartNvmDownload
};

struct ChainFlags {
    bool autoSequence = false;
    bool includeNvm = false;
    bool writeOptionsLast = false;
    // "非空报错退出": a chip that is not blank fails instead of being erased.
    bool stopWhenNotBlank = false;
    // "Record chip UID": a good automatic sequence reads the chip's UID last.
    bool readUidLast = false;
};

struct Transition {
    std::string_view line; // channel line written before the next step; may be empty
    NextStep next;
};

// The one transition function of both chains. Steps outside the chains (the
// reads) are not asked.
Transition NextAfter(OperationCode step, StepEnd end, const ChainFlags& flags);

// The blank check's reading of its result code.
StepEnd BlankCheckEnd(std::uint8_t result);

} // namespace korvel::operations
