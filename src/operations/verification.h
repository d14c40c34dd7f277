#pragma once
// Chip data against the images: one main-flash block or the NVM data, with a
// question box (Yes / Abort) for every difference the operator is shown.
//
// While a box is open the channel's watchdog is held, and the bytes compared
// are the caller's copy: a reply decoded meanwhile cannot change them.

#include <cstdint>
#include <span>

namespace korvel::operations {

class Session;

enum class Verdict : std::uint8_t {
    Match,
    Mismatch,
    // The channel's step was ended or replaced while a box was open: the
    // comparison is over and nothing may follow it.
    Abandoned,
};

// The 4096 chip bytes of channel c's current block (blockIndex) against the
// main image at blockIndex * 1024, row by row: at a difference Abort stops at
// once, Yes shows the rest of the same 16-byte row and then stops. Image
// bytes past the end of the image count as 0, as the block encoders send them.
Verdict VerifyFlashBlock(Session& session, int c, std::span<const std::uint8_t, 4096> chip);

// The first nvmSize chip bytes against the NVM image: Abort stops at once,
// Yes goes on to the end. `chip` holds at least nvmSize bytes.
Verdict VerifyNvm(Session& session, int c, std::span<const std::uint8_t> chip);

} // namespace korvel::operations
