/*
 * Shows option bytes as rows of bit panels with a hex panel each, and lets the operator edit them.
 * The state lives in wizard_; the widgets only mirror its view, so a handler passes the action to
 * wizard_ and then calls ShowView to repaint. A single bit is changed in two steps: a mouse press
 * on a panel records the bit, then an item of the pop-up menu sets it to 0 or 1. Rows that are not
 * shown are still built, inside a hidden widget, and are updated like the others. Open loads the
 * wizard from the chip and its NVM image, and Finish hands a writable image back to it.
 */
#include "app/gui/option_wizard_dialog.h"

#include "app/gui/control_factory.h"
#include "app/gui/qt_text.h"

#include <QAction>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <map>

namespace korvel::app {

namespace {

constexpr int kPanelWidth = 58;
constexpr int kPanelHeight = 28;
constexpr int kCaptionColumn = 0;
constexpr int kFirstPanelColumn = 1; // Bit7 on the left, Bit0 on the right
// The eight bit panels fill columns 1 to 8, so the hex panel takes the next one.
constexpr int kHexColumn = 9;

// The object name matters beyond lookup: eventFilter works out from it which bit was pressed.
QLabel* MakePanel(const QString& name, const QString& caption, QWidget* parent) {
    auto* panel = new QLabel(caption, parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFixedSize(kPanelWidth, kPanelHeight);
    return panel;
}

} // namespace

OptionWizardDialog::OptionWizardDialog(chips::OptionByteBuffer& buffer, QWidget* parent)
    : QDialog(parent), wizard_(buffer) {
    SetUpDialog(*this, "CfgCPTxOptForm", FromView(chips::kWizardDesignCaption), kOptionWizardWidth,
                kOptionWizardHeight);

    popupMenu1_ = new QMenu(this);
    popupMenu1_->setObjectName("PopupMenu1");
    connect(AddMenuItem(*popupMenu1_, "N03", "0"), &QAction::triggered, this,
            &OptionWizardDialog::N03Click);
    connect(AddMenuItem(*popupMenu1_, "N110", "1"), &QAction::triggered, this,
            &OptionWizardDialog::N110Click);

    // Lies below the lower edge and stays hidden: the rows inside keep their
    // behaviour, nothing shows them.
    hiddenRows_ = new QWidget(this);
    hiddenRows_->setObjectName("HiddenOptionRows");
    hiddenRows_->setGeometry(0, kOptionWizardHeight, kOptionWizardWidth, 400);
    hiddenRows_->hide();

    // The order counts: BuildBitRows gives hiddenRows_ the grid that BuildHiddenRadioRows extends,
    // and ShowView writes into the panels both have made.
    BuildBitRows();
    BuildHiddenRadioRows();
    ShowView();
}

// Shown and hidden rows go to separate grids, each with its own row counter, so a hidden row
// leaves no gap. Table rows shown, hidden, shown land in shown row 0, hidden row 0 and shown row
// 1. The arrays bitPanels_ and hexPanels_ keep the table's index for both kinds.
void OptionWizardDialog::BuildBitRows() {
    auto* layout = new QVBoxLayout(this);
    auto* shownGrid = new QGridLayout;
    shownGrid->setHorizontalSpacing(4);
    layout->addLayout(shownGrid);
    auto* hiddenGrid = new QGridLayout(hiddenRows_);

    int shownRow = 0;
    int hiddenRow = 0;
    const QString hint = FromView(chips::kBitPanelHint);
    for (std::size_t row = 0; row < chips::kBitPanelRows.size(); ++row) {
        const chips::BitPanelRow& r = chips::kBitPanelRows[row];
        QWidget* parent = r.shown ? static_cast<QWidget*>(this) : hiddenRows_;
        QGridLayout* grid = r.shown ? shownGrid : hiddenGrid;
        const int gridRow = r.shown ? shownRow++ : hiddenRow++;

        auto* caption = new QLabel(FromView(r.rowCaption), parent);
        grid->addWidget(caption, gridRow, kCaptionColumn);
        for (int bit = 7; bit >= 0; --bit) {
            const chips::BitPanel panel{static_cast<int>(row), bit};
            QLabel* label =
                MakePanel(QString::fromStdString(chips::BitPanelName(panel)), QString(), parent);
            label->setToolTip(hint);
            label->installEventFilter(this);
            // Indexed by bit number, not by column, to match the view's bitPanels that ShowView
            // reads.
            bitPanels_[row][static_cast<std::size_t>(bit)] = label;
            // Bit 7 goes to column 1 + 0 = 1 and bit 0 to column 1 + 7 = 8.
            grid->addWidget(label, gridRow, kFirstPanelColumn + (7 - bit));
        }
        // Hex panels get no event filter: a press on one selects no bit and opens no menu.
        hexPanels_[row] = MakePanel(FromView(r.hexPanel), QString(), parent);
        grid->addWidget(hexPanels_[row], gridRow, kHexColumn);
    }
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    // Returns the button so that the caller can adjust it, as OK does to become the default that
    // Enter presses.
    const auto addButton = [&](const char* name, std::string_view caption, auto handler) {
        auto* button = new QPushButton(FromView(caption), this);
        button->setObjectName(name);
        connect(button, &QPushButton::clicked, this, handler);
        buttons->addWidget(button);
        return button;
    };
    addButton("ButtonA0", chips::kClearAllCaption, &OptionWizardDialog::ButtonA0Click);
    addButton("ButtonA1", chips::kSetAllCaption, &OptionWizardDialog::ButtonA1Click);
    buttons->addStretch(1);
    addButton("BitBtnOK", "OK", &OptionWizardDialog::BitBtnOKClick)->setDefault(true);
    addButton("BitBtnNG", "Cancel", &OptionWizardDialog::BitBtnNGClick);
    layout->addLayout(buttons);
}

void OptionWizardDialog::BuildHiddenRadioRows() {
    auto* grid = qobject_cast<QGridLayout*>(hiddenRows_->layout());
    // Continues below the hidden bit rows already in this grid.
    int gridRow = grid->rowCount();
    // One exclusive pair per row caption, in table order.
    std::map<std::string_view, QButtonGroup*> groups;
    // Buttons with the same caption have to stand together in the table: gridRow - 1 below is the
    // row of the newest group, so a button that came back to an earlier caption would be placed on
    // the wrong row.
    for (const chips::OptionRadioButton& r : chips::kOptionRadioButtons) {
        auto found = groups.find(r.rowCaption);
        if (found == groups.end()) {
            auto* group = new QButtonGroup(hiddenRows_);
            group->setObjectName(FromView(r.rowCaption));
            found = groups.emplace(r.rowCaption, group).first;
            grid->addWidget(new QLabel(FromView(r.rowCaption), hiddenRows_), gridRow++, 0);
        }
        auto* button = new QRadioButton(FromView(r.caption), hiddenRows_);
        button->setObjectName(FromView(r.objectName));
        button->setChecked(r.checkedAtDesign);
        found->second->addButton(button);
        // clicked, not toggled: setChecked does not emit it, nor does the partner that loses its
        // check, so one choice by the operator gives one call.
        connect(button, &QRadioButton::clicked, this,
                [this, button] { RadioButtonClick(button->objectName()); });
        // The button is already in its group, so the size counts it: the first goes to column 1,
        // the second to column 2, beside the caption in column 0.
        grid->addWidget(button, gridRow - 1, static_cast<int>(found->second->buttons().size()));
    }
    panelRop_ = MakePanel("PanelGD32xROP", QString(), hiddenRows_);
    grid->addWidget(panelRop_, gridRow, 0);
    optUser_ = MakePanel("GD32xOptUSER", QString(), hiddenRows_);
    grid->addWidget(optUser_, gridRow, 1);
}

// Does not show the dialog, only prepares it. When the wizard refuses, the widgets keep what they
// showed before, and the caller learns of it from the result.
bool OptionWizardDialog::Open(const chips::CurrentChip& chip,
                              std::span<const std::uint8_t> nvmImage,
                              const QString& modelFieldText) {
    const bool opened = wizard_.Open(chip, nvmImage, modelFieldText.toStdString());
    if (opened) ShowView();
    return opened;
}

chips::WizardFinish OptionWizardDialog::Finish(const chips::CurrentChip& chip,
                                               std::span<std::uint8_t> nvmImage) {
    return wizard_.Finish(chip, nvmImage);
}

// No ShowView here: the press only selects the bit that N03Click or N110Click will act on.
void OptionWizardDialog::PanelMouseDown(chips::BitPanel panel) {
    wizard_.PanelMouseDown(panel);
}

// Acts on the bit of the latest panel press; the menu item itself does not say which panel it
// belongs to.
void OptionWizardDialog::N03Click() {
    wizard_.N03Click();
    ShowView();
}

void OptionWizardDialog::N110Click() {
    wizard_.N110Click();
    ShowView();
}

void OptionWizardDialog::ButtonA0Click() {
    wizard_.ButtonA0Click();
    ShowView();
}

void OptionWizardDialog::ButtonA1Click() {
    wizard_.ButtonA1Click();
    ShowView();
}

// Repaints only when the wizard answers true.
void OptionWizardDialog::RadioButtonClick(const QString& objectName) {
    if (wizard_.RadioButtonClick(objectName.toStdString())) ShowView();
}

// The wizard is told before accept() closes the dialog, so its state is settled when the caller
// goes on to Finish. BitBtnNGClick keeps the same order with reject().
void OptionWizardDialog::BitBtnOKClick() {
    wizard_.BitBtnOKClick();
    accept();
}

void OptionWizardDialog::BitBtnNGClick() {
    wizard_.BitBtnNGClick();
    reject();
}

// Sees the events of the bit panels before the labels do. Both the press and the context menu
// request find their bit through the object name; a name that is no bit panel falls through to
// QDialog.
bool OptionWizardDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::ContextMenu) {
        return QDialog::eventFilter(watched, event);
    }
    const auto panel = chips::FindBitPanel(watched->objectName().toStdString());
    if (!panel) return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        PanelMouseDown(*panel); // any button records the panel's bit
        // Not consumed: the label still gets the press after the bit is recorded.
        return false;
    }
    // Not exec(): the pop-up must not hold the caller, and its items act on
    // the bit recorded by the press that opened it.
    popupMenu1_->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
    // Consumed, so the request does not travel on to the dialog behind the label.
    return true;
}

void OptionWizardDialog::keyPressEvent(QKeyEvent* event) {
    // Escape is the Cancel button; only the window's close button keeps the edits.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // QDialog's own Escape handling would go straight to reject(), and the wizard would not
        // hear of the Cancel.
        BitBtnNGClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Rewrites the title and every panel from the wizard's view, hidden rows included, so handlers
// need not know what a change touched.
void OptionWizardDialog::ShowView() {
    const chips::OptionWizardView& view = wizard_.view();
    setWindowTitle(QString::fromStdString(view.caption));
    // Relies on bitPanels_ having as many rows as chips::kBitPanelRows, since BuildBitRows creates
    // labels for the table's rows only.
    for (std::size_t row = 0; row < bitPanels_.size(); ++row) {
        for (std::size_t bit = 0; bit < 8; ++bit) {
            bitPanels_[row][bit]->setText(QString::fromStdString(view.bitPanels[row][bit]));
        }
        hexPanels_[row]->setText(QString::fromStdString(view.hexPanels[row]));
    }
    if (panelRop_ != nullptr) panelRop_->setText(QString::fromStdString(view.PanelGD32xROP));
    if (optUser_ != nullptr) optUser_->setText(QString::fromStdString(view.GD32xOptUSER));
}

} // namespace korvel::app
