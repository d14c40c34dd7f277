#pragma once
// A shift makes and frees millions of small blocks. The C library keeps
// freed pages for reuse, and between the blocks still in use they add up:
// the resident size creeps up over hours though the live data does not.

namespace korvel::app {

// How often the window hands free pages back.
inline constexpr int kFreeMemoryIntervalMs = 60'000;

// Hands the allocator's free pages back to the system, where it can.
void ReturnFreeMemory();

} // namespace korvel::app
