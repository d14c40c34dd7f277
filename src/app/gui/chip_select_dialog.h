#pragma once
// The chip selection dialog (TChipSelForm, "ChipSelForm"): the model list of
// one family and OK / No. A thin view over chips::ChipSelection; created for
// each use, so the list always opens on the chip's family with its first
// entry selected.

#include <QDialog>
#include <array>

#include "chips/chip_selection.h"
#include "chips/current_chip.h"

class QListWidget;
class QPushButton;
class QRadioButton;

namespace korvel::app {

inline constexpr const char* kChipSelCaption = "ChipSelForm";

class ChipSelectDialog : public QDialog {
    Q_OBJECT
public:
    // OK writes the chosen model's values into `chip` and accepts; No rejects
    // and leaves `chip` as it was. The chip must outlive the dialog.
    explicit ChipSelectDialog(chips::CurrentChip& chip, QWidget* parent = nullptr);
    // Opens on the list of `family` instead (the "Chip family" menu).
    ChipSelectDialog(chips::CurrentChip& chip, chips::ChipFamily family, QWidget* parent = nullptr);

    const chips::ChipSelection& selection() const { return selection_; }

    // Handlers, named after the control and its event.
    void RadioButtonClick(chips::ChipFamily family);
    void ListBoxCPClick(int row);
    void BitBtnOKClick();
    void BitBtnNOClick();

private:
    void ShowSelection();

    chips::CurrentChip& chip_;
    chips::ChipSelection selection_;
    std::array<QRadioButton*, chips::kChipFamilyCount> radioButtons_{};
    QListWidget* listBoxCP_ = nullptr;
};

} // namespace korvel::app
