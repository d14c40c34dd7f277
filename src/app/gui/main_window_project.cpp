// The main window's project commands: "Save to Project File" (Ctrl+F2),
// "Load From Project File" (Ctrl+F3 and the tool button), and the project
// named on the command line. The core reads and writes; here the dialogs run
// and the widgets follow what was loaded.
#include <QLabel>
#include <QLineEdit>

#include "app/gui/control_changes_view.h"
#include "app/gui/hex_grid_model.h"
#include "app/gui/main_window.h"
#include "app/gui/settings_form_widgets.h"
#include "chips/family_setup.h"
#include "project/project_load.h"
#include "project/project_messages.h"
#include "project/project_save.h"

namespace korvel::app {

namespace {

constexpr FileDialogRequest kProjectSaveDialog{project::kSaveDialogFilter, 1,
                                               project::kDefaultExtension};
constexpr FileDialogRequest kProjectOpenDialog{project::kOpenDialogFilter, 1,
                                               project::kDefaultExtension};

} // namespace

void MainWindow::SavetoProjectFile1Click() {
    // Said before the file dialog, not after a name was chosen.
    const std::string_view refusal = project::ProjectSaveRefusal(session_->state());
    if (!refusal.empty()) {
        surface_->messageBox(std::string(refusal));
        return;
    }
    const FileChoice choice = saveFileChooser_(kProjectSaveDialog);
    if (choice.cancelled()) return;
    operations::SettingsForm form = ReadSettingsForm(*this);
    if (project::SaveProject(*session_, form, choice.path.toStdString()).formChanged)
        ShowSettingsForm(*this, form);
}

void MainWindow::LoadFromProjectFile1Click() {
    if (RefusedWhileBatchRuns()) return;
    const FileChoice choice = openFileChooser_(kProjectOpenDialog);
    if (choice.cancelled()) return;
    LoadProjectFile(choice.path.toStdString(), false);
}

void MainWindow::LoadProjectFile(const std::string& path, bool panelOnly) {
    operations::SettingsForm form = ReadSettingsForm(*this);
    const project::ProjectLoadResult result = project::LoadProject(
        *session_, form, path, {.panelOnly = panelOnly, .callerShowsSuccessBox = true});
    if (!result.ok()) return; // nothing changed; the lines (and box) said why
    const operations::ApplicationState& state = session_->state();
    chipPage_.modelField->setText(QString::fromStdString(state.modelFieldText));
    // The flash view already shows the project's image: the load refreshed
    // it after the model change, so it is not cleared here.
    if (result.modelChange && result.modelChange->ran)
        ApplyControlChanges(*this, result.modelChange->controls);
    // After the model's control changes: the project's settings win.
    ShowSettingsForm(*this, form);
    findChild<QLabel*>("lbFlashSize")
        ->setText(QString::fromStdString(chips::FlashSizeLabel(state.chip)));
    if (!panelOnly) surface_->messageBox(result.message);
}

} // namespace korvel::app
