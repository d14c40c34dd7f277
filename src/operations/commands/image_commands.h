#pragma once
// The chip and image commands shared by the window and the command line: they
// run the core flows and put their lines, boxes, status texts and view
// refreshes on the session's surface. The report is returned as well, for
// callers that want to know what happened.

#include <optional>
#include <string>
#include <string_view>

#include "chips/family_setup.h"
#include "images/constant_data.h"
#include "images/image_load.h"
#include "images/image_report.h"
#include "images/image_save.h"
#include "operations/application_state.h"
#include "operations/session.h"

namespace korvel::operations {

// Start-up reset of the chip state (to `family`) and the images' load flags.
chips::ChipStartupState ResetChipAndImages(ApplicationState& state,
                                           chips::ChipFamily family = chips::ChipFamily::CPT);
// The same for a whole run: also seeds the settings record as the reset
// leaves it (model code, bytes 32..37 cleared, serial-number address).
chips::ChipStartupState ResetChipAndImages(Session& session,
                                           chips::ChipFamily family = chips::ChipFamily::CPT);

// Shows the model name after the selection dialog (or a project load): runs
// the change handler when the text changed, writes its message line and seeds
// the settings record from the new family.
std::optional<chips::ModelFieldChange> ShowSelectedModel(Session& session);

// Selects a catalogued model by name as confirming the selection dialog does.
// False (and nothing changed) when no model has that name.
bool SelectChipByName(Session& session, std::string_view name);

// Puts a report's lines, box, status texts and view refreshes on the surface
// and takes over its option area and object file name. Returns true when the
// report carries no refusal (no message box).
bool ApplyImageReport(Session& session, const images::ImageReport& report);

// The file the loaded image came from (an object file or a project): its
// path and the SHA-256 of its bytes as they are now, which every chip
// record of a job made from it carries. Forgotten when the image no longer
// comes from a file.
void NoteImageFile(ApplicationState& state, const std::string& path);
void ForgetImageFile(ApplicationState& state);

// "Load Object File" / "Load More Data" once the dialogs are done (a raw
// binary's load address already in state.image.binOffset).
images::ImageReport LoadObject(Session& session, images::LoadKind kind, const std::string& path);
images::ImageReport LoadNvmFile(Session& session, const std::string& path);
images::ImageReport SaveMain(Session& session, const std::string& path, images::SaveFormat format);
images::ImageReport SaveNvm(Session& session, const std::string& path);

// After constant data were written into an image: that image's view. The
// flash checksums stay those of the object file; NVM data are shown with the
// NVM view's usual checksum lines.
images::ImageReport ConstantDataPlaced(Session& session,
                                       const images::ConstantDataPlacement& placement);

// The CPT option area in the NVM view, after the option byte wizard gave its
// bytes back to the NVM image.
images::ImageReport ShowOptionView(Session& session);

} // namespace korvel::operations
