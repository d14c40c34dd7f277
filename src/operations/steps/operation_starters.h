#pragma once
// The first step of every operation on one channel. A starter names the step
// in the channel's currentOperation, writes its start line, arms the
// watchdog and the progress bar, and sends the step's request built from the
// current chip, settings and images. The reply handlers call the same
// starters to chain the next step.
//
// A request the port does not take is not retried: the watchdog reports the
// channel timed out.

#include <array>
#include <cstdint>
#include <string_view>

#include "link/request_encoders.h"
#include "operations/engine/channel_state.h"

namespace korvel::operations {

class Engine;
class Session;

inline constexpr int kEraseWatchTicks = 2000;
// Block steps of the NVM: one 4096-byte block in 1024-byte units.
inline constexpr int kNvmSteps = 4;

enum class BlankCheckMode {
    Automatic, // the first step of automatic programming: the sequence goes on
    Single,    // leaves the channel's automatic-sequence flag as it is
};

// What every request of the current chip carries: its identification for the
// header, and a fresh chip block (setupRandom 0) with the image checksums.
link::ChipIdentification ChipIdentificationOf(Session& session);
std::array<std::uint8_t, link::kChipBlockSize> CurrentChipBlock(Session& session);
// A short request of the current chip on channel c: the two above and a
// command with its parameter.
void SendShortRequest(Session& session, int c, std::uint8_t command, std::uint16_t parameter);

void StartDownload(Session& session, int c);
void StartFlashDownload(Session& session, int c);
void StartNvmDownload(Session& session, int c);
void StartBlankCheck(Session& session, int c, BlankCheckMode mode);
void StartErase(Session& session, int c, std::string_view text);
void StartProgram(Session& session, int c, std::string_view text);
// Sends main-flash programming block `block` to channel c. The block that
// holds snAddress of a job with on-line serial numbers carries the channel's
// own number, reserved in the ledger first; when it cannot be reserved the
// channel fails and nothing is sent.
void SendProgramBlock(Session& session, int c, std::uint16_t block);
void StartNvmProgram(Session& session, int c);
void StartVerify(Session& session, int c);
void StartNvmVerify(Session& session, int c);
void StartOptionWrite(Session& session, int c);
void StartFlashRead(Session& session, int c);
// The last step of a good automatic sequence with "Record chip UID" on.
void StartUidRead(Session& session, int c);

} // namespace korvel::operations
