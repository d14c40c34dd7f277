/*
 * Asks for an address and a length, starting from the caller's values. The constructor builds the
 * fields and then fills them from values_; the OK click hands the typed text and the spin value to
 * images::AcceptReadAddressDialog, whose answer decides whether the dialog ends as Accepted. On a
 * refusal the conversion error is shown and the dialog still closes, with NotANumber as its
 * result.
 */
#include "app/gui/read_address_dialog.h"

#include "app/gui/control_factory.h"
#include "app/gui/qt_text.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "images/serial_number_text.h"

namespace korvel::app {

namespace {

constexpr int kClientWidth = 360;
constexpr int kClientHeight = 150;
// One leading space, "0x" and eight digits: 1 + 2 + 8 = 11 characters.
constexpr int kAddressMaxLength = 11; // the design text " 0x00000000"

} // namespace

ReadAddressDialog::ReadAddressDialog(images::ReadAddressValues& values,
                                     MessageBoxFunction messageBox, QWidget* parent)
    : QDialog(parent), values_(values), messageBox_(std::move(messageBox)) {
    SetUpDialog(*this, "SetAddressForm", FromView(images::kReadAddressCaption), kClientWidth,
                kClientHeight);

    editAddr_ = new QLineEdit(" 0x00000000", this);
    editAddr_->setObjectName("EditAddr");
    editAddr_->setMaxLength(kAddressMaxLength);
    spinEditRd_ = new QSpinBox(this);
    spinEditRd_->setObjectName("SpinEditRD");
    // The range goes in before the value, since a spin box clamps to its range and starts with 0
    // to 99.
    spinEditRd_->setRange(images::kReadLengthMin, images::kReadLengthMax);
    spinEditRd_->setSingleStep(images::kReadLengthStep);
    spinEditRd_->setValue(images::kReadLengthDesignValue);

    auto* layout = new QGridLayout(this);
    layout->addWidget(MakeLabel(images::kReadAddressLabel, editAddr_, this), 0, 0);
    layout->addWidget(editAddr_, 0, 1);
    layout->addWidget(MakeLabel(images::kReadLengthLabel, spinEditRd_, this), 1, 0);
    layout->addWidget(spinEditRd_, 1, 1);
    auto* ok = MakeOkButton("BitBtnOK", this);
    connect(ok, &QPushButton::clicked, this, &ReadAddressDialog::BitBtnOKClick);
    layout->setRowStretch(2, 1);
    layout->addWidget(ok, 3, 0, 1, 2, Qt::AlignHCenter);

    const images::ReadAddressFields fields = images::ShowReadAddressDialog(values_);
    editAddr_->setText(QString::fromStdString(fields.editAddr));
    spinEditRd_->setValue(fields.spinEditRd);
}

void ReadAddressDialog::BitBtnOKClick() {
    const std::string text = editAddr_->text().toStdString();
    if (images::AcceptReadAddressDialog(values_, text, spinEditRd_->value())) {
        accept();
        return;
    }
    // An empty messageBox_ skips the message; the result code still tells the caller.
    if (messageBox_) messageBox_(QString::fromStdString(images::ConversionErrorText(text)));
    done(NotANumber);
}

} // namespace korvel::app
