#include "app/gui/read_address_dialog.h"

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
constexpr int kAddressMaxLength = 11; // the design text " 0x00000000"

QLabel* BuddyLabel(std::string_view caption, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(FromView(caption), parent);
    label->setObjectName("Label" + buddy->objectName());
    label->setBuddy(buddy);
    return label;
}

} // namespace

ReadAddressDialog::ReadAddressDialog(images::ReadAddressValues& values,
                                     MessageBoxFunction messageBox, QWidget* parent)
    : QDialog(parent), values_(values), messageBox_(std::move(messageBox)) {
    setObjectName("SetAddressForm");
    setWindowTitle(FromView(images::kReadAddressCaption));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);

    editAddr_ = new QLineEdit(" 0x00000000", this);
    editAddr_->setObjectName("EditAddr");
    editAddr_->setMaxLength(kAddressMaxLength);
    spinEditRd_ = new QSpinBox(this);
    spinEditRd_->setObjectName("SpinEditRD");
    spinEditRd_->setRange(images::kReadLengthMin, images::kReadLengthMax);
    spinEditRd_->setSingleStep(images::kReadLengthStep);
    spinEditRd_->setValue(images::kReadLengthDesignValue);

    auto* layout = new QGridLayout(this);
    layout->addWidget(BuddyLabel(images::kReadAddressLabel, editAddr_, this), 0, 0);
    layout->addWidget(editAddr_, 0, 1);
    layout->addWidget(BuddyLabel(images::kReadLengthLabel, spinEditRd_, this), 1, 0);
    layout->addWidget(spinEditRd_, 1, 1);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("BitBtnOK");
    ok->setDefault(true);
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
    if (messageBox_) messageBox_(QString::fromStdString(images::ConversionErrorText(text)));
    done(NotANumber);
}

} // namespace korvel::app
