#pragma once
// The programming commands of the tool bar, the command menu and the command
// line, as far as they concern the core: each checks its preconditions in
// order (a message box for the first unmet one), reads the settings form into
// the settings record where the command needs it (a field that is not a
// number shows its message box and starts nothing), and starts the first step
// of its operation on the channels it drives.
//
// While any channel is busy every command is refused with a line and
// changes nothing; one that starts channels first freezes the job they run.
//
// What the window does around them (showing the chip setting page, moving the
// focus to the button panel, the read-address dialog) stays in the window,
// before it calls in here.

#include "images/sha256.h"
#include "operations/settings/program_settings.h"

namespace korvel::operations {

class Session;

struct CommandRun {
    // The preconditions were met and the settings read: the channels were
    // gone through (none may have been ready).
    bool checked = false;
    // The settings refresh changed the form (the count limit was switched
    // off): the window shows the form again.
    bool formChanged = false;
    int started = 0; // channels on which the first step was started
};

// Every channel drops its buffered bytes; each connected idle channel starts
// the automatic sequence with a blank check. Writes the separator line first.
CommandRun RunAutoProgram(Session& session, SettingsForm& form);
// Each connected idle channel downloads the project into the unit's storage.
// Writes the separator line first.
CommandRun RunDownload(Session& session, SettingsForm& form);
// Every channel drops its buffered bytes and any automatic sequence; each
// connected idle channel starts the single step. Erase and option writing
// need no object data; program and verify do.
CommandRun RunBlankCheck(Session& session, SettingsForm& form);
CommandRun RunErase(Session& session, SettingsForm& form);
CommandRun RunProgram(Session& session, SettingsForm& form);
CommandRun RunVerify(Session& session, SettingsForm& form);
CommandRun RunWriteOptionData(Session& session, SettingsForm& form);

// Channel 0 only, connected or not.
CommandRun RunReadNvmData(Session& session, SettingsForm& form);
CommandRun RunReadChipId(Session& session);
// Called after the read-address dialog closed, however it was closed: reads
// the range the application state holds.
CommandRun RunReadMemoryRange(Session& session);
// Channel 0 only. The settings are read before the chip is checked.
CommandRun RunReadChipMemory(Session& session, SettingsForm& form);

using FormCommand = CommandRun (*)(Session&, SettingsForm&);
// The hash of the job `command` would freeze from the loaded state and the
// form as they stand (the form read on a copy): the checks made before any
// port opens (two series numbering one job) hold the ledger to it. The form
// reads as numbers (checked before).
images::Sha256Digest PlannedJobHash(Session& session, const SettingsForm& form,
                                    FormCommand command);

} // namespace korvel::operations
