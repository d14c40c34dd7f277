#include "app/cli/operation_command.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/cli/chip_image_options.h"
#include "app/cli/cli_commands.h"
#include "app/cli/cli_session.h"
#include "app/cli/discover_command.h"
#include "app/cli/image_command.h"
#include "app/cli/operation_wait.h"
#include "app/cli/record_store.h"
#include "app/cli/run_summary.h"
#include "app/cli/serial_options.h"
#include "app/cli/settings_option.h"
#include "app/cli/store_options.h"
#include "app/cli/unit_discovery.h"
#include "app/record_clock.h"
#include "chips/family_setup.h"
#include "images/read_address.h"
#include "images/serial_number_text.h"
#include "images/sha256.h"
#include "logging/chip_record.h"
#include "operations/application_state.h"
#include "operations/commands/image_commands.h"
#include "operations/commands/operation_commands.h"
#include "operations/commands/preconditions.h"
#include "operations/settings/program_settings.h"
#include "operations/steps/chip_records.h"
#include "operations/steps/good_chips.h"

namespace korvel::app::cli {

const CliOption kAddressOption{"--address", "A",
                               "First address to read (decimal, or hexadecimal after 0x or $); "
                               "its low four bits are cleared"};
const CliOption kLengthOption{"--length", "L", "Bytes to read, 16 to 4096 (default 1024)"};
const CliOption kRecordsOption{
    "--records", "FILE",
    "Append one JSON line per chip that auto, program or verify finishes (offline: that the "
    "units finish on their own), good or failed, to FILE (made when missing; '-' for standard "
    "output). A file that cannot be written exits 2 before anything is sent"};

namespace {

using FormCommand = operations::CommandRun (*)(operations::Session&, operations::SettingsForm&);

// What a command line does around the core command.
struct Operation {
    FormCommand withForm = nullptr;                                  // or:
    operations::CommandRun (*plain)(operations::Session&) = nullptr; // no settings read
    bool savesFlash = false;
    bool readsRange = false;
    bool needsData = false; // the command checks for a chosen chip and loaded data
};

std::string CommandName(const CliIo& io) {
    return io.command != nullptr ? std::string(io.command->name) : std::string();
}

// What the command will read from the form when it starts, read once for
// the checks before anything is sent (on copies: the command itself reads
// the form again when it starts).
struct FormReading {
    operations::ProgramSettings settings;
    operations::SettingsRefresh refresh;
};

FormReading ReadForm(operations::Session& session, const operations::SettingsForm& form) {
    operations::SettingsForm scratchForm = form;
    FormReading reading{session.settings(), {}};
    reading.refresh =
        operations::RefreshSettings(scratchForm, session.state().chip.family, reading.settings);
    return reading;
}

// The refusals the core command would make after discovery, made before a
// port is opened: an unmet precondition, a serial-number field that is not
// a number. The exit status, or nothing when the command can start.
std::optional<int> CheckCommandWouldStart(CliSession& run, const Operation& operation,
                                          const operations::SettingsRefresh& refresh) {
    CliIo& io = run.io();
    if (operation.needsData) {
        if (const auto unmet = operations::UnmetPrecondition(run.session().state())) {
            io.err << "korvel-qmt-cli: " << CommandName(io) << ": " << *unmet << std::endl;
            return kExitUsage;
        }
    }
    // A command without settings does not read the form.
    if (operation.withForm == nullptr || refresh.ok()) return std::nullopt;
    io.err << "korvel-qmt-cli: " << CommandName(io) << ": " << refresh.message << std::endl;
    return kExitUsage;
}

// What the command line asks of the run, read before anything is loaded
// or opened.
struct RunOptions {
    int waitMs = kDefaultOperationWaitMs;
    int expectedUnits = 0;
    std::optional<images::SaveFormat> format; // --save's, for read-flash
    images::ReadAddressValues range;          // for read-address
};

std::optional<int> ReadSaveOptions(const CliArguments& arguments, CliIo& io, RunOptions& options) {
    if (!arguments.has(kSaveOption.name)) return UsageError(io, "--save is required");
    options.format = SaveFormatNamed(arguments.last(kFormatOption.name));
    if (!options.format) return UsageError(io, "--save needs --format bin, hex or srec");
    // Refused now, not after the whole chip was read.
    const std::string target = arguments.last(kSaveOption.name);
    const std::string problem = WriteTargetProblem(target, false);
    if (!problem.empty()) return UsageError(io, "--save " + target + ": " + problem);
    return std::nullopt;
}

std::optional<int> ReadRangeOptions(const CliArguments& arguments, CliIo& io, RunOptions& options) {
    if (!arguments.has(kAddressOption.name)) return UsageError(io, "--address is required");
    int length = images::kReadLengthDesignValue;
    if (arguments.has(kLengthOption.name)) {
        const std::string text = arguments.last(kLengthOption.name);
        const auto value = images::ReadInteger32Text(text);
        if (!value || *value < images::kReadLengthMin || *value > images::kReadLengthMax)
            return UsageError(io, "--length: '" + text + "' is not a length from 16 to 4096");
        length = static_cast<int>(*value);
    }
    const std::string address = arguments.last(kAddressOption.name);
    if (!images::AcceptReadAddressDialog(options.range, address, length))
        return UsageError(io, "--address: '" + address +
                                  "' is not an address (decimal, or hexadecimal after 0x "
                                  "or $, at most 32 bits)");
    return std::nullopt;
}

std::optional<int> ReadRunOptions(const CliArguments& arguments, CliIo& io,
                                  const Operation& operation, RunOptions& options) {
    if (arguments.has(kWaitOption.name) &&
        !ParseWaitMs(arguments.last(kWaitOption.name), options.waitMs))
        return UsageError(io, "--wait needs a number of milliseconds from 0 to 600000");
    if (const auto usage = CheckRunOptions(arguments, io, options.expectedUnits)) return *usage;
    if (const auto refused = CheckDatabaseFile(arguments, io)) return *refused;
    if (const auto usage = CheckChipImageOptions(arguments, io)) return *usage;
    {
        // The --set options are checked before anything is loaded or opened.
        operations::SettingsForm scratch;
        if (const auto usage = ApplySetOptions(arguments, io, scratch)) return *usage;
    }
    if (operation.savesFlash)
        if (const auto usage = ReadSaveOptions(arguments, io, options)) return *usage;
    if (operation.readsRange)
        if (const auto usage = ReadRangeOptions(arguments, io, options)) return *usage;
    return std::nullopt;
}
// The next run of a batch starts where this one stopped: the line that says
// where, its number taken before the ledger gives its untaken numbers back.
std::function<void()> NextSerialNumberLine(CliIo& io, operations::Session& session,
                                           const operations::SettingsForm& form,
                                           const std::string& firstSerial) {
    if (operations::SerialLedger* serials = session.serialLedger()) {
        const std::optional<std::uint32_t> next = serials->NextNumber();
        return [&io, next, series = serials->place().series] {
            if (next)
                io.out << "Next serial number: " << images::FormatSerialNumber(*next, false)
                       << " (series '" << series << "')" << std::endl;
        };
    }
    return [&io, &form, firstSerial] {
        if (form.serialStart.text != firstSerial)
            io.out << "Next serial number: " << form.serialStart.text
                   << " (--set SNEdit1=" << form.serialStart.text << ")" << std::endl;
    };
}

// Finds the units, starts the command on them and waits for every chip.
struct RunOutcome {
    int status = kExitOk;
    // false: the run stopped before any chip was started (its summary
    // printed); true: the summary is collected, to be printed.
    bool waited = false;
};

RunOutcome DiscoverStartAndWait(CliSession& run, const Operation& operation,
                                const RunOptions& options, operations::SettingsForm& form) {
    CliIo& io = run.io();
    operations::Session& session = run.session();
    const int found = DiscoverUnits(run, kDefaultDiscoveryWaitMs);
    if (run.signalStatus() != 0) return {SummariseRun(run, nullptr)};
    if (found == 0) {
        SummariseRun(run, nullptr);
        io.err << "korvel-qmt-cli: " << CommandName(io) << ": no unit found" << std::endl;
        return {kExitNoUnit};
    }
    if (options.expectedUnits != 0 && !EnoughUnits(run, options.expectedUnits)) {
        SummariseRun(run, nullptr);
        return {kExitNoUnit};
    }
    operations::HeldSerialNumberForm held(form);
    session.goodChips().setSerialNumberControls(&held);
    struct Unplug {
        operations::Session& session;
        ~Unplug() { session.goodChips().setSerialNumberControls(nullptr); }
    } unplug{session};

    // Watching before the start: a channel that fails while it starts (its
    // serial number refused, its request not taken) is a failed chip, not
    // one that was never started.
    OperationWait wait(run.engine());
    wait.followNewOperations();
    const operations::CommandRun started = operation.withForm != nullptr
                                               ? operation.withForm(session, form)
                                               : operation.plain(session);
    // Nothing was sent: the reason went out as a message box on stderr.
    if (!started.checked) return {kExitUsage};
    if (started.started == 0) {
        SummariseRun(run, nullptr);
        io.err << "korvel-qmt-cli: " << CommandName(io) << ": no unit was ready to start"
               << std::endl;
        return {kExitUnitFailed};
    }
    wait.run(options.waitMs);
    // A channel still running has its chip half done: it is ended here, and
    // recorded, rather than left to run on without a program listening.
    if (run.signalStatus() == 0) wait.cutOff(options.waitMs);
    // The lines are printed once the records are in (RunOperation): a chip
    // whose UID was seen before is said on its channel's line.
    run.summary().collect(run, &wait);
    run.markSummarised();
    return {kExitOk, true};
}

int RunOperation(const CliArguments& arguments, CliSession& run, const Operation& operation) {
    CliIo& io = run.io();
    RunOptions options;
    if (const auto usage = ReadRunOptions(arguments, io, operation, options)) return *usage;

    // The form as the window shows it after the chip choice (or as the
    // project left it), then the --set options.
    // The session's form: a load that brings NVM data checks its NVM box.
    operations::SettingsForm& form = run.session().form();
    if (const auto stop = SelectChipAndLoad(arguments, run, kExitUsage, form)) return *stop;
    operations::Session& session = run.session();
    if (operation.readsRange) session.state().readAddress = options.range;
    if (const auto usage = ApplySetOptions(arguments, io, form)) return *usage;
    const FormReading reading = ReadForm(session, form);
    if (const auto refused = CheckCommandWouldStart(run, operation, reading.refresh))
        return *refused;
    // The ledger is in place before anything is sent: a number is reserved
    // for each chip on line, or the run does not start.
    CliSerialLedger ledger(run);
    const std::string jobHash =
        operation.withForm != nullptr && form.serialNumbersOn.checked
            ? images::HexDigest(operations::PlannedJobHash(session, form, operation.withForm))
            : std::string();
    if (const auto stop = ledger.Open(arguments, form, reading.settings,
                                      operation.withForm == operations::RunDownload, jobHash))
        return *stop;
    std::unique_ptr<logging::RecordFile> records;
    if (const auto usage = OpenRecordsFile(arguments, io, records)) return *usage;

    run.summary().setJob(LoadedJob(arguments, run));
    SystemRecordClock recordClock;
    // Every record goes to the production store as well, off the units' path.
    std::optional<std::int64_t> runId;
    if (const operations::SerialLedger* serials = session.serialLedger())
        runId = serials->place().runId;
    CliRecordStore production(arguments, io, CommandName(io), runId, records.get());
    const operations::ChipRecords chipRecords(session, recordClock,
                                              [&](const logging::ChipRecord& record) {
                                                  run.summary().noteRecord(record);
                                                  production.Hand(record);
                                              });
    const auto downloadsRecorded = production.RecordDownloads(session, recordClock);

    const std::string firstSerial = form.serialStart.text;
    const RunOutcome outcome = DiscoverStartAndWait(run, operation, options, form);
    if (!outcome.waited) return outcome.status;
    const std::function<void()> nextSerialLine =
        NextSerialNumberLine(io, session, form, firstSerial);
    // The ledger's end and the last records go to the database side by side.
    if (operations::SerialLedger* serials = session.serialLedger()) serials->BeginFinish();
    const bool recordsKept = production.Finish(StopWait(run));
    for (const production::UidRepeat& repeat : production.uidRepeats())
        run.summary().noteUidRepeat(repeat);
    int status = run.summary().print(io);
    // A chip whose record is lost is not a clean run.
    if (!recordsKept) status = kExitUnitFailed;
    nextSerialLine();

    if (operation.savesFlash && status == kExitOk && run.signalStatus() == 0) {
        if (operations::SaveMain(session, arguments.last(kSaveOption.name), *options.format)
                .messageBox)
            return kExitUnitFailed;
    }
    return status;
}

} // namespace

std::optional<int> OpenRecordsFile(const CliArguments& arguments, CliIo& io,
                                   std::unique_ptr<logging::RecordFile>& records) {
    if (!arguments.has(kRecordsOption.name)) return std::nullopt;
    const std::string path = arguments.last(kRecordsOption.name);
    // Looked at first, as --summary-json and --save are: a FIFO, a device
    // or a folder is refused without being opened.
    if (const std::string problem = WriteTargetProblem(path, true); !problem.empty()) {
        io.err << "korvel-qmt-cli: " << CommandName(io) << ": Cannot write the records file "
               << path << ": " << problem << std::endl;
        return kExitUsage;
    }
    records = std::make_unique<logging::RecordFile>(path, io.out);
    if (records->isOpen()) return std::nullopt;
    io.err << "korvel-qmt-cli: " << CommandName(io) << ": "
           << logging::RecordFileErrorText(*records) << std::endl;
    return kExitUsage;
}

int RunAutoCommand(const CliArguments& a, CliSession& run) {
    return RunOperation(a, run, {.withForm = operations::RunAutoProgram, .needsData = true});
}
int RunDownloadCommand(const CliArguments& a, CliSession& run) {
    return RunOperation(a, run, {.withForm = operations::RunDownload, .needsData = true});
}
int RunBlankCheckCommand(const CliArguments& a, CliSession& run) {
    return RunOperation(a, run, {.withForm = operations::RunBlankCheck});
}
int RunEraseCommand(const CliArguments& a, CliSession& run) {
    return RunOperation(a, run, {.withForm = operations::RunErase});
}
int RunProgramCommand(const CliArguments& a, CliSession& run) {
    return RunOperation(a, run, {.withForm = operations::RunProgram, .needsData = true});
}
int RunVerifyCommand(const CliArguments& a, CliSession& run) {
    return RunOperation(a, run, {.withForm = operations::RunVerify, .needsData = true});
}
int RunWriteOptionsCommand(const CliArguments& a, CliSession& run) {
    return RunOperation(a, run, {.withForm = operations::RunWriteOptionData});
}
int RunReadNvmCommand(const CliArguments& a, CliSession& run) {
    return RunOperation(a, run, {.withForm = operations::RunReadNvmData});
}
int RunReadIdCommand(const CliArguments& a, CliSession& run) {
    return RunOperation(a, run, {.plain = operations::RunReadChipId});
}
int RunReadFlashCommand(const CliArguments& a, CliSession& run) {
    return RunOperation(a, run, {.withForm = operations::RunReadChipMemory, .savesFlash = true});
}
int RunReadAddressCommand(const CliArguments& a, CliSession& run) {
    return RunOperation(a, run, {.plain = operations::RunReadMemoryRange, .readsRange = true});
}

} // namespace korvel::app::cli
