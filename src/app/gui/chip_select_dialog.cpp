/*
 * Shows the models of one chip family and lets the operator confirm one. The handlers pass each
 * choice to selection_, and ShowSelection copies its family, items and index back into the
 * widgets. The current chip is handed to selection_ for writing only on OK, so browsing the list
 * does not touch it.
 */
#include "app/gui/chip_select_dialog.h"

#include "app/gui/control_factory.h"
#include "app/gui/qt_text.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "chips/chip_catalogue.h"

namespace korvel::app {

namespace {

constexpr int kClientWidth = 260;
constexpr int kClientHeight = 380;

} // namespace

ChipSelectDialog::ChipSelectDialog(chips::CurrentChip& chip, QWidget* parent)
    : QDialog(parent), chip_(chip), selection_(chip) {
    SetUpDialog(*this, "ChipSelForm", kChipSelCaption, kClientWidth, kClientHeight);

    auto* layout = new QVBoxLayout(this);
    // The family buttons exist but stay hidden: the operator always sees the
    // list of the chip's current family.
    for (const chips::FamilyInfo& info : chips::Families()) {
        auto* button = new QRadioButton(FromView(info.vendorCaption), this);
        button->setObjectName(FromView(info.radioButton));
        button->hide();
        connect(button, &QRadioButton::clicked, this,
                [this, family = info.family] { RadioButtonClick(family); });
        // The family's enum value is the array index, and ShowSelection finds the button by the
        // same cast.
        radioButtons_[static_cast<std::size_t>(info.family)] = button;
        layout->addWidget(button);
    }

    listBoxCP_ = new QListWidget(this);
    listBoxCP_->setObjectName("ListBoxCP");
    listBoxCP_->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(listBoxCP_, &QListWidget::currentRowChanged, this, &ChipSelectDialog::ListBoxCPClick);
    layout->addWidget(listBoxCP_, 1);

    auto* buttons = new QHBoxLayout;
    auto* ok = MakeOkButton("BitBtnOK", this);
    connect(ok, &QPushButton::clicked, this, &ChipSelectDialog::BitBtnOKClick);
    auto* no = new QPushButton("No", this);
    no->setObjectName("BitBtnNO");
    connect(no, &QPushButton::clicked, this, &ChipSelectDialog::BitBtnNOClick);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(no);
    layout->addLayout(buttons);

    ShowSelection();
}

// The delegated constructor has built all widgets by the time the family is switched, which the
// refill of the list relies on.
ChipSelectDialog::ChipSelectDialog(chips::CurrentChip& chip, chips::ChipFamily family,
                                   QWidget* parent)
    : ChipSelectDialog(chip, parent) {
    RadioButtonClick(family);
}

// Reached by a click or a direct call. The setChecked in ShowSelection does not come back here,
// because it emits no clicked signal.
void ChipSelectDialog::RadioButtonClick(chips::ChipFamily family) {
    selection_.SelectFamily(family);
    ShowSelection();
}

void ChipSelectDialog::ListBoxCPClick(int row) {
    selection_.SelectIndex(row);
}

void ChipSelectDialog::BitBtnOKClick() {
    // With no entry selected there is nothing to confirm: the dialog stays open.
    if (selection_.Confirm(chip_)) accept();
}

void ChipSelectDialog::BitBtnNOClick() {
    reject();
}

void ChipSelectDialog::ShowSelection() {
    const auto family = static_cast<std::size_t>(selection_.family());
    if (family < radioButtons_.size() && radioButtons_[family] != nullptr) {
        radioButtons_[family]->setChecked(true);
    }
    // Clearing and refilling the list moves its current row, which would call ListBoxCPClick and
    // overwrite the index in selection_ before it is shown below.
    const QSignalBlocker block(listBoxCP_);
    listBoxCP_->clear();
    for (const std::string_view name : selection_.items())
        listBoxCP_->addItem(FromView(name));
    // Set after the items are in, since a row can only be made current once it exists.
    listBoxCP_->setCurrentRow(selection_.selectedIndex());
}

} // namespace korvel::app
