#pragma once
// The load-address dialog of a raw binary file (TFormOfsAddr,
// "设置BIN文件偏移地址"): one address field and OK. Created at start-up and
// reused; FormShow before each showing.

#include <QDialog>

#include "app/gui/window_surface.h"
#include "images/memory_image.h"

class QLineEdit;

namespace korvel::app {

class BinOffsetDialog : public QDialog {
    Q_OBJECT
public:
    // exec() results: Accepted after a valid OK (binOffset set), Rejected when
    // closed without OK (binOffset 0: the load goes to the flash start), and
    // NotANumber after OK on a text that is not a number: the conversion error
    // was shown and the load is to be abandoned.
    static constexpr int NotANumber = 2;

    // The image (its binOffset) must outlive the dialog.
    BinOffsetDialog(images::MemoryImage& image, MessageBoxFunction messageBox,
                    QWidget* parent = nullptr);

    // Before each showing: the field shows the chip's flashStart, binOffset 0.
    void FormShow(const images::ImageGeometry& geometry);
    void BitBtn1Click();

private:
    images::MemoryImage& image_;
    MessageBoxFunction messageBox_;
    images::ImageGeometry geometry_;
    QLineEdit* editOfsAddr_ = nullptr;
};

} // namespace korvel::app
