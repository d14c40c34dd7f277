/*
 * Builds the widgets of the chip setting page and places them at fixed pixel positions in two
 * columns. Each helper creates one part and stores in the shared ChipSettingPage the pointers that
 * are needed later; the remaining controls can be reached by their object names. The gauges and
 * the information panel get their places from ApplyGaugeLayout, which runs once at the end of the
 * build and can be called again for another channel count.
 */
#include "app/gui/chip_setting_page.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include "app/gui/control_factory.h"
#include "app/gui/function_settings_pages.h"
#include "app/gui/radio_group.h"
#include "app/gui/window_fonts.h"
#include "app/gui/window_surface.h"
#include "chips/family_setup.h"
#include "operations/engine/operator_texts.h"

namespace korvel::app {

namespace {

// The left column spans pixels 4 to 398 (4 + 394) and the right one starts at 404, which leaves a
// gap of 6. A wider left column would run under the information panel.
constexpr int kLeftColumnLeft = 4;
constexpr int kLeftColumnWidth = 394;

QGroupBox* ChipGroup(QWidget* parent, ChipSettingPage& out) {
    auto* group = new QGroupBox(QString::fromUtf8("芯片设置"), parent);
    group->setObjectName("GroupBoxChip");
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(3);

    auto* row = new QHBoxLayout;
    // Read-only: the model is picked through the "..." button beside it, not typed.
    out.modelField = MakeEdit("MCUNameEdit", "", 16, group);
    out.modelField->setReadOnly(true);
    row->addWidget(out.modelField, 1);
    auto* chipButton = new QPushButton("...", group);
    chipButton->setObjectName("DevButton");
    chipButton->setFixedWidth(32);
    row->addWidget(chipButton);
    auto* size = new QLabel(group);
    size->setObjectName("lbFlashSize");
    size->setMinimumWidth(100);
    row->addWidget(size);
    grid->addLayout(row, 0, 0, 1, 3);

    // The items side by side, the speed's over two columns: the group's
    // height leaves no room for two items one below the other (they were
    // drawn over each other).
    grid->addWidget(new RadioGroup("RadioGpVolt", QString::fromUtf8(" 接口电平 "), {"3.3V", "5.0V"},
                                   1, group, Qt::Horizontal),
                    1, 0);
    grid->addWidget(new RadioGroup("RadioGroupBitF", QString::fromUtf8(" 编程速度 "),
                                   {"Slow SWCLK", "Fast SWCLK"}, 1, group, Qt::Horizontal),
                    1, 1, 1, 2);

    grid->addWidget(MakeCheckBox("ChkBoxBlkEr", "非空报错退出", false, group), 2, 0);
    grid->addWidget(MakeCheckBox("ChkBoxEnROP", "使能加密功能", false, group), 2, 1);
    grid->addWidget(MakeCheckBox("ChkBoxUID", "Record chip UID", false, group), 2, 2);
    grid->addWidget(MakeCheckBox("ChkBoxNVM", chips::kChkBoxNvmCaption, false, group), 3, 0);
    grid->addWidget(MakeCheckBox("ChkBoxDataOnly", "只编程有效数据块", false, group), 3, 1);
    // One cell: the start-up shows "Load Config Data", a CPT chip "Set Option
    // Byte", never both.
    auto* option = new QPushButton("Set Option Byte", group);
    option->setObjectName("ButtonOpt");
    option->setVisible(false);
    grid->addWidget(option, 3, 2);
    auto* config = new QPushButton("Load Config Data", group);
    config->setObjectName("ButtonLdCFG");
    config->setVisible(false);
    grid->addWidget(config, 3, 2);
    // Never shown: a row of their own that takes no room.
    grid->addWidget(MakeCheckBox("CheckBoxOpt", "Program Option Byte", true, group), 4, 0);
    grid->addWidget(MakeCheckBox("ChkBoxEnWDT", "Enable WatchDog", false, group), 4, 1);
    // The boxes are found by object name and the result is used unchecked, so a box renamed above
    // must be renamed in this list too, or findChild returns null. Hidden boxes still hold a
    // checked state: CheckBoxOpt starts checked.
    for (const char* hidden : {"ChkBoxEnROP", "CheckBoxOpt", "ChkBoxNVM", "ChkBoxEnWDT"})
        group->findChild<QCheckBox*>(hidden)->setVisible(false);
    return group;
}

QGroupBox* FunctionGroup(QWidget* parent, ChipSettingPage& out) {
    auto* group = new QGroupBox(QString::fromUtf8("烧写功能配置"), parent);
    group->setObjectName("GroupBoxFunction");
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(4, 2, 4, 4);
    // The pages have the group as parent, so they are destroyed with it; `out` only borrows the
    // pointer.
    out.settingsPages = BuildFunctionSettingsPages(group);
    layout->addWidget(out.settingsPages);
    return group;
}

QGroupBox* CommunicationGroup(QWidget* parent, ChipSettingPage& out) {
    auto* group = new QGroupBox(QString::fromUtf8("通讯配置"), parent);
    group->setObjectName("GroupBoxComm");
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(6, 2, 6, 6);
    out.portList = new QComboBox(group);
    out.portList->setObjectName("ComboBoxCOM");
    // It shows texts that are no port ("请选择通讯口......", "无可用的串口"), so
    // it carries an edit line; the operator picks, but does not type.
    out.portList->setEditable(true);
    out.portList->lineEdit()->setReadOnly(true);
    // Keeps a text in the edit line from being added to the list as if it were a port.
    out.portList->setInsertPolicy(QComboBox::NoInsert);
    // Goes into the edit line, not into the list, so the prompt is no entry that could be
    // selected.
    out.portList->setEditText(QString::fromUtf8("请选择通讯口......"));
    layout->addWidget(MakeLabel("选择设备：", out.portList, group));
    layout->addWidget(out.portList, 1);
    out.findDevices = new QPushButton(QString::fromUtf8("查找并连接设备"), group);
    out.findDevices->setObjectName("BitBtnFindDev");
    layout->addWidget(out.findDevices);
    return group;
}

// Expects the page to exist and fills the panel, memo, menu and gauge pointers. The memo and the
// gauges get no geometry here; ApplyGaugeLayout sets it.
void BuildInfoColumn(QWidget* page, ChipSettingPage& out) {
    out.infoPanel =
        new QLabel(QString::fromStdString(std::string(operations::kInfoPanelDesignText)), page);
    out.infoPanel->setObjectName("InfoPanel");
    out.infoPanel->setAlignment(Qt::AlignCenter);
    out.infoPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    out.infoPanel->setGeometry(kInfoColumnLeft, 4, kInfoColumnWidth, 26);

    out.infoMemo = new QPlainTextEdit(page);
    out.infoMemo->setObjectName("InfoMemo");
    out.infoMemo->setReadOnly(true);
    out.infoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The panel keeps the newest lines only (WindowSurface sets the cap); the
    // journal and the log files are written from the engine's log, not from here.
    out.infoMemo->setFont(CjkFont(9));
    QPalette palette = out.infoMemo->palette();
    // Text and background are changed on a copy of the memo's palette, so its other colours stay
    // as they were. The base takes the window colour, which lets the read-only panel blend with
    // the page.
    palette.setColor(QPalette::Text, Qt::blue);
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    out.infoMemo->setPalette(palette);
    // With this policy Qt shows no menu of its own but emits customContextMenuRequested; the menu
    // built below opens only when that signal is answered.
    out.infoMemo->setContextMenuPolicy(Qt::CustomContextMenu);

    out.infoMemoMenu = new QMenu(out.infoMemo);
    out.infoMemoMenu->setObjectName("PopupMenu2");
    AddMenuItem(*out.infoMemoMenu, "ClearInformation1", "Clear Information");
    AddMenuItem(*out.infoMemoMenu, "CopytoCli1", "Copy Information");

    for (std::size_t c = 0; c < out.gauges.size(); ++c) {
        auto* gauge = new QProgressBar(page);
        // Object names count from 1 and the array from 0: gauges[0] is "Gauge1" and gauges[7]
        // would be "Gauge8".
        gauge->setObjectName(QString("Gauge%1").arg(c + 1));
        gauge->setRange(0, 100);
        gauge->setValue(0);
        gauge->setTextVisible(false);
        SetGaugeColour(*gauge, operations::GaugeColour::Blue);
        out.gauges[c] = gauge;
    }
}

} // namespace

// The widgets belong to the page and the page to `parent`, so the returned pointers are valid only
// as long as the page lives. Copying the struct copies pointers, not widgets.
ChipSettingPage BuildChipSettingPage(QWidget* parent) {
    ChipSettingPage out;
    out.page = new QWidget(parent);
    out.page->setObjectName("ChipSett");

    QGroupBox* chip = ChipGroup(out.page, out);
    // The chip and communication groups as tall as their controls need.
    chip->setGeometry(kLeftColumnLeft, 2, kLeftColumnWidth, 176);
    QGroupBox* function = FunctionGroup(out.page, out);
    // The three groups are stacked with 2 pixels between them: the first ends at 2 + 176 = 178 and
    // this one starts at 180, ends at 412, and the next starts at 414. If one height changes, the
    // tops below it must move too.
    function->setGeometry(kLeftColumnLeft, 180, kLeftColumnWidth, 232);
    QGroupBox* comm = CommunicationGroup(out.page, out);
    comm->setGeometry(kLeftColumnLeft, 414, kLeftColumnWidth, 60);

    auto* product = new QLineEdit(out.page);
    product->setObjectName("ProductEdit");
    // Takes no part in the layout; it is there to be found by its name.
    product->setVisible(false);

    BuildInfoColumn(out.page, out);
    // Has to follow BuildInfoColumn, because it uses the memo and every gauge without a null
    // check. The page starts with the layout for eight channels.
    ApplyGaugeLayout(out, operations::GaugeLayoutFor(8));
    return out;
}

// Can be called repeatedly on a finished page. The memo's height and the gauge tops come from the
// same layout, so they have to be applied together or the memo could cover gauges.
void ApplyGaugeLayout(ChipSettingPage& page, const operations::GaugeLayout& layout) {
    page.infoMemo->setGeometry(kInfoColumnLeft, kInfoMemoTop, kInfoColumnWidth,
                               layout.infoMemoHeight);
    for (std::size_t c = 0; c < page.gauges.size(); ++c) {
        // With visibleGauges at 4, indexes 0 to 3 are placed and shown and the rest are hidden. A
        // hidden gauge keeps its old geometry, and its entry in gaugeTops is not read.
        const bool shown = static_cast<int>(c) < layout.visibleGauges;
        if (shown)
            page.gauges[c]->setGeometry(kInfoColumnLeft, layout.gaugeTops[c], kInfoColumnWidth,
                                        kGaugeHeight);
        page.gauges[c]->setVisible(shown);
    }
}

} // namespace korvel::app
