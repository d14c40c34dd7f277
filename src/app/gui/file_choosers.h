#pragma once
// The open and save file dialogs of the main window (OpenDialog1,
// SaveDialog1). The window asks for a file through a replaceable function, so
// that tests choose files without a modal dialog.

#include <QString>
#include <QStringList>
#include <functional>
#include <string_view>

class QWidget;

namespace korvel::app {

// A dialog's filter as the program states it: pairs of description and
// patterns separated by "|", patterns within a pair by ";".
struct FileDialogRequest {
    std::string_view filter;
    int filterIndex = 1;               // 1-based entry preselected
    std::string_view defaultExtension; // "*.BIN": added to a name typed without one
};

struct FileChoice {
    QString path;        // empty when the dialog was cancelled
    int filterIndex = 0; // 1-based entry chosen
    bool cancelled() const { return path.isEmpty(); }
};

using FileChooser = std::function<FileChoice(const FileDialogRequest& request)>;

// The filter's entries as the Qt dialog takes them: "description (patterns)",
// the patterns a description names in parentheses replaced by the entry's
// own. "*.*" becomes "*", so that names without a dot are listed as well.
QStringList QtNameFilters(std::string_view filter);

// The suffix of "*.BIN": "BIN"; empty for "*.*" or no extension.
QString DefaultSuffix(std::string_view defaultExtension);

// The real dialogs, modal over `parent`.
FileChoice RunOpenFileDialog(QWidget* parent, const FileDialogRequest& request);
FileChoice RunSaveFileDialog(QWidget* parent, const FileDialogRequest& request);

} // namespace korvel::app
