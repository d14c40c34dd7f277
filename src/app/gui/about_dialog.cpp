/*
 * Builds the About box as one column of centred labels above an OK button that accepts the dialog.
 * The texts and sizes are fixed in the constructor, while the position is worked out again at each
 * showing.
 */
#include "app/gui/about_dialog.h"

#include "app/gui/control_factory.h"
#include "app/gui/qt_text.h"
#include "app/program_version.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace korvel::app {

namespace {

constexpr int kClientWidth = 383;
constexpr int kClientHeight = 234;

QLabel* CentredLabel(const QString& name, const QString& text, int pointSizeDelta,
                     QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    // The size is relative to the label's default font: the product line, with a delta of 3,
    // stands three points above the version and date, which pass 0.
    font.setPointSize(font.pointSize() + pointSizeDelta);
    label->setFont(font);
    return label;
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    SetUpDialog(*this, "AboutForm", "About", kClientWidth, kClientHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 20, 16, 16);
    layout->addWidget(CentredLabel("ProductName", kAboutProductLine, 3, this));
    layout->addSpacing(12);
    // The version this build states ("Version V1.1" for 1.1).
    layout->addWidget(CentredLabel("Version", "Version V" + FromView(ProgramVersion()), 0, this));
    layout->addWidget(CentredLabel("ReleaseDate", kAboutReleaseDate, 0, this));
    layout->addStretch(1);
    auto* ok = MakeOkButton("OKButton", this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}

void AboutDialog::showEvent(QShowEvent* event) {
    // Centred on the desktop, not on the window that opened it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        // The available geometry leaves out task bars and docks, so the centre is that of the
        // usable area. Without a primary screen the dialog keeps the position it has.
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

} // namespace korvel::app
