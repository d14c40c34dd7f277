#pragma once
// The log configuration dialog TLogCfgForm ("Config Log File."): whether and
// how the shutdown log is written. Created at start-up and kept for the run;
// its controls are the configuration. The window saves "ZorOraV.cfg" each
// time it closes, by "OK" or by its close button.

#include <QDialog>

#include "app/gui/file_choosers.h"
#include "app/gui/window_surface.h"
#include "logging/log_config.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace korvel::app {

class RadioGroup;

class LogConfigDialog : public QDialog {
    Q_OBJECT
public:
    explicit LogConfigDialog(MessageBoxFunction messageBox, QWidget* parent = nullptr);

    // The controls as a form, and a form shown in the controls.
    logging::LogConfigForm form() const;
    void setForm(const logging::LogConfigForm& form);

    // The browse button's file dialog; tests choose the file instead.
    void setFileChooser(FileChooser chooser) { fileChooser_ = std::move(chooser); }

    void CheckBoxLogClick(bool checked);
    void RadioGrpCreatClick(int item);
    void SpeedButtonOPClick();
    void BitBtnOKClick();

private:
    MessageBoxFunction messageBox_;
    FileChooser fileChooser_;
    QCheckBox* checkBoxLog_ = nullptr;
    RadioGroup* radioGrpCreat_ = nullptr;
    RadioGroup* radioGrpMod_ = nullptr;
    QLineEdit* editLogName_ = nullptr;
    QToolButton* speedButtonOP_ = nullptr;
};

// The browse button's dialog: an existing file or a new name, without the
// question whether to replace it (an append-mode log keeps its file).
FileChoice RunLogFileDialog(QWidget* parent, const FileDialogRequest& request);

} // namespace korvel::app
