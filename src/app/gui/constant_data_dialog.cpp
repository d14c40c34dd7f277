/*
 * Lets the operator place constant data at an address in the main or NVM image. The dialog holds
 * little logic: form() gathers the fields into a plain struct, the functions in images work on it,
 * and setForm() writes a changed struct back. FormShow has to run before each showing, because the
 * later handlers use the chip it stores. On OK the result decides whether the data is written, the
 * dialog closes, or the operator is sent back to a field.
 */
#include "app/gui/constant_data_dialog.h"

#include "app/gui/control_factory.h"
#include "app/gui/qt_text.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

#include "app/gui/radio_group.h"

namespace korvel::app {

namespace {

// The data field takes letters in upper case, typed or pasted.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    // QValidator may rewrite the input it is given, which is how the letters change while typing.
    // No text is refused here; whether it fits the chosen format is left to the OK handler.
    State validate(QString& input, int& /*pos*/) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

} // namespace

ConstantDataDialog::ConstantDataDialog(images::MemoryImage& image, MessageBoxFunction messageBox,
                                       QWidget* parent)
    : QDialog(parent), image_(image), messageBox_(std::move(messageBox)) {
    SetUpDialog(*this, "ConfigSNForm", FromView(images::kConfigSNCaption),
                images::kConfigSNClientWidth, images::kConfigSNClientHeight);

    addrEditSN_ = new QLineEdit(FromView(images::kAddrEditSNDesignText), this);
    addrEditSN_->setObjectName("AddrEditSN");
    addrEditSN_->setMaxLength(images::kAddrEditSNMaxLength);

    // The order of the items matters: the index is cast to and from ConstantDataArea, here and in
    // form() and setForm(). The format group below depends on ConstantDataFormat in the same way.
    radioGrpSN_ = new RadioGroup("RadioGrpSN", FromView(images::kRadioGrpSNCaption),
                                 {FromView(images::kMainAreaItem), FromView(images::kNvmAreaItem)},
                                 static_cast<int>(images::ConstantDataArea::MainFlash), this);
    connect(radioGrpSN_, &RadioGroup::itemClicked, this, &ConstantDataDialog::RadioGrpSNClick);
    radioGroupFM_ =
        new RadioGroup("RadioGroupFM", FromView(images::kRadioGroupFMCaption),
                       {FromView(images::kStringFormatItem), FromView(images::kHexFormatItem)},
                       static_cast<int>(images::ConstantDataFormat::String), this);

    editDataSN_ = new QLineEdit(this);
    editDataSN_->setObjectName("EditDataSN");
    // The limit also cuts a longer text that setForm() puts in.
    editDataSN_->setMaxLength(images::kEditDataSNMaxLength);
    editDataSN_->setValidator(new UpperCaseValidator(editDataSN_));

    chkBoxSNEndin_ = new QCheckBox(FromView(images::kChkBoxSNEndinCaption), this);
    chkBoxSNEndin_->setObjectName("ChkBoxSNEndin");
    // Hidden, and form() does not read it, so its state has no effect on the data.
    chkBoxSNEndin_->hide();

    auto* ok = MakeOkButton("BitBtnOK", this);
    connect(ok, &QPushButton::clicked, this, &ConstantDataDialog::BitBtnOKClick);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("BitBtnCancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(MakeLabel(images::kAddrEditSNLabel, addrEditSN_, this), 0, 0);
    layout->addWidget(addrEditSN_, 0, 1);
    auto* groups = new QHBoxLayout;
    groups->addWidget(radioGrpSN_);
    groups->addWidget(radioGroupFM_);
    layout->addLayout(groups, 1, 0, 1, 2);
    layout->addWidget(MakeLabel(images::kEditDataSNLabel, editDataSN_, this), 2, 0, 1, 2);
    layout->addWidget(editDataSN_, 3, 0, 1, 2);
    layout->addWidget(chkBoxSNEndin_, 4, 0, 1, 2);
    layout->setRowStretch(5, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    layout->addLayout(buttons, 6, 0, 1, 2);
}

// Takes a snapshot of the fields; changing the returned struct does not alter the widgets until it
// goes through setForm().
images::ConfigSNForm ConstantDataDialog::form() const {
    images::ConfigSNForm form;
    form.AddrEditSN = addrEditSN_->text().toStdString();
    form.RadioGrpSN = static_cast<images::ConstantDataArea>(radioGrpSN_->itemIndex());
    form.RadioGroupFM = static_cast<images::ConstantDataFormat>(radioGroupFM_->itemIndex());
    form.EditDataSN = editDataSN_->text().toStdString();
    return form;
}

void ConstantDataDialog::setForm(const images::ConfigSNForm& form) {
    addrEditSN_->setText(QString::fromStdString(form.AddrEditSN));
    radioGrpSN_->setItemIndex(static_cast<int>(form.RadioGrpSN));
    radioGroupFM_->setItemIndex(static_cast<int>(form.RadioGroupFM));
    editDataSN_->setText(QString::fromStdString(form.EditDataSN));
}

void ConstantDataDialog::FormShow(const images::ConstantDataChip& chip) {
    chip_ = chip;
    // The dialog can be shown again, so a placement from an earlier OK is dropped; otherwise it
    // would still be there after a Cancel.
    placement_.reset();
    // The current fields go in as well, so what the operator entered before is at the disposal of
    // images::FormShow.
    setForm(images::FormShow(form(), chip_));
}

// A change of area passes the whole form through the core with the stored chip, and all fields are
// then set from its answer.
void ConstantDataDialog::RadioGrpSNClick() {
    setForm(images::RadioGrpSNClick(form(), chip_));
}

void ConstantDataDialog::BitBtnOKClick() {
    const images::ConfigSNOkResult result = images::BitBtnOKClick(form(), chip_);
    // Shown before the result is acted on, so that the focus set at the end is not taken away
    // again by the message box.
    if (!result.message.empty() && messageBox_) {
        messageBox_(QString::fromStdString(result.message));
    }
    if (result.placement) {
        // The core placed the data inside the chip's area, which both images hold.
        if (!images::WriteConstantData(*result.placement, image_.mainImage, image_.nvmImage)) {
            return;
        }
        // Recorded only after the write has succeeded; when it fails, the dialog stays open with
        // no placement.
        placement_ = result.placement;
        accept();
        return;
    }
    // Ends the dialog with its own result code, so the caller can tell this from OK and from
    // Cancel.
    if (result.closeDialog) {
        done(NotANumber);
        return;
    }
    // Reached when nothing was placed and the dialog is to stay open: the cursor goes to the field
    // the core named, or stays where it is if it named neither.
    if (result.focus == images::ConfigSNFocus::EditDataSN) editDataSN_->setFocus();
    if (result.focus == images::ConfigSNFocus::AddrEditSN) addrEditSN_->setFocus();
}

} // namespace korvel::app
