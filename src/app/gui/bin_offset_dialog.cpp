/*
 * Asks for the address at which a raw binary file is loaded and leaves the reading and storing of
 * it to the functions in images. FormShow supplies the chip's geometry and refills the field; OK
 * then checks the typed text against that same geometry. The caller learns the outcome from the
 * dialog's result code.
 */
#include "app/gui/bin_offset_dialog.h"

#include "app/gui/control_factory.h"
#include "app/gui/qt_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "images/bin_load_address.h"
#include "images/serial_number_text.h"

namespace korvel::app {

namespace {

constexpr int kClientWidth = 320;
constexpr int kClientHeight = 130;

} // namespace

BinOffsetDialog::BinOffsetDialog(images::MemoryImage& image, MessageBoxFunction messageBox,
                                 QWidget* parent)
    : QDialog(parent), image_(image), messageBox_(std::move(messageBox)) {
    SetUpDialog(*this, "FormOfsAddr", FromView(images::kBinLoadAddressCaption), kClientWidth,
                kClientHeight);

    auto* layout = new QVBoxLayout(this);
    editOfsAddr_ = new QLineEdit("0x00008000", this);
    editOfsAddr_->setObjectName("EditOfsAddr");
    auto* label = new QLabel(FromView(images::kBinLoadAddressLabel), this);
    label->setObjectName("LabelEditOfsAddr");
    label->setBuddy(editOfsAddr_);
    auto* field = new QHBoxLayout;
    field->addWidget(label);
    field->addWidget(editOfsAddr_, 1);
    layout->addLayout(field);
    layout->addStretch(1);

    auto* ok = MakeOkButton("BitBtn1", this);
    connect(ok, &QPushButton::clicked, this, &BinOffsetDialog::BitBtn1Click);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}

void BinOffsetDialog::FormShow(const images::ImageGeometry& geometry) {
    // Kept for the OK handler, which needs the geometry of the chip shown now; the dialog is
    // reused, so an earlier chip's values would otherwise remain.
    geometry_ = geometry;
    editOfsAddr_->setText(QString::fromStdString(images::ShowBinLoadAddress(image_, geometry_)));
}

void BinOffsetDialog::BitBtn1Click() {
    const std::string text = editOfsAddr_->text().toStdString();
    if (images::AcceptBinLoadAddress(image_, geometry_, text)) {
        accept();
        return;
    }
    if (messageBox_) messageBox_(QString::fromStdString(images::ConversionErrorText(text)));
    // Closes with 2, distinct from QDialog's Rejected (0) and Accepted (1), so the caller can tell
    // a bad number from a plain close.
    done(NotANumber);
}

} // namespace korvel::app
