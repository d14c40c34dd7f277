#pragma once
// Loading a project into a session: the file is read and checked whole, and
// only a file that passes every check changes anything. The window calls it
// with the chosen file, the start-up with the first command-line parameter,
// the command line with --project.

#include <optional>
#include <string>

#include "chips/family_setup.h"
#include "operations/session.h"
#include "operations/settings/program_settings.h"
#include "project/project_file.h"

namespace korvel::project {

struct ProjectFileRead {
    ProjectReadResult read;
    // What to report: "Project File Open Success!", "Not Valid Dantek Project
    // File!", "Project File Data Has Been Corrupted!", or, for a file that
    // could not be read, File "<path>" was not loaded: <reason>.
    std::string message;
    bool ok() const { return read.ok(); }
};

// Reads and checks a file without touching any state (`project show`).
ProjectFileRead ReadProjectFile(const std::string& path);

struct ProjectLoadOptions {
    // A project named on the command line at start-up: the result goes to the
    // information panel only, without a message box.
    bool panelOnly = false;
    // The caller shows the success box itself, once its own widgets show the
    // project (a window); a failure's box is shown here all the same.
    bool callerShowsSuccessBox = false;
};

struct ProjectLoadResult {
    ProjectStatus status = ProjectStatus::Success;
    std::string message; // as ProjectFileRead::message; also a line and, unless panelOnly, a box
    // The model field's change handler, when the project's chip differs from
    // the one shown: a window applies these control changes first and then
    // writes the form back (the form already holds their check states, and
    // the restored settings on top).
    std::optional<chips::ModelFieldChange> modelChange;
    bool ok() const { return status == ProjectStatus::Success; }
};

// Writes "Load Dantek Project file of "<path>" at <date>", reads the file and
// reports the result. On success the chip, both images, the checksums, the
// settings record and `form` (the settings controls) become the project's,
// the chip is selected and the data count as loaded, and only then is the
// success reported; otherwise nothing but the lines and the box changed.
ProjectLoadResult LoadProject(operations::Session& session, operations::SettingsForm& form,
                              const std::string& path, const ProjectLoadOptions& options = {});

// The apply step on its own, for contents that ReadProject accepted.
std::optional<chips::ModelFieldChange> ApplyProject(operations::Session& session,
                                                    operations::SettingsForm& form,
                                                    const ProjectContents& contents);

} // namespace korvel::project
