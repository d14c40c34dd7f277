#pragma once
// The batch: what runs on the channels between a command and the moment
// every channel is idle again. While it runs the loaded job may not change
// and no other operation may start; Stop ends it.

namespace korvel::operations {

class Engine;
class Session;

// Whether any channel runs an operation.
bool BatchRunning(const Engine& engine);

// When a batch runs: writes the refusal line (panel and status bar) and
// returns true; the caller then sends nothing and changes nothing.
bool RefuseWhileBatchRuns(Session& session);

// Esc, the Stop button, SIGINT/SIGTERM on the command line: every running
// channel ends failed with "Stopped by the operator."; nothing more is sent
// on it. Returns the number of channels stopped.
int StopBatch(Session& session);

} // namespace korvel::operations
