/*
 * Shows the shutdown log's settings and turns the operator's clicks into changed settings. The
 * rules lie in the logging functions: a click on the check box or the creation group takes a
 * snapshot with form(), lets the function of the same name change it and writes it back with
 * setForm. The widgets therefore hold the only lasting copy of the configuration. The browse
 * button writes straight into the name field, and OK closes the dialog only when CheckLogConfig
 * returns no message.
 */
#include "app/gui/log_config_dialog.h"

#include "app/gui/control_factory.h"
#include "app/gui/qt_text.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/gui/radio_group.h"

namespace korvel::app {

namespace {

constexpr int kClientWidth = 573;
constexpr int kClientHeight = 375;

// Takes the array by reference so that its length N comes from the type. The order must be kept:
// an item's index is what form() returns as the mode.
template <std::size_t N> QStringList Items(const std::string_view (&items)[N]) {
    QStringList list;
    for (std::string_view item : items)
        list << FromView(item);
    return list;
}

} // namespace

LogConfigDialog::LogConfigDialog(MessageBoxFunction messageBox, QWidget* parent)
    : QDialog(parent), messageBox_(std::move(messageBox)) {
    SetUpDialog(*this, "LogCfgForm", FromView(logging::kLogConfigCaption), kClientWidth,
                kClientHeight);

    auto* layout = new QVBoxLayout(this);
    checkBoxLog_ = new QCheckBox(FromView(logging::kCheckBoxLogText), this);
    checkBoxLog_->setObjectName("CheckBoxLog");
    layout->addWidget(checkBoxLog_);
    radioGrpCreat_ = new RadioGroup("RadioGrpCreat", FromView(logging::kRadioGrpCreatText),
                                    Items(logging::kRadioGrpCreatItems), 0, this);
    layout->addWidget(radioGrpCreat_);
    radioGrpMod_ = new RadioGroup("RadioGrpMod", FromView(logging::kRadioGrpModText),
                                  Items(logging::kRadioGrpModItems), 0, this);
    layout->addWidget(radioGrpMod_);

    auto* nameRow = new QHBoxLayout;
    editLogName_ = new QLineEdit(this);
    editLogName_->setObjectName("EditLogName");
    auto* label = new QLabel(FromView(logging::kEditLogNameLabel), this);
    label->setObjectName("LabelEditLogName");
    label->setBuddy(editLogName_);
    speedButtonOP_ = new QToolButton(this);
    speedButtonOP_->setObjectName("SpeedButtonOP");
    speedButtonOP_->setText(FromView(logging::kSpeedButtonOPText));
    nameRow->addWidget(label);
    nameRow->addWidget(editLogName_, 1);
    nameRow->addWidget(speedButtonOP_);
    layout->addLayout(nameRow);
    layout->addStretch(1);

    auto* ok = MakeOkButton("BitBtnOK", this);
    layout->addWidget(ok, 0, Qt::AlignHCenter);

    // Starts from a default form, enabled states included, so that values and usable controls
    // agree before the first click.
    setForm({});
    // The operator's clicks only: setForm sets the controls without them.
    connect(checkBoxLog_, &QCheckBox::clicked, this, &LogConfigDialog::CheckBoxLogClick);
    connect(radioGrpCreat_, &RadioGroup::itemClicked, this, &LogConfigDialog::RadioGrpCreatClick);
    connect(speedButtonOP_, &QToolButton::clicked, this, &LogConfigDialog::SpeedButtonOPClick);
    connect(ok, &QPushButton::clicked, this, &LogConfigDialog::BitBtnOKClick);
}

// Reads the enabled states as well as the values, because the click handlers write the whole form
// back: a field left out here would fall to its default at the next click.
logging::LogConfigForm LogConfigDialog::form() const {
    logging::LogConfigForm form;
    form.config.logEnabled = checkBoxLog_->isChecked();
    form.config.creationMode = radioGrpCreat_->itemIndex();
    form.config.customerMode = radioGrpMod_->itemIndex();
    form.config.customerFile = editLogName_->text().toStdString();
    form.radioGrpCreatEnabled = radioGrpCreat_->isEnabled();
    form.radioGrpModEnabled = radioGrpMod_->isEnabled();
    form.speedButtonOPEnabled = speedButtonOP_->isEnabled();
    form.editLogNameEnabled = editLogName_->isEnabled();
    return form;
}

// Applies values and enabled states just as given. A caller that has only a configuration must
// work out the enabled states first.
void LogConfigDialog::setForm(const logging::LogConfigForm& form) {
    checkBoxLog_->setChecked(form.config.logEnabled);
    radioGrpCreat_->setItemIndex(form.config.creationMode);
    radioGrpMod_->setItemIndex(form.config.customerMode);
    editLogName_->setText(QString::fromStdString(form.config.customerFile));
    radioGrpCreat_->setEnabled(form.radioGrpCreatEnabled);
    radioGrpMod_->setEnabled(form.radioGrpModEnabled);
    speedButtonOP_->setEnabled(form.speedButtonOPEnabled);
    editLogName_->setEnabled(form.editLogNameEnabled);
}

void LogConfigDialog::CheckBoxLogClick(bool checked) {
    // The box has its new state before clicked is emitted, so the snapshot already agrees with
    // `checked`.
    logging::LogConfigForm changed = form();
    logging::CheckBoxLogClick(changed, checked);
    setForm(changed);
}

void LogConfigDialog::RadioGrpCreatClick(int item) {
    logging::LogConfigForm changed = form();
    logging::RadioGrpCreatClick(changed, item);
    setForm(changed);
}

void LogConfigDialog::SpeedButtonOPClick() {
    const FileDialogRequest request{logging::kBrowseFilter, 1, logging::kBrowseDefaultSuffix};
    const FileChoice choice =
        fileChooser_ ? fileChooser_(request) : RunLogFileDialog(this, request);
    if (choice.cancelled()) return;
    // An absolute name keeps pointing at the same file if the working directory changes later.
    editLogName_->setText(QFileInfo(choice.path).absoluteFilePath());
}

void LogConfigDialog::BitBtnOKClick() {
    // A refused configuration leaves the dialog open with its values untouched and the focus in
    // the name field. An empty messageBox_ skips only the message, not the refusal.
    if (const auto message = logging::CheckLogConfig(form().config)) {
        if (messageBox_) messageBox_(FromView(*message));
        editLogName_->setFocus();
        return;
    }
    accept();
}

FileChoice RunLogFileDialog(QWidget* parent, const FileDialogRequest& request) {
    QFileDialog dialog(parent);
    // Open mode asks nothing about replacing a file, and AnyFile accepts a name that is not on
    // disk yet; it takes both to get this behaviour.
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = QtNameFilters(request.filter);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(DefaultSuffix(request.defaultExtension));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    // The choice counts filters from one: the first gives 0 + 1 = 1, and a filter not in the list
    // gives -1 + 1 = 0.
    return {dialog.selectedFiles().front(),
            static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1};
}

} // namespace korvel::app
