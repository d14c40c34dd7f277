/*
 * Finds, reads and checks the units' firmware file. ReadFirmware() hands the checked firmware or a
 * reason back to its caller, while LoadFirmwareForDiscovery() puts the default file into the
 * session and carries on when that fails. Both test for existence first, so a missing file is told
 * apart from an unreadable one.
 */
#include "app/cli/firmware_option.h"

#include <QCoreApplication>
#include <filesystem>
#include <system_error>

#include "app/cli/cli_session.h"
#include "images/file_io.h"
#include "operations/commands/startup.h"
#include "operations/logs/install_layout.h"

namespace korvel::app::cli {

const CliOption kFirmwareOption{
    "--firmware", "FILE",
    "The units' firmware file (default KorvelQMT.FWR in the current folder, else in "
    "/usr/share/korvel-qmt/ for the installed program); a missing or invalid file exits 2 "
    "before anything is sent"};

namespace {

// The whole file, or why not; one byte past the largest firmware file, so
// that an oversized one is refused by the check with its size.
operations::FileRead ReadBytes(const std::string& path) {
    images::FileReadResult read =
        images::ReadWholeFile(path, link::firmware_file::kMaxFileSize + 1);
    return {std::move(read.bytes), read.ok ? std::string() : read.error};
}

// The error_code form does not throw: a path that cannot be examined counts as not there.
bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace

// Stops at the first failure: not found, not readable, then not valid. Each reason starts with the
// path, and why stays empty on success.
FirmwareRead ReadFirmware(const std::string& path) {
    if (!Exists(path)) return {std::nullopt, path + ": the file was not found"};
    const operations::FileRead read = ReadBytes(path);
    if (!read.error.empty()) return {std::nullopt, path + ": " + read.error};
    operations::FirmwareLoad load = operations::LoadFirmwareFile(read.bytes);
    if (!load.valid()) return {std::nullopt, path + ": " + load.reason};
    return {std::move(load.firmware), {}};
}

std::string DefaultFirmwarePath() {
    // applicationDirPath() needs the application object; without one the layout is worked out from
    // an empty directory name.
    const std::string programDirectory = QCoreApplication::instance() != nullptr
                                             ? QCoreApplication::applicationDirPath().toStdString()
                                             : std::string();
    return operations::FirmwareFilePath(operations::InstallLayoutOf(programDirectory), Exists);
}

void LoadFirmwareForDiscovery(CliSession& run) {
    const std::string path = DefaultFirmwarePath();
    if (!Exists(path)) return;
    const operations::FileRead read = ReadBytes(path);
    // An empty string means the file was taken. A read error and a refused file both end up as one
    // line for the panel, and discovery goes on either way.
    const std::string refused =
        read.error.empty() ? operations::UseFirmwareFile(run.session(), read.bytes)
                           : operations::FirmwareNotUsedLine("it cannot be read: " + read.error);
    if (!refused.empty()) run.engine().GeneralMessage(refused);
}

} // namespace korvel::app::cli
