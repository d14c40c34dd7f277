/*
 * Saves the job a command line describes as a project file, and prints what such a file holds.
 * Saving checks the options, lets the chip choice and the load fill the session and its form, then
 * hands both to project::SaveProject. Showing reads the file and applies it to a second session
 * with its output kept apart, so the checksums and settings printed are the ones a real load
 * arrives at.
 */
#include "app/cli/project_command.h"

#include <cstdio>
#include <sstream>
#include <string>

#include "app/cli/chip_image_options.h"
#include "app/cli/cli_commands.h"
#include "app/cli/cli_session.h"
#include "app/cli/settings_option.h"
#include "chips/family_setup.h"
#include "operations/commands/image_commands.h"
#include "operations/settings/settings_controls.h"
#include "project/project_load.h"
#include "project/project_save.h"

namespace korvel::app::cli {

const CliOption kOutOption{"--out", "FILE", "The project file to write (replaced whole)"};

namespace {

constexpr int kExitNotSaved = 1;
constexpr int kExitUnreadable = 1;

// The digits are a least width, filled with zeros: Hex(0x1f, 4) gives 0x001f.
std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, static_cast<unsigned>(value));
    return text;
}

// The --set options that take a form shown after choosing the project's
// chip to the settings the project holds.
std::string SetOptionsFor(const operations::SettingsForm& form,
                          const operations::SettingsForm& chosen) {
    std::string text;
    for (const operations::SettingsControl& control : operations::SettingsControls()) {
        const std::string value = operations::ControlValue(form, control.name);
        // A control equal to the chip's own choice is left out, so the text holds just what has to
        // be set on top of that choice.
        if (value == operations::ControlValue(chosen, control.name)) continue;
        text += " --set " + std::string(control.name) + "=" + value;
    }
    return text.empty() ? " (none: the settings the chip choice gives)" : text;
}

} // namespace

int RunProjectSaveCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    if (!arguments.has(kOutOption.name)) return UsageError(io, "--out is required");
    if (const auto usage = CheckChipImageOptions(arguments, io)) return *usage;
    {
        // A trial on a form that is thrown away: a bad --set ends the command before a chip is
        // chosen or a file loaded.
        operations::SettingsForm scratch;
        if (const auto usage = ApplySetOptions(arguments, io, scratch)) return *usage;
    }
    // The session's form: a load that brings NVM data checks its NVM box.
    operations::SettingsForm& form = run.session().form();
    if (const auto stop = SelectChipAndLoad(arguments, run, kExitNotSaved, form)) return *stop;
    // Applied to the real form last, so that a --set has the final word over what the chip choice
    // and the load put there.
    if (const auto usage = ApplySetOptions(arguments, io, form)) return *usage;
    // Every outcome is shown as a box (stderr) and, when written or failed, a line.
    return project::SaveProject(run.session(), form, arguments.last(kOutOption.name)).saved
               ? kExitOk
               : kExitNotSaved;
}

int RunProjectShowCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    if (!arguments.has(kProjectOption.name)) return UsageError(io, "a project FILE is required");
    const std::string path = arguments.last(kProjectOption.name);
    project::ProjectFileRead file = project::ReadProjectFile(path);
    if (!file.ok()) {
        io.err << "korvel-qmt-cli: project show: " << file.message << std::endl;
        return kExitUnreadable;
    }
    // The settings come out of the whole load, done quietly in a session of
    // its own: the same code a --project option runs.
    std::ostringstream quiet;
    // Both streams lead into one buffer that is not printed, so boxes and lines of this load stay
    // out of the report.
    CliIo quietIo{quiet, quiet, io.command};
    CliSession scratch(quietIo, {});
    operations::SettingsForm form;
    project::ApplyProject(scratch.session(), form, file.read.contents);
    const auto& state = scratch.session().state();
    // The baseline for the Settings line: a fresh form given just the controls of the chip's
    // family setup, worked out from the chip and option bytes the load left in the state.
    operations::SettingsForm chosen;
    operations::ApplyChipControls(chosen,
                                  chips::ApplyFamilySetup(state.chip, state.optionBytes).controls);

    const project::ProjectHeader& h = file.read.contents.header;
    const std::size_t flashBytes = file.read.contents.flashBytes;
    const std::size_t nvmBytes = file.read.contents.nvmBytes;
    // The flash range ends on its last byte, hence the minus one: 0x10000 bytes from 0 print as
    // 0x00000000 .. 0x0000ffff (64 KiB).
    io.out << "Project: " << path << "\n"
           << "Chip: " << h.chipName << "\n"
           << "Programmer model: " << h.programmerModelName << "\n"
           << "Flash: " << Hex(h.flashStart, 8) << " .. "
           << Hex(static_cast<std::uint32_t>(h.flashStart + flashBytes - 1), 8) << " ("
           << flashBytes / 1024 << " KiB)\n"
           << "NVM: " << nvmBytes << " bytes at " << Hex(h.nvmStart, 8) << "\n"
           << "Loaded data: " << Hex(h.loadedStart, 8) << " .. " << Hex(h.loadedEnd, 8) << "\n"
           << "Flash CRC: " << Hex(state.image.flashCrc, 4)
           << "  ACC: " << Hex(state.image.flashAcc, 4) << "\n"
           << "NVM CRC: " << Hex(state.image.nvmCrc, 4) << "  ACC: " << Hex(state.image.nvmAcc, 4)
           << "\n"
           << "Product: " << h.productText << "\n"
           << "Settings:" << SetOptionsFor(form, chosen) << "\n";
    io.out.flush();
    return kExitOk;
}

} // namespace korvel::app::cli
