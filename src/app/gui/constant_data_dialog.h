#pragma once
// The constant-data dialog (TConfigSNForm, "Config S/N Constant"): where and
// what fixed data to place into the images. A view over images::ConfigSNForm:
// the widgets are copied into the form, the core decides, the result comes
// back. Created at start-up and reused; FormShow before each showing.

#include <QDialog>
#include <optional>

#include "app/gui/window_surface.h"
#include "images/constant_data_form.h"
#include "images/memory_image.h"

class QCheckBox;
class QLineEdit;

namespace korvel::app {

class RadioGroup;

class ConstantDataDialog : public QDialog {
    Q_OBJECT
public:
    // exec() results: Accepted when the data were written (placement() says
    // where: the window refreshes that image's view), Rejected on Cancel or the
    // close button, NotANumber after OK on an address that is not a number
    // (the conversion error was shown, nothing written).
    static constexpr int NotANumber = 2;

    // The image must outlive the dialog.
    ConstantDataDialog(images::MemoryImage& image, MessageBoxFunction messageBox,
                       QWidget* parent = nullptr);

    // Before each showing: the chip's address map, and the address field
    // proposes the start of the chosen area.
    void FormShow(const images::ConstantDataChip& chip);
    void RadioGrpSNClick();
    void BitBtnOKClick();

    // The widgets as a form, and a form into the widgets.
    images::ConfigSNForm form() const;
    void setForm(const images::ConfigSNForm& form);

    // What the last OK wrote; empty unless the dialog was accepted.
    const std::optional<images::ConstantDataPlacement>& placement() const { return placement_; }

private:
    images::MemoryImage& image_;
    MessageBoxFunction messageBox_;
    images::ConstantDataChip chip_;
    std::optional<images::ConstantDataPlacement> placement_;
    QLineEdit* addrEditSN_ = nullptr;
    RadioGroup* radioGrpSN_ = nullptr;
    RadioGroup* radioGroupFM_ = nullptr;
    QLineEdit* editDataSN_ = nullptr;
    QCheckBox* chkBoxSNEndin_ = nullptr;
};

} // namespace korvel::app
