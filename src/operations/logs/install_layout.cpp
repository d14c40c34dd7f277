/*
 * Decides from the path of the program's folder, and one look at the disk, whether the program is
 * installed, and picks the firmware file to match. An empty `dataFolder` in the layout leaves only
 * the local copy.
 */
#include "operations/logs/install_layout.h"

#include <filesystem>
#include <system_error>

#include "operations/commands/startup.h"

namespace korvel::operations {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDataSubfolder = "korvel-qmt";

fs::path PathFromUtf8(std::string_view text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

} // namespace

InstallLayout InstallLayoutOf(std::string_view programDirectory) {
    if (programDirectory.empty()) return {};
    fs::path folder = PathFromUtf8(programDirectory).lexically_normal();
    // Normalising keeps a trailing separator, which makes the last component empty, so "bin" would
    // not be recognised without this step.
    if (folder.filename().empty()) folder = folder.parent_path(); // "/usr/bin/"
    if (folder.filename() != "bin") return {};
    const fs::path share = folder.parent_path() / "share";
    std::error_code ec;
    // With `ec`, a failing lookup counts as "not installed" instead of throwing.
    if (!fs::is_directory(share, ec)) return {};
    return {true, Utf8(share / kDataSubfolder) + "/"};
}

std::string FirmwareFilePath(const InstallLayout& layout,
                             const std::function<bool(const std::string&)>& fileExists) {
    const std::string local(kFirmwareFileName);
    if (fileExists(local) || layout.dataFolder.empty()) return local;
    const std::string installed = layout.dataFolder + local;
    return fileExists(installed) ? installed : local;
}

} // namespace korvel::operations
