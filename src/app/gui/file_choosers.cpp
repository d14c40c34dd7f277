/*
 * Turns a filter request into a Qt file dialog, runs it modally and hands back the chosen path
 * with a 1-based filter number. Opening and saving share one runner and differ only in the mode
 * they pass; the runner gets its entries from QtNameFilters and its extension from DefaultSuffix.
 * Cancelling gives an empty path and index 0.
 */
#include "app/gui/file_choosers.h"

#include "app/gui/qt_text.h"

#include <QFileDialog>

namespace korvel::app {

namespace {

FileChoice RunFileDialog(QWidget* parent, const FileDialogRequest& request,
                         QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    // Saving must also take a name that does not exist yet, while opening insists on an existing
    // file.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    const QStringList filters = QtNameFilters(request.filter);
    dialog.setNameFilters(filters);
    // An index outside the list, 0 included, leaves the dialog's own preselection in place.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    dialog.setDefaultSuffix(DefaultSuffix(request.defaultExtension));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return {dialog.selectedFiles().front(),
            static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1};
}

} // namespace

QStringList QtNameFilters(std::string_view filter) {
    const QStringList parts = FromView(filter).split(QLatin1Char('|'));
    QStringList filters;
    // Parts are taken in pairs, and a last description without patterns is dropped. "Binary
    // (*.bin)|*.BIN;*.DAT" becomes "Binary (*.BIN *.DAT)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        // The dialog lists the patterns after the description itself.
        QString description = parts[i].trimmed();
        if (description.endsWith(QLatin1Char(')')) && description.contains(QLatin1Char('(')))
            description = description.left(description.lastIndexOf(QLatin1Char('('))).trimmed();
        filters << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters;
}

QString DefaultSuffix(std::string_view defaultExtension) {
    const QString text = FromView(defaultExtension);
    // The last dot counts: "*.tar.gz" gives "gz".
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return {};
    const QString suffix = text.mid(dot + 1);
    return suffix.contains(QLatin1Char('*')) ? QString() : suffix;
}

FileChoice RunOpenFileDialog(QWidget* parent, const FileDialogRequest& request) {
    return RunFileDialog(parent, request, QFileDialog::AcceptOpen);
}

FileChoice RunSaveFileDialog(QWidget* parent, const FileDialogRequest& request) {
    return RunFileDialog(parent, request, QFileDialog::AcceptSave);
}

} // namespace korvel::app
