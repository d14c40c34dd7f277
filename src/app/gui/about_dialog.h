#pragma once
// The About box: product line, version and release date, and an OK button.

#include <QDialog>

namespace korvel::app {

inline constexpr const char* kAboutProductLine = "Korvel200QMT Flash MCU Programmer";
inline constexpr const char* kAboutReleaseDate = "2021-09-03";

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace korvel::app
