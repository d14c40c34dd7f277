#pragma once
// The option byte wizard (TCfgCPTxOptForm, "Config Option Byte Wizard"): the
// four write-protection bytes edited bit by bit. A view over
// chips::OptionByteWizard: the 48 bit panels come from one row table, every
// event goes to the wizard, and the widgets then show its view(). Created at
// start-up and reused.

#include <QDialog>
#include <array>
#include <span>

#include "chips/current_chip.h"
#include "chips/option_byte_wizard.h"

class QLabel;
class QMenu;

namespace korvel::app {

inline constexpr int kOptionWizardWidth = 715;
inline constexpr int kOptionWizardHeight = 295;

class OptionWizardDialog : public QDialog {
    Q_OBJECT
public:
    // The buffer (the application's OptionByteBuffer) must outlive the dialog.
    explicit OptionWizardDialog(chips::OptionByteBuffer& buffer, QWidget* parent = nullptr);

    // ButtonOptClick up to the showing: false when no chip is selected (do not
    // show the dialog, do not call Finish). For CPT the buffer first takes
    // the NVM image's bytes 0-255.
    bool Open(const chips::CurrentChip& chip, std::span<const std::uint8_t> nvmImage,
              const QString& modelFieldText);
    // After the dialog closed, whatever closed it: the two information lines,
    // and for CPT the buffer back into the NVM image (then refresh the option view).
    chips::WizardFinish Finish(const chips::CurrentChip& chip, std::span<std::uint8_t> nvmImage);

    const chips::OptionByteWizard& wizard() const { return wizard_; }

    // Handlers, named after the control and its event. OK and Cancel close
    // the dialog; the close button keeps the edits as they are.
    void PanelMouseDown(chips::BitPanel panel);
    void N03Click();
    void N110Click();
    void ButtonA0Click();
    void ButtonA1Click();
    void RadioButtonClick(const QString& objectName);
    void BitBtnOKClick();
    void BitBtnNGClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildBitRows();
    void BuildHiddenRadioRows();
    void ShowView();

    chips::OptionByteWizard wizard_;
    std::array<std::array<QLabel*, 8>, chips::kBitPanelRows.size()> bitPanels_{}; // [row][bit]
    std::array<QLabel*, chips::kBitPanelRows.size()> hexPanels_{};
    QLabel* panelRop_ = nullptr;    // PanelGD32xROP
    QLabel* optUser_ = nullptr;     // GD32xOptUSER
    QWidget* hiddenRows_ = nullptr; // rows that exist but are never shown
    QMenu* popupMenu1_ = nullptr;
};

} // namespace korvel::app
