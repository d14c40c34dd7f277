#pragma once
// Saving the job on screen as a project file: the chip, the settings as the
// controls show them, both images and their checksums.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "operations/application_state.h"
#include "operations/engine/random_source.h"
#include "operations/session.h"
#include "operations/settings/program_settings.h"

namespace korvel::project {

// Why no project can be saved yet, "未选择芯片型号！" or "未加载目标文件！";
// empty when a save may go ahead. The window asks before its file dialog.
std::string_view ProjectSaveRefusal(const operations::ApplicationState& state);

// The file's bytes for the job as it stands, with the settings record as it
// is (no refresh) and the display flags from the form, the chip and the record.
std::vector<std::uint8_t> EncodeProject(const operations::ApplicationState& state,
                                        const operations::ProgramSettings& settings,
                                        const operations::SettingsForm& form,
                                        operations::RandomSource& random);

struct ProjectSaveResult {
    bool saved = false;
    // What was shown: the refusal, the settings field that is not a number,
    // File "<path>" was not saved: <reason>., or "Created Project File : <path>".
    std::string message;
    bool formChanged = false; // the settings refresh changed the form: show it again
};

// Checks the refusals, reads the settings from `form`, and writes the file
// whole or not at all (an existing file stays as it was when the save fails).
// Every outcome is shown in a box; a written or failed save also as a line.
ProjectSaveResult SaveProject(operations::Session& session, operations::SettingsForm& form,
                              const std::string& path);

} // namespace korvel::project
