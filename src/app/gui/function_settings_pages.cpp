/*
 * Builds the tabbed settings control from three page functions, each of which creates its widgets,
 * names them and places them in a grid. No signals are connected here and only the tab widget is
 * returned, so the controls inside are reached through their object names; renaming one breaks
 * such a lookup. The code sets starting values, limits and enabled states only. Everything hangs
 * in the Qt parent chain and goes when the tab widget is deleted.
 */
#include "app/gui/function_settings_pages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include "app/gui/control_factory.h"
#include "app/gui/qt_text.h"
#include "app/gui/radio_group.h"
#include "images/serial_number_form.h"

namespace korvel::app {

namespace {

// Constructing the layout with the page installs it there, and the page then owns it. The margins
// are given as left, top, right, bottom in pixels.
QGridLayout* PageGrid(QWidget* page) {
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    return grid;
}

// Uses three columns: labels, edits and, on the right, the option boxes and the button. A loop
// fills rows 1 to 3 on the left while the right-hand controls are placed beside them by fixed row
// numbers, so adding an edit row means checking those numbers too. The ledger fields then continue
// from the running row counter.
QWidget* SerialNumberPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName("TabSheetSN");
    auto* grid = PageGrid(page);

    QCheckBox* enable = MakeCheckBox("CheckBoxSN", images::kSerialNumbersCaption, false, page);
    enable->setToolTip(FromView(images::kSerialNumbersHint));
    grid->addWidget(enable, 0, 0, 1, 2);
    grid->addWidget(MakeCheckBox("ChkBoxSNDP", images::kSerialDecimalCaption, false, page), 0, 2);

    struct EditRow {
        const char* name;
        std::string_view label;
        std::string_view text;
        int maxLength;
    };
    // The order of the table is the order on the page: SNEdit1 lands on row 1, GainEdit on row 2
    // and AddrEdit on row 3.
    const EditRow rows[] = {{"SNEdit1", images::kSerialStartLabel, images::kSerialStartDesignText,
                             images::kSerialStartMaxLength},
                            {"GainEdit", images::kSerialIncrementLabel,
                             images::kSerialIncrementDesignText, images::kSerialIncrementMaxLength},
                            {"AddrEdit", images::kSerialAddressLabel,
                             images::kSerialAddressDesignText, images::kSerialAddressMaxLength}};
    int row = 1;
    for (const EditRow& r : rows) {
        QLineEdit* edit = MakeEdit(r.name, r.text, r.maxLength, page);
        // Starts disabled in keeping with the unchecked CheckBoxSN; this function installs no
        // handler that would change it.
        edit->setEnabled(false);
        grid->addWidget(MakeLabel(r.label, edit, page), row, 0);
        grid->addWidget(edit, row, 1);
        ++row;
    }
    // Disabling a box does not clear its check mark, so big-endian order reads as chosen even
    // while the user cannot alter it.
    QCheckBox* bigEndian = MakeCheckBox("SNOrderChk", images::kSerialBigEndianCaption, true, page);
    bigEndian->setEnabled(false);
    grid->addWidget(bigEndian, 1, 2);
    QCheckBox* online = MakeCheckBox("ChkBoxPCSN", images::kOnlineSerialCaption, false, page);
    online->setEnabled(false);
    grid->addWidget(online, 2, 2);
    auto* constant = new QPushButton(FromView(images::kFixedSerialDataCaption), page);
    // Left enabled, unlike the two boxes above it, so the button can be pressed while serial
    // numbers are off.
    constant->setObjectName("ButtonCfgSN");
    grid->addWidget(constant, 3, 2);
    // Where on-line numbers come from: the ledger's series and its database.
    QLineEdit* series = MakeEdit("EditSNSeries", "default", 64, page);
    series->setToolTip(QStringLiteral("The ledger's series the serial numbers come from"));
    // The loop has left the counter at 4, the first row below the three edits.
    grid->addWidget(MakeLabel("Series:", series, page), row, 0);
    grid->addWidget(series, row, 1);
    ++row;
    QLineEdit* database = MakeEdit("EditProductionDb", "", 1024, page);
    database->setToolTip(
        QStringLiteral("The production database: sqlite:PATH or postgresql://user@host/db "
                       "(empty: KORVEL_DB, else production.sqlite in the application-data "
                       "folder; a password belongs in PGPASSFILE, not here)"));
    grid->addWidget(MakeLabel("Database:", database, page), row, 0);
    // Spans the edit and option columns, as a path or connection address needs more width than the
    // neighbouring fields.
    grid->addWidget(database, row, 1, 1, 2);
    ++row;
    QLineEdit* station = MakeEdit("EditStation", "", 64, page);
    station->setToolTip(QStringLiteral(
        "The station the ledger's numbers and the chip records name (empty: the host's name)"));
    grid->addWidget(MakeLabel("Station:", station, page), row, 0);
    grid->addWidget(station, row, 1);
    ++row;
    // The empty row after the last control takes the spare height, which keeps the rows packed at
    // the top.
    grid->setRowStretch(row, 1);
    return page;
}

// Holds two groups in one grid: the count limit in rows 0 and 1, and chip detection in rows 2 to
// 4. Each check box stands above the spin edits it concerns, and the empty column 2 takes the
// spare width.
QWidget* CountAndDetectionPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName("TabSheetCount");
    auto* grid = PageGrid(page);

    grid->addWidget(MakeCheckBox("CheckBoxCtrl", "限制烧写总数", false, page), 0, 0, 1, 2);
    // The maximum stays within the 2147483647 of a 32-bit int. The arrows move by 100, but any
    // whole number in the range can be typed.
    QSpinBox* count = MakeSpinEdit("SpinEditNum", 0, 999999999, 100, 0, page);
    count->setEnabled(false); // only while the limit is on
    grid->addWidget(MakeLabel("最大烧写数量：", count, page), 1, 0);
    grid->addWidget(count, 1, 1);

    grid->addWidget(MakeCheckBox("ChkBoxAuto", "自动芯片检测", false, page), 2, 0, 1, 2);
    // Enabled at design although the box is unchecked; its first click brings
    // them in line.
    QSpinBox* in = MakeSpinEdit("SpinEditIn", 300, 1500, 10, 500, page);
    grid->addWidget(MakeLabel("芯片放入稳定时间(ms)： ", in, page), 3, 0);
    grid->addWidget(in, 3, 1);
    QSpinBox* out = MakeSpinEdit("SpinEditOut", 300, 2000, 10, 500, page);
    grid->addWidget(MakeLabel("芯片拿开稳定时间(ms)：  ", out, page), 4, 0);
    grid->addWidget(out, 4, 1);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(5, 1);
    return page;
}

// The reset choice fills the left column over rows 0 to 2, beside the timing rows, and the last
// two boxes run below it across all four columns. Column 3 exists for the unit label of row 2; the
// spin edits above it span columns 2 and 3 to end at the same edge.
QWidget* SignalOutputPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName("TabSheetSignal");
    auto* grid = PageGrid(page);

    auto* reset =
        new RadioGroup("RadioGrpRST", QString::fromUtf8("复位信号（RESET）"),
                       {QString::fromUtf8("输出常低电平"), QString::fromUtf8("关闭输出(高阻)"),
                        QString::fromUtf8("输出复位后关闭")},
                       0, page);
    grid->addWidget(reset, 0, 0, 3, 1);

    QSpinBox* powerUp = MakeSpinEdit("SpinEditVddTim", 100, 2000, 10, 100, page);
    grid->addWidget(MakeLabel("上电稳定时间(ms)：     ", powerUp, page), 0, 1);
    grid->addWidget(powerUp, 0, 2, 1, 2);
    QSpinBox* powerDown = MakeSpinEdit("SpinEditPwdTim", 10, 2000, 10, 100, page);
    grid->addWidget(MakeLabel("掉电稳定时间(ms)：     ", powerDown, page), 1, 1);
    grid->addWidget(powerDown, 1, 2, 1, 2);

    grid->addWidget(MakeCheckBox("ChkBoxRunSHT", "Run and then Shut", false, page), 2, 1);
    // Enabled from the start, although the box to its left is unchecked.
    QSpinBox* runTime = MakeSpinEdit("SpinEditRTM", 100, 2000, 10, 500, page);
    grid->addWidget(runTime, 2, 2);
    auto* unit = new QLabel("ms", page);
    unit->setObjectName("LabelSpinEditRTMUnit");
    grid->addWidget(unit, 2, 3);

    grid->addWidget(MakeCheckBox("CheckBoxRun", "编程完成后启动芯片", false, page), 3, 0, 1, 4);
    // The only box on this page that starts checked.
    grid->addWidget(MakeCheckBox("ChkBoxVDD", "编程完成后关闭电源输出", true, page), 4, 0, 1, 4);
    grid->setRowStretch(5, 1);
    return page;
}

} // namespace

// The order of the addTab calls fixes the tab indexes: 0 for serial numbers, 1 for count and
// detection, 2 for signal output. addTab also moves each page into the tab widget's inner stack,
// so the parent passed to the page functions is not its final one.
QTabWidget* BuildFunctionSettingsPages(QWidget* parent) {
    auto* pages = new QTabWidget(parent);
    pages->setObjectName("PageControlSet");
    pages->addTab(SerialNumberPage(pages), FromView(images::kSerialNumberPageCaption));
    pages->addTab(CountAndDetectionPage(pages), QString::fromUtf8("数量设置和芯片检测"));
    pages->addTab(SignalOutputPage(pages), QString::fromUtf8("信号输出控制"));
    return pages;
}

} // namespace korvel::app
