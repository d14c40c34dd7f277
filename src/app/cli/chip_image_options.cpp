/*
 * Turns the chip and file options of a command into a loaded session. CheckChipImageOptions looks
 * at the arguments alone and reports usage errors before the session is touched; SelectChipAndLoad
 * then fills the session, from a project or from a chip and its files, and relies on that check
 * having passed. Both return an exit code to stop with, or nothing to carry on. LoadedJob reads
 * the resulting state back, so it belongs after the loading.
 */
#include "app/cli/chip_image_options.h"

#include <string>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_session.h"
#include "app/cli/image_command.h"
#include "chips/family_setup.h"
#include "images/bin_load_address.h"
#include "images/file_io.h"
#include "images/serial_number_text.h"
#include "images/sha256.h"
#include "operations/application_state.h"
#include "operations/commands/image_commands.h"
#include "project/project_load.h"

namespace korvel::app::cli {

const CliOption kProjectOption{"--project", "FILE",
                               "A project file: its chip, settings and images take the place "
                               "of --chip and the --load options (--set applies on top)"};

// One option is enough, even one that cannot stand alone: --bin-offset by itself gives true here
// and is refused later by CheckChipImageOptions.
bool ChipOrFilesGiven(const CliArguments& arguments) {
    for (const CliOption* option : {&kChipOption, &kLoadOption, &kBinOffsetOption, &kLoadMoreOption,
                                    &kLoadNvmOption, &kProjectOption})
        if (arguments.has(option->name)) return true;
    return false;
}

JobSummary LoadedJob(const CliArguments& arguments, CliSession& run) {
    JobSummary job;
    const operations::ApplicationState& state = run.session().state();
    if (state.chip.chipSelected) job.chip = state.chip.name;
    const CliOption& file = arguments.has(kProjectOption.name) ? kProjectOption : kLoadOption;
    // The image is named only for --load or --project. With --load-more alone an image may be
    // loaded, yet the job keeps its chip and leaves the file and its hash unset.
    if (!arguments.has(file.name) || !state.image.imageLoaded) return job;
    // As the chip records name it: the file the job was loaded from.
    job.image = state.imagePath;
    job.imageSha256 = state.imageSha256;
    return job;
}

std::optional<int> CheckChipImageOptions(const CliArguments& arguments, CliIo& io) {
    if (arguments.has(kProjectOption.name)) {
        // The first conflict in this order is the one reported: --load and --chip beside --project
        // name --chip, whatever their order on the command line.
        for (const CliOption* other :
             {&kChipOption, &kLoadOption, &kBinOffsetOption, &kLoadMoreOption, &kLoadNvmOption})
            if (arguments.has(other->name))
                return UsageError(io, "--project takes the place of " + std::string(other->name));
        return std::nullopt;
    }
    if (!arguments.has(kChipOption.name)) return UsageError(io, "--chip or --project is required");
    if (arguments.has(kBinOffsetOption.name)) {
        if (!arguments.has(kLoadOption.name) && !arguments.has(kLoadMoreOption.name))
            return UsageError(io, "--bin-offset belongs to --load or --load-more");
        // It places binary files only: given with none, it would be ignored.
        bool binary = false;
        // One binary among the files is enough: --load a.hex --load-more b.bin passes, and the
        // offset then applies to b.bin only.
        for (const CliOption* load : {&kLoadOption, &kLoadMoreOption})
            for (const std::string& path : arguments.all(load->name))
                binary =
                    binary || images::ObjectFormatFromPath(path) == images::ObjectFormat::Binary;
        if (!binary)
            return UsageError(io, "--bin-offset places binary files (.bin), and no --load or "
                                  "--load-more names one");
        // The load-address dialog's own reading, checked before anything is loaded.
        const std::string offset = arguments.last(kBinOffsetOption.name);
        if (!images::ReadInteger32Text(offset))
            return UsageError(io, "--bin-offset: '" + offset +
                                      "' is not an address (decimal, or hexadecimal after 0x "
                                      "or $, at most 32 bits)");
    }
    return std::nullopt;
}

// An unknown chip name gives kExitUsage, a refused project or file gives refusedExit. Loading
// stops at the first refusal, and nothing here undoes the steps before it.
std::optional<int> SelectChipAndLoad(const CliArguments& arguments, CliSession& run,
                                     int refusedExit, operations::SettingsForm& form) {
    CliIo& io = run.io();
    operations::Session& session = run.session();
    operations::ApplicationState& state = session.state();
    // Session and form both start afresh, so nothing from an earlier job mixes with this one,
    // whichever branch follows.
    operations::ResetChipAndImages(session);
    form = operations::SettingsForm{};

    if (arguments.has(kProjectOption.name)) {
        // A refused project's message went out as its box, on stderr.
        if (!project::LoadProject(session, form, arguments.last(kProjectOption.name)).ok())
            return refusedExit;
        return std::nullopt;
    }

    const std::string chip = arguments.last(kChipOption.name);
    if (!operations::SelectChipByName(session, chip)) {
        io.err << "korvel-qmt-cli: " << (io.command != nullptr ? io.command->name : "")
               << ": no chip model named \"" << chip << "\" (korvel-qmt-cli chips lists them)\n";
        return kExitUsage;
    }
    // The controls the chip choice sets come first, as in the window: a load
    // afterwards may check the NVM box.
    operations::ApplyChipControls(form,
                                  chips::ApplyFamilySetup(state.chip, state.optionBytes).controls);
    // Needs the selected chip, so it cannot move above SelectChipByName.
    const images::ImageGeometry geometry = operations::GeometryOf(state.chip);
    const std::string offset = arguments.last(kBinOffsetOption.name);

    // Returns true when the file was loaded; a message box in the result counts as a refusal. For
    // a binary file the address is shown, then replaced by --bin-offset, and only then is the file
    // loaded. Every binary gets the same offset. It can still be refused here, because this step
    // also takes the chip's geometry, which the earlier check of the text did not have.
    auto load = [&](images::LoadKind kind, const std::string& path) {
        if (images::ObjectFormatFromPath(path) == images::ObjectFormat::Binary) {
            images::ShowBinLoadAddress(state.image, geometry);
            if (arguments.has(kBinOffsetOption.name) &&
                !images::AcceptBinLoadAddress(state.image, geometry, offset)) {
                io.err << images::ConversionErrorText(offset) << "\n";
                return false;
            }
        }
        return !operations::LoadObject(session, kind, path).messageBox;
    };

    // A repeated --load does not add up: only the last path is loaded. Each --load-more path is
    // loaded, in the order given, and after the fresh load that it adds to.
    if (arguments.has(kLoadOption.name) &&
        !load(images::LoadKind::Fresh, arguments.last(kLoadOption.name)))
        return refusedExit;
    for (const std::string& path : arguments.all(kLoadMoreOption.name))
        if (!load(images::LoadKind::More, path)) return refusedExit;
    if (arguments.has(kLoadNvmOption.name) &&
        operations::LoadNvmFile(session, arguments.last(kLoadNvmOption.name)).messageBox)
        return refusedExit;
    return std::nullopt;
}

} // namespace korvel::app::cli
