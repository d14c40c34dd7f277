#pragma once
// The read-address dialog (TSetAddressForm, "Specify Read Address"): the
// first chip address and the length of a memory read. Created for each use;
// it shows the values it is given and writes them back on a valid OK.

#include <QDialog>

#include "app/gui/window_surface.h"
#include "images/read_address.h"

class QLineEdit;
class QSpinBox;

namespace korvel::app {

class ReadAddressDialog : public QDialog {
    Q_OBJECT
public:
    // exec() results: Accepted after a valid OK (values set), Rejected when
    // closed without OK, NotANumber after OK on an address that is not a
    // number (the conversion error was shown). The values are unchanged unless
    // Accepted; the read that follows runs in every case.
    static constexpr int NotANumber = 2;

    // The values must outlive the dialog.
    ReadAddressDialog(images::ReadAddressValues& values, MessageBoxFunction messageBox,
                      QWidget* parent = nullptr);

    void BitBtnOKClick();

private:
    images::ReadAddressValues& values_;
    MessageBoxFunction messageBox_;
    QLineEdit* editAddr_ = nullptr;
    QSpinBox* spinEditRd_ = nullptr;
};

} // namespace korvel::app
