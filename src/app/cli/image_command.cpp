/*
 * Selects a chip, loads files into the session's images and saves them again, without opening a
 * port here. The option checks come first, then the load, then the main-flash save and last the
 * NVM save. The first step that fails ends the command, and what was saved before it stays on
 * disk.
 */
#include "app/cli/image_command.h"

#include <memory>
#include <optional>

#include "app/cli/chip_image_options.h"
#include "app/cli/cli_commands.h"
#include "app/cli/cli_session.h"
#include "operations/application_state.h"
#include "operations/commands/image_commands.h"

namespace korvel::app::cli {

const CliOption kChipOption{"--chip", "NAME",
                            "The target model as the catalogue names it (see `chips`); "
                            "trailing spaces may be left out"};
const CliOption kLoadOption{"--load", "FILE",
                            "Object file to load (.hex, .s19/.s28/.s37, .bin), as \"Load "
                            "Object File\" does"};
const CliOption kBinOffsetOption{"--bin-offset", "ADDR",
                                 "Load address of .bin files, as typed into the load-address "
                                 "dialog (default: the flash start)"};
const CliOption kLoadMoreOption{"--load-more", "FILE",
                                "Object file laid over the loaded data, as \"Load More Data\" "
                                "does; may be repeated",
                                true};
const CliOption kLoadNvmOption{"--load-nvm", "FILE", "NVM data file to load"};
const CliOption kSaveOption{"--save", "FILE", "Save the main-flash image to FILE"};
const CliOption kFormatOption{"--format", "bin|hex|srec", "Format of --save (required with it)"};
const CliOption kSaveNvmOption{"--save-nvm", "FILE", "Save the NVM image (binary) to FILE"};

namespace {

// Also handed to SelectChipAndLoad as the status for a refusal, so a refused file and a failed
// save exit alike.
inline constexpr int kExitRefused = 1;

} // namespace

// Names match exactly and in lower case: "hex" gives Intel HEX, while "HEX" or "ihex" gives
// nullopt, which the caller reports as a usage error.
std::optional<images::SaveFormat> SaveFormatNamed(const std::string& name) {
    if (name == "bin") return images::SaveFormat::Binary;
    if (name == "hex") return images::SaveFormat::IntelHex;
    if (name == "srec") return images::SaveFormat::SRecord;
    return std::nullopt;
}

int RunImageCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    if (const auto usage = CheckChipImageOptions(arguments, io)) return *usage;
    std::optional<images::SaveFormat> format;
    // The format is settled before anything is loaded, so a wrong name costs no work. From here
    // on, a set format also stands for "--save was given".
    if (arguments.has("--save")) {
        format = SaveFormatNamed(arguments.last("--format"));
        if (!format) return UsageError(io, "--save needs --format bin, hex or srec");
    } else if (arguments.has("--format")) {
        return UsageError(io, "--format belongs to --save");
    }
    // The session's form: a load that brings NVM data checks its NVM box.
    operations::SettingsForm& form = run.session().form();
    if (const auto stop = SelectChipAndLoad(arguments, run, kExitRefused, form)) return *stop;

    operations::Session& session = run.session();
    const operations::ApplicationState* state = &session.state();
    if (format) {
        // Only the main-flash save asks for a loaded image; --save-nvm alone does not pass through
        // this check.
        if (!state->image.imageLoaded) {
            io.err << "korvel-qmt-cli: image: nothing loaded to save\n";
            return kExitRefused;
        }
        // A message box in the result is how a failed save shows here. The return also skips
        // --save-nvm, so no NVM file is written after a failed main save.
        if (operations::SaveMain(session, arguments.last("--save"), *format).messageBox)
            return kExitRefused;
    }
    if (arguments.has("--save-nvm") &&
        operations::SaveNvm(session, arguments.last("--save-nvm")).messageBox)
        return kExitRefused;
    return kExitOk;
}

} // namespace korvel::app::cli
