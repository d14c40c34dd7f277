#include "app/cli/image_command.h"

#include <memory>
#include <optional>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_surface.h"
#include "app/system_clock.h"
#include "images/bin_load_address.h"
#include "images/serial_number_text.h"
#include "link/serial_ports.h"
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

// The image command talks to no unit.
class NoPorts : public link::SerialPorts, public link::PortSource {
public:
    bool open(int, const std::string&) override { return false; }
    void close(int) override {}
    bool isOpen(int) const override { return false; }
    bool write(int, std::span<const std::uint8_t>) override { return false; }
    std::vector<std::string> usablePorts() override { return {}; }
};

std::optional<images::SaveFormat> FormatNamed(const std::string& name) {
    if (name == "bin") return images::SaveFormat::Binary;
    if (name == "hex") return images::SaveFormat::IntelHex;
    if (name == "srec") return images::SaveFormat::SRecord;
    return std::nullopt;
}

} // namespace

int RunImageCommand(const CliArguments& arguments, CliIo& io) {
    if (!arguments.has("--chip")) return UsageError(io, "image: --chip is required");
    std::optional<images::SaveFormat> format;
    if (arguments.has("--save")) {
        format = FormatNamed(arguments.last("--format"));
        if (!format) return UsageError(io, "image: --save needs --format bin, hex or srec");
    } else if (arguments.has("--format")) {
        return UsageError(io, "image: --format belongs to --save");
    }
    if (arguments.has("--bin-offset") && !arguments.has("--load") && !arguments.has("--load-more"))
        return UsageError(io, "image: --bin-offset belongs to --load or --load-more");

    NoPorts ports;
    SystemClock clock;
    CliSurface surface(io);
    operations::Engine engine(ports, ports, surface, clock);
    auto state = std::make_unique<operations::ApplicationState>(); // 4 MiB of image
    operations::ResetChipAndImages(*state);

    if (!operations::SelectChipByName(*state, engine, arguments.last("--chip"))) {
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
        return !operations::LoadObject(*state, engine, kind, path).messageBox;
    };

    if (arguments.has("--load") && !load(images::LoadKind::Fresh, arguments.last("--load")))
        return kExitRefused;
    for (const std::string& path : arguments.all("--load-more"))
        if (!load(images::LoadKind::More, path)) return kExitRefused;
    if (arguments.has("--load-nvm") &&
        operations::LoadNvmFile(*state, engine, arguments.last("--load-nvm")).messageBox)
        return kExitRefused;

    if (format) {
        if (!state->image.imageLoaded) {
            io.err << "korvel-qmt-cli: image: nothing loaded to save\n";
            return kExitRefused;
        }
        if (operations::SaveMain(*state, engine, arguments.last("--save"), *format).messageBox)
            return kExitRefused;
    }
    if (arguments.has("--save-nvm") &&
        operations::SaveNvm(*state, engine, arguments.last("--save-nvm")).messageBox)
        return kExitRefused;
    return kExitOk;
}

} // namespace korvel::app::cli
