#pragma once
// The About box: the product's name, the version the build states, and an OK
// button.

#include <QDialog>

namespace korvel::app {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace korvel::app
