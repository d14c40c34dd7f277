#include "app/cli/image_command.h"

#include <memory>
#include <optional>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_session.h"
#include "images/bin_load_address.h"
#include "images/serial_number_text.h"
#include "operations/application_state.h"
#include "operations/image_commands.h"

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
                                "does; may be repeated"};
const CliOption kLoadNvmOption{"--load-nvm", "FILE", "NVM data file to load"};
const CliOption kSaveOption{"--save", "FILE", "Save the main-flash image to FILE"};
const CliOption kFormatOption{"--format", "bin|hex|srec", "Format of --save (required with it)"};
const CliOption kSaveNvmOption{"--save-nvm", "FILE", "Save the NVM image (binary) to FILE"};

namespace {

inline constexpr int kExitRefused = 1;

std::optional<images::SaveFormat> FormatNamed(const std::string& name) {
    if (name == "bin") return images::SaveFormat::Binary;
    if (name == "hex") return images::SaveFormat::IntelHex;
    if (name == "srec") return images::SaveFormat::SRecord;
    return std::nullopt;
}

} // namespace

int RunImageCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    if (!arguments.has("--chip")) return UsageError(io, "--chip is required");
    std::optional<images::SaveFormat> format;
    if (arguments.has("--save")) {
        format = FormatNamed(arguments.last("--format"));
        if (!format) return UsageError(io, "--save needs --format bin, hex or srec");
    } else if (arguments.has("--format")) {
        return UsageError(io, "--format belongs to --save");
    }
    if (arguments.has("--bin-offset")) {
        if (!arguments.has("--load") && !arguments.has("--load-more"))
            return UsageError(io, "--bin-offset belongs to --load or --load-more");
        // The load-address dialog's own reading, checked before anything is loaded.
        const std::string offset = arguments.last("--bin-offset");
        if (!images::ReadInteger32Text(offset))
            return UsageError(io, "--bin-offset: '" + offset +
                                      "' is not an address (decimal, or hexadecimal after 0x "
                                      "or $, at most 32 bits)");
    }

    operations::Session& session = run.session();
    operations::ApplicationState* state = &session.state();
    operations::ResetChipAndImages(session);

    if (!operations::SelectChipByName(session, arguments.last("--chip"))) {
        io.err << "korvel-qmt-cli: image: no chip model named \"" << arguments.last("--chip")
               << "\" (korvel-qmt-cli chips lists them)\n";
        return kExitUsage;
    }
    const images::ImageGeometry geometry = operations::GeometryOf(state->chip);

    auto load = [&](images::LoadKind kind, const std::string& path) {
        if (images::ObjectFormatFromPath(path) == images::ObjectFormat::Binary) {
            images::ShowBinLoadAddress(state->image, geometry);
            if (arguments.has("--bin-offset") &&
                !images::AcceptBinLoadAddress(state->image, geometry,
                                              arguments.last("--bin-offset"))) {
                io.err << images::ConversionErrorText(arguments.last("--bin-offset")) << "\n";
                return false;
            }
        }
        return !operations::LoadObject(session, kind, path).messageBox;
    };

    if (arguments.has("--load") && !load(images::LoadKind::Fresh, arguments.last("--load")))
        return kExitRefused;
    for (const std::string& path : arguments.all("--load-more"))
        if (!load(images::LoadKind::More, path)) return kExitRefused;
    if (arguments.has("--load-nvm") &&
        operations::LoadNvmFile(session, arguments.last("--load-nvm")).messageBox)
        return kExitRefused;

    if (format) {
        if (!state->image.imageLoaded) {
            io.err << "korvel-qmt-cli: image: nothing loaded to save\n";
            return kExitRefused;
        }
        if (operations::SaveMain(session, arguments.last("--save"), *format).messageBox)
            return kExitRefused;
    }
    if (arguments.has("--save-nvm") &&
        operations::SaveNvm(session, arguments.last("--save-nvm")).messageBox)
        return kExitRefused;
    return kExitOk;
}

} // namespace korvel::app::cli
