/*
 * Starts the operator's commands in two shapes. Commands for many channels describe themselves in
 * a BatchCommand and share RunBatch, which refuses, checks, refreshes the settings, freezes the
 * job, consults the serial ledger, arms the summary and then walks the channels. The read commands
 * do their own, shorter opening and drive channel 0 directly. The command functions return a
 * CommandRun filled in as the steps pass, so an early return tells how far the command got.
 * PlannedJobHash repeats the settings path on copies and has to be kept in step with it.
 */
#include "operations/commands/operation_commands.h"

#include <string>
#include <utility>

#include "images/image_messages.h"
#include "link/request_layout.h"
#include "operations/commands/batch.h"
#include "operations/commands/job.h"
#include "operations/commands/preconditions.h"
#include "operations/engine/operation_codes.h"
#include "operations/engine/operator_texts.h"
#include "operations/ledger/serial_ledger.h"
#include "operations/session.h"
#include "operations/settings/serial_patch.h"
#include "operations/steps/operation_starters.h"

namespace korvel::operations {

namespace {

constexpr int kReadAddressBarPosition = 250;

// Looks at the chip alone, unlike CheckPreconditions, so commands that need no object data can run
// with no image loaded.
bool ChipChosen(Session& session) {
    if (session.state().chip.chipSelected) return true;
    session.surface().messageBox(std::string(kChooseAndConfirmChip));
    return false;
}

// Keep leaves includeNvm as it stands; ExcludeForSc can only clear it, never switch it on.
enum class NvmRule { Keep, ExcludeForSc };

// The SC family leaves its NVM out of these commands.
void ApplyNvmRule(ProgramSettings& settings, chips::ChipFamily family, NvmRule rule) {
    if (rule == NvmRule::ExcludeForSc && family == chips::ChipFamily::SC)
        settings.includeNvm = false;
}

// Reads the form into the record; false (after the field's box) when a field
// is not a number. The SC family leaves its NVM out of the commands that ask.
bool Refresh(Session& session, SettingsForm& form, NvmRule rule, CommandRun& run) {
    const chips::ChipFamily family = session.state().chip.family;
    const SettingsRefresh refresh = RefreshSettings(form, family, session.settings());
    // Copied before the outcome is tested, so the window learns of a changed form even when the
    // command stops here.
    run.formChanged = refresh.formChanged;
    if (!refresh.ok()) {
        session.surface().messageBox(refresh.message);
        return false;
    }
    // Serial numbers that would not advance, wrap, or land outside the flash.
    if (const std::string error = SerialNumberFormError(form, session.state().chip);
        !error.empty()) {
        session.surface().messageBox(error);
        return false;
    }
    // Comes after the refresh because both work on the session's own record: the rule has to have
    // the last word on includeNvm before the job is frozen from it.
    ApplyNvmRule(session.settings(), family, rule);
    return true;
}

// The channels about to start run this job and nothing else.
void Freeze(Session& session, CommandRun& run) {
    // checked is set at the freeze, before RunBatch consults the ledger. A run with checked true
    // and started 0 therefore means either a ledger refusal or no ready channel.
    session.FreezeJob();
    run.checked = true;
}

// False (after the line and the box) when the frozen job's serial numbers
// would repeat numbers another series gave it.
bool SeriesMayNumberTheJob(Session& session) {
    SerialLedger* ledger = session.serialLedger();
    // Without a ledger, or with numbering off, there is nothing to compare. The test reads the
    // frozen job and not the settings record, so it has to follow Freeze.
    if (ledger == nullptr || session.job().settings.snEnable != images::kSnEnabled) return true;
    const std::string overlap = ledger->OverlapRefusal(session.job());
    if (overlap.empty()) return true;
    const std::string line = "Serial numbers: " + overlap;
    session.engine().GeneralMessage(line);
    session.surface().messageBox(line);
    return false;
}

int ChannelCount(const Session& session) {
    return session.engine().link().channelCount;
}

// A channel with a unit attached but still busy is not ready, nor is an idle one without a unit.
bool Ready(Session& session, int c) {
    const ConstChannelState ch = session.engine().channel(c);
    return ch.link.connected && !ch.operation.busy;
}

void SetCode(Session& session, int c, OperationCode code) {
    session.engine().SetStep(c, CodeValue(code));
}

// What a command that starts every ready channel checks and does.
enum class Needs { Chip, ChipAndData };
enum class Channels {
    // The automatic sequence: every channel drops its buffered bytes.
    Automatic,
    // A download: only the channels that start are touched.
    ReadyOnly,
    // The single-step commands: every channel, busy ones included, drops its
    // buffered bytes and its automatic sequence (and with a timed bar has
    // its bar run by time).
    EachReady,
};
// Timed has an effect only together with Channels::EachReady, because RunBatch tests it inside
// that branch.
enum class Gauge { Keep, Timed };

// The commands below fill this by position. A new field has to be added to each of those lists in
// the same place, and start must not be left out, as RunBatch calls it without a null test.
struct BatchCommand {
    Needs needs;
    NvmRule nvm;
    bool separatorFirst; // a separator line in the panel before anything else
    Channels channels;
    Gauge gauge;
    // A plain function pointer: lambdas convert to it only as long as they capture nothing, so a
    // starter gets what it needs from the session and the channel number.
    void (*start)(Session&, int);
};

// The channels a command starts make up one batch, summarised at its end;
// armed before the first channel starts, as one may end at once.
CommandRun RunBatch(Session& session, SettingsForm& form, const BatchCommand& command) {
    CommandRun run;
    // Stands before the separator, the refresh and the freeze, so a refused command changes
    // neither the settings nor the job that the busy channels are running.
    if (RefuseWhileBatchRuns(session)) return run;
    if (command.separatorFirst) session.log().PlainLine(images::kSeparator);
    const bool ready =
        command.needs == Needs::ChipAndData ? CheckPreconditions(session) : ChipChosen(session);
    // The form is read only once the preconditions hold, so the operator sees one box at a time: a
    // missing chip hides a bad field until the chip is chosen.
    if (!ready || !Refresh(session, form, command.nvm, run)) return run;
    Freeze(session, run);
    if (!SeriesMayNumberTheJob(session)) return run;
    session.batchSummary().Arm();
    Engine& engine = session.engine();
    // Example with four channels, channel 1 busy and channel 2 not connected: channels 0 and 3
    // start and started becomes 2. Under EachReady, channels 1 and 2 still lose their buffered
    // bytes and automatic sequence, because that happens before the readiness test; under
    // ReadyOnly they are passed over untouched.
    for (int c = 0; c < ChannelCount(session); ++c) {
        if (command.channels != Channels::ReadyOnly) engine.ClearReceived(c);
        if (command.channels == Channels::EachReady) {
            if (command.gauge == Gauge::Timed) engine.SetTimedGauge(c, true);
            engine.SetAutoSequence(c, false);
        }
        if (!Ready(session, c)) continue;
        command.start(session, c);
        ++run.started;
    }
    // With no channel started, no operation will end and complete the batch, so the summary must
    // not stay armed.
    if (run.started == 0) session.batchSummary().Disarm();
    return run;
}

} // namespace

// Starts only the first step. The Automatic mode given to the blank check marks it as part of the
// sequence, and Channels::Automatic leaves out the SetAutoSequence(c, false) that the single steps
// get.
CommandRun RunAutoProgram(Session& session, SettingsForm& form) {
    return RunBatch(session, form,
                    {Needs::ChipAndData, NvmRule::ExcludeForSc, true, Channels::Automatic,
                     Gauge::Keep,
                     [](Session& s, int c) { StartBlankCheck(s, c, BlankCheckMode::Automatic); }});
}

// Keeps includeNvm for the SC family too, unlike the automatic sequence. RunBatch clears no
// receive buffer on this path, not even for the channels it starts.
CommandRun RunDownload(Session& session, SettingsForm& form) {
    return RunBatch(
        session, form,
        {Needs::ChipAndData, NvmRule::Keep, true, Channels::ReadyOnly, Gauge::Keep, StartDownload});
}

// Uses the same starter as RunAutoProgram; only the Single mode and the cleared automatic flag
// keep it to one step.
CommandRun RunBlankCheck(Session& session, SettingsForm& form) {
    return RunBatch(session, form,
                    {Needs::Chip, NvmRule::Keep, false, Channels::EachReady, Gauge::Keep,
                     [](Session& s, int c) { StartBlankCheck(s, c, BlankCheckMode::Single); }});
}

CommandRun RunErase(Session& session, SettingsForm& form) {
    return RunBatch(session, form,
                    {Needs::Chip, NvmRule::Keep, false, Channels::EachReady, Gauge::Keep,
                     [](Session& s, int c) { StartErase(s, c, kEraseChipLine); }});
}

// Excludes the NVM for SC, so it is also named in the list inside PlannedJobHash; the two have to
// change together.
CommandRun RunProgram(Session& session, SettingsForm& form) {
    return RunBatch(session, form,
                    {Needs::ChipAndData, NvmRule::ExcludeForSc, false, Channels::EachReady,
                     Gauge::Keep,
                     [](Session& s, int c) { StartProgram(s, c, kStartProgramLine); }});
}

// The one command here with a timed bar. It too excludes the NVM for SC and is named in
// PlannedJobHash.
CommandRun RunVerify(Session& session, SettingsForm& form) {
    return RunBatch(session, form,
                    {Needs::ChipAndData, NvmRule::ExcludeForSc, false, Channels::EachReady,
                     Gauge::Timed, StartVerify});
}

CommandRun RunWriteOptionData(Session& session, SettingsForm& form) {
    return RunBatch(
        session, form,
        {Needs::Chip, NvmRule::Keep, false, Channels::EachReady, Gauge::Keep, StartOptionWrite});
}

images::Sha256Digest PlannedJobHash(Session& session, const SettingsForm& form,
                                    FormCommand command) {
    // Form and settings are both copied, so the refresh and the NVM rule below leave the window's
    // form and the session's record as they were.
    SettingsForm scratch = form;
    ProgramSettings settings = session.settings();
    const chips::ChipFamily family = session.state().chip.family;
    RefreshSettings(scratch, family, settings);
    // The rule is recognised by comparing function pointers with the commands that pass
    // ExcludeForSc. If a command gets that rule but is not listed here, the planned hash for an SC
    // chip is made with the NVM setting kept, and can differ from the hash of the job really
    // frozen.
    const bool excludes =
        command == RunAutoProgram || command == RunProgram || command == RunVerify;
    ApplyNvmRule(settings, family, excludes ? NvmRule::ExcludeForSc : NvmRule::Keep);
    // Builds a job only to take its hash; the session's current job is not replaced.
    return FreezeJob(session.state(), settings, session.random())->hash;
}

CommandRun RunReadNvmData(Session& session, SettingsForm& form) {
    CommandRun run;
    if (RefuseWhileBatchRuns(session)) return run;
    if (!ChipChosen(session) || !Refresh(session, form, NvmRule::Keep, run)) return run;
    Freeze(session, run);
    constexpr int c = 0;
    session.log().GeneralMessage(kReadNvmDataLine);
    // Dropped before the request goes out, so bytes left from earlier traffic are not taken for
    // part of the answer.
    session.engine().ClearReceived(c);
    SetCode(session, c, OperationCode::ReadNvm);
    session.engine().SetAutoSequence(c, false);
    session.log().PlainLine("");
    session.engine().ArmStep(c, kDefaultWatchTicks, kNvmSteps);
    // SC has a read command of its own, sent with subcommand 0; other families use the general
    // chip function with a subcommand. The family comes from the frozen job. The request is sent
    // last, when code and watch are already set for the reply.
    const bool sc = session.job().chip.family == chips::ChipFamily::SC;
    SendShortRequest(session, c, sc ? link::kCmdReadNvm : link::kCmdChipFunction,
                     sc ? 0 : link::kSubReadNvm);
    run.started = 1;
    return run;
}

// Takes no form, so the job is frozen from the settings as they were last read.
CommandRun RunReadChipId(Session& session) {
    CommandRun run;
    if (RefuseWhileBatchRuns(session)) return run;
    if (!ChipChosen(session)) return run;
    Freeze(session, run);
    constexpr int c = 0;
    SetCode(session, c, OperationCode::ReadChipId);
    session.log().GeneralMessage(kReadChipLine);
    session.engine().ArmStep(c, kDefaultWatchTicks, session.job().flashSteps());
    SendShortRequest(session, c, link::kCmdChipFunction, link::kSubReadUid);
    run.started = 1;
    return run;
}

// Goes from the busy test straight to the freeze, with no look at chip or form. The freeze is
// still needed: the address and length below are taken from the job.
CommandRun RunReadMemoryRange(Session& session) {
    CommandRun run;
    if (RefuseWhileBatchRuns(session)) return run;
    Freeze(session, run);
    constexpr int c = 0;
    SetCode(session, c, OperationCode::ReadAddress);
    Engine& engine = session.engine();
    engine.ArmStep(c, kDefaultWatchTicks, session.job().flashSteps());
    // A copy is changed and stored through SetGauge, which keeps the gauge's other fields as
    // ArmStep left them.
    GaugeState g = engine.gauge(c);
    g.position = kReadAddressBarPosition;
    engine.SetGauge(c, g);
    const images::ReadAddressValues& range = session.job().readAddress;
    engine.sender(c).ReadAddress(ChipIdentificationOf(session), CurrentChipBlock(session),
                                 link::kCmdChipFunction, link::kSubReadAddress, range.readAddress,
                                 range.readLength);
    run.started = 1;
    return run;
}

CommandRun RunReadChipMemory(Session& session, SettingsForm& form) {
    CommandRun run;
    if (RefuseWhileBatchRuns(session)) return run;
    // As the form comes first, a missing chip can end the command with the settings already
    // refreshed and formChanged set, while checked stays false.
    if (!Refresh(session, form, NvmRule::Keep, run) || !ChipChosen(session)) return run;
    Freeze(session, run);
    constexpr int c = 0;
    StartFlashRead(session, c);
    run.started = 1;
    return run;
}

} // namespace korvel::operations
