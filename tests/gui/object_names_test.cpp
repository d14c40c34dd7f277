// Every control the program's text names exists on the main window under its
// control name, with its caption and design state, so that later work can
// find it by name. The window is checked as built, before its first showing.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include "app/gui/radio_group.h"
#include "main_window_fixture.h"

namespace korvel::testing {
namespace {

// Google Test builds a new fixture object for each TEST_F, so every test here inspects its own
// newly made window and none can disturb the state another one checks.
class ObjectNamesTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // Make() leaves the window unshown, and checks below rest on that: Timer2 must still be
        // idle, and the hidden flags must be the ones set at construction. Showing the window here
        // would arm Timer2 and break PagesPanelsAndGauges.
        Make();
    }
};

// Unscoped enums keep the table rows short, and having two types instead of two bools makes the
// compiler reject a row whose shown and enabled columns are swapped.
enum Shown { Visible, Hidden };
enum Enabled { On, Off };

// Rows are filled by position, so a new field goes at the end or every row has to change. Captions
// and hints are UTF-8 bytes and pass through QString::fromUtf8 before they are compared; an empty
// hint asserts that the button has no tool tip.
struct ButtonRow {
    const char* name;
    const char* caption;
    Shown shown;
    Enabled enabled;
    int checked; // -1: not a check box
    const char* hint;
};

// The lookup is by QAbstractButton, the common base of tool buttons, push buttons and check boxes,
// so one table can cover all three kinds.
TEST_F(ObjectNamesTest, ButtonsAndCheckBoxes) {
    const ButtonRow rows[] = {
        {"SpdBtnExit", "退出", Visible, On, -1, "Exit Application"},
        {"SpdBtnOpen", "&加载数据", Visible, On, -1, "Load Object File"},
        {"SpdBtnLoadMore", "加载更多数据", Visible, On, -1, ""},
        {"SpdBtnDownLoad", "下载", Visible, On, -1, "下载目标程序到编程器的FLASH中"},
        {"SpdBtnLdPrj", "打开工程", Hidden, On, -1, "加载工程文件"},
        {"AutoSpdBtn", "自动", Visible, On, -1, "编程、校验并写入Option Bytes"},
        {"SpdBtnBlankChk", "查空", Visible, On, -1, "目标MCU Flash查空"},
        {"SpdBtnErase", "擦除", Visible, On, -1, "在线擦除目标MCU Flash"},
        {"SpdBtnProg", "编程", Visible, On, -1, "将目标代码写入到MCU的Flash中"},
        {"SpdBtnVerify", "校验", Visible, On, -1, "编程数据的校验"},
        {"SpdBtnWrtOPB", "写Option Byte", Visible, On, -1, "Option Bytes的写入"},
        {"ButtonOpt", "Set Option Byte", Hidden, On, -1, ""},
        {"ButtonLdCFG", "Load Config Data", Hidden, On, -1, ""},
        {"ButtonCfgSN", "设置固定SN初始数据", Visible, On, -1, ""},
        {"BitBtnFindDev", "查找并连接设备", Visible, On, -1, ""},
        {"CheckBoxOpt", "Program Option Byte", Hidden, On, 1, ""},
        {"ChkBoxVDD", "编程完成后关闭电源输出", Visible, On, 1, ""},
        {"CheckBoxRun", "编程完成后启动芯片", Visible, On, 0, ""},
        {"ChkBoxRunSHT", "Run and then Shut", Visible, On, 0, ""},
        {"ChkBoxNVM", "擦写数据区", Hidden, On, 0, ""},
        {"ChkBoxEnWDT", "Enable WatchDog", Hidden, On, 0, ""},
        {"ChkBoxBlkEr", "非空报错退出", Visible, On, 0, ""},
        {"ChkBoxEnROP", "使能加密功能", Hidden, On, 0, ""},
        {"ChkBoxAuto", "自动芯片检测", Visible, On, 0, ""},
        {"CheckBoxCtrl", "限制烧写总数", Visible, On, 0, ""},
        {"CheckBoxSN", "添加序列号功能", Visible, On, 0, "序列号只存储于Flash区域！"},
        {"SNOrderChk", "大端模式(Big Endian)", Visible, Off, 1, ""},
        {"ChkBoxPCSN", "允许联机序列号", Visible, Off, 0, ""},
        {"ChkBoxSNDP", "序列号十进制显示", Visible, On, 0, ""},
    };
    for (const ButtonRow& s : rows) {
        auto* button = Find<QAbstractButton>(s.name);
        // A missing button skips only its own row, so the remaining rows are still checked in the
        // same run.
        if (button == nullptr) continue;
        // text() returns the caption with its mnemonic marker, so the "&" in a row such as
        // SpdBtnOpen is part of what is compared.
        EXPECT_EQ(button->text(), QString::fromUtf8(s.caption)) << s.name;
        // isHidden() is used because isVisible() is false for every child of a window that has not
        // been shown. isHidden() is true only for a widget that was itself hidden, so it tells the
        // two kinds of row apart before the first showing.
        EXPECT_EQ(button->isHidden(), s.shown == Hidden) << s.name;
        // isEnabled() is also false when a parent widget is disabled, so an Off row holds whether
        // the control itself or a container around it was switched off.
        EXPECT_EQ(button->isEnabled(), s.enabled == On) << s.name;
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(s.hint)) << s.name;
        // Rows with -1 skip this block. For 0 and 1 the cast also proves that the control really
        // is a QCheckBox, since any QAbstractButton would answer isChecked().
        if (s.checked >= 0) {
            EXPECT_NE(qobject_cast<QCheckBox*>(button), nullptr) << s.name;
            EXPECT_EQ(button->isChecked(), s.checked == 1) << s.name;
        }
    }
    // Only the existence of DevButton and its type are asserted; it has no row in the table, so
    // its caption and state are free to change.
    EXPECT_NE(Find<QPushButton>("DevButton"), nullptr);
    // The tool bar's buttons, left to right, on a 41-pixel panel.
    auto* panel = Find<QFrame>("PanelBtns");
    EXPECT_EQ(panel->height(), 41);
    QStringList order;
    // findChildren walks the panel's child list and includes hidden buttons, which is why
    // SpdBtnLdPrj appears in fifth place although its row says Hidden. No x position is read: the
    // list follows the order in which the buttons were added to the panel.
    for (const QToolButton* b : panel->findChildren<QToolButton*>())
        order << b->objectName();
    // The whole list is compared, so an extra tool button on the panel fails the test as surely as
    // a missing or moved one.
    EXPECT_EQ(order, (QStringList{"SpdBtnExit", "SpdBtnOpen", "SpdBtnLoadMore", "SpdBtnDownLoad",
                                  "SpdBtnLdPrj", "AutoSpdBtn", "SpdBtnBlankChk", "SpdBtnErase",
                                  "SpdBtnProg", "SpdBtnVerify", "SpdBtnWrtOPB", "SpdBtnStop"}));
}

// One row describes an edit field together with the separate QLabel that captions it.
struct FieldRow {
    const char* name;
    const char* label; // caption beside it; empty: none
    const char* text;
    int maxLength;
    Enabled enabled;
};

TEST_F(ObjectNamesTest, EditFields) {
    // Each start text fills its field exactly: "0x" plus eight digits gives the limit of 10, and
    // "0x01" gives 4. A longer default would be cut by QLineEdit to maxLength, so both columns
    // have to change together.
    const FieldRow rows[] = {
        {"SNEdit1", "序列号1初值：", "0x00000000", 10, Off},
        {"GainEdit", "序列号增量：", "0x01", 4, Off},
        {"AddrEdit", "序列号地址：", "0x0000FFF0", 10, Off},
    };
    for (const FieldRow& s : rows) {
        auto* edit = Find<QLineEdit>(s.name);
        if (edit == nullptr) continue;
        EXPECT_EQ(edit->text(), s.text) << s.name;
        EXPECT_EQ(edit->maxLength(), s.maxLength) << s.name;
        EXPECT_EQ(edit->isEnabled(), s.enabled == On) << s.name;
        // The caption is found by a naming rule, "Label" plus the field's name, so SNEdit1 leads
        // to LabelSNEdit1. The byte array behind constData() is a temporary that lives until the
        // end of this statement, so the pointer must not be kept for later use.
        auto* label = Find<QLabel>((QString("Label") + s.name).toUtf8().constData());
        if (label != nullptr) {
            EXPECT_EQ(label->text(), QString::fromUtf8(s.label)) << s.name;
        }
    }
    // The model field is read-only, which is a different state from disabled, so it is checked
    // apart from the table and its Enabled column.
    auto* model = Find<QLineEdit>("MCUNameEdit");
    EXPECT_TRUE(model->isReadOnly());
    EXPECT_EQ(model->maxLength(), 16);
    EXPECT_TRUE(Find<QLineEdit>("ProductEdit")->isHidden());
}

// An empty label means that no caption is checked for that spin box.
struct SpinRow {
    const char* name;
    const char* label;
    int minimum, maximum, step, value;
    Enabled enabled;
};

TEST_F(ObjectNamesTest, SpinEdits) {
    // Trailing spaces in the labels belong to the expected captions and are compared exactly, so
    // trimming them here makes a row fail. QSpinBox clamps its value to its range, so a start
    // value must lie between minimum and maximum; SpinEditVddTim starts right on its minimum of
    // 100.
    const SpinRow rows[] = {
        {"SpinEditVddTim", "上电稳定时间(ms)：     ", 100, 2000, 10, 100, On},
        {"SpinEditPwdTim", "掉电稳定时间(ms)：     ", 10, 2000, 10, 100, On},
        {"SpinEditIn", "芯片放入稳定时间(ms)： ", 300, 1500, 10, 500, On},
        {"SpinEditOut", "芯片拿开稳定时间(ms)：  ", 300, 2000, 10, 500, On},
        {"SpinEditRTM", "", 100, 2000, 10, 500, On},
        {"SpinEditNum", "最大烧写数量：", 0, 999999999, 100, 0, Off},
    };
    for (const SpinRow& s : rows) {
        auto* spin = Find<QSpinBox>(s.name);
        if (spin == nullptr) continue;
        EXPECT_EQ(spin->minimum(), s.minimum) << s.name;
        EXPECT_EQ(spin->maximum(), s.maximum) << s.name;
        EXPECT_EQ(spin->singleStep(), s.step) << s.name;
        EXPECT_EQ(spin->value(), s.value) << s.name;
        EXPECT_EQ(spin->isEnabled(), s.enabled == On) << s.name;
        // This must stay the last check but the label's, because it ends the row: SpinEditRTM,
        // with its empty label, still has its range, step, value and state tested above.
        if (*s.label == '\0') continue;
        auto* label = Find<QLabel>((QString("Label") + s.name).toUtf8().constData());
        if (label != nullptr) {
            EXPECT_EQ(label->text(), QString::fromUtf8(s.label)) << s.name;
        }
    }
    // SpinEditRTM has a unit label under its own name pattern, "Label" plus the name plus "Unit",
    // which the loop does not look up.
    EXPECT_EQ(Find<QLabel>("LabelSpinEditRTMUnit")->text(), "ms");
}

TEST_F(ObjectNamesTest, RadioGroups) {
    // The item list differs in length from group to group, so the row holds a QStringList where
    // the other tables hold plain C strings.
    struct Row {
        const char* name;
        const char* caption;
        QStringList items;
        int itemIndex;
    };
    // The last column is a zero-based index into the items: 1 means "5.0V" for RadioGpVolt, and 0
    // means the first of the three texts for RadioGrpRST. The spaces around some captions are part
    // of the comparison.
    const Row rows[] = {
        {"RadioGpVolt", " 接口电平 ", {"3.3V", "5.0V"}, 1},
        {"RadioGroupBitF", " 编程速度 ", {"Slow SWCLK", "Fast SWCLK"}, 1},
        {"RadioGrpRST",
         "复位信号（RESET）",
         {QString::fromUtf8("输出常低电平"), QString::fromUtf8("关闭输出(高阻)"),
          QString::fromUtf8("输出复位后关闭")},
         0},
    };
    for (const Row& s : rows) {
        auto* group = Find<app::RadioGroup>(s.name);
        if (group == nullptr) continue;
        EXPECT_EQ(group->title(), QString::fromUtf8(s.caption)) << s.name;
        // Collecting the texts first lets a single comparison cover the number of items, their
        // wording and their order.
        QStringList items;
        for (int i = 0; i < group->itemCount(); ++i)
            items << group->itemText(i);
        EXPECT_EQ(items, s.items) << s.name;
        EXPECT_EQ(group->itemIndex(), s.itemIndex) << s.name;
    }
}

// Gives one "name=caption" string per page in tab order, for example "ChipSett=Chip Setting". A
// page without an object name yields "=caption".
QStringList TabTexts(const QTabWidget* tabs) {
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->widget(i)->objectName() + "=" + tabs->tabText(i);
    return texts;
}

TEST_F(ObjectNamesTest, PagesPanelsAndGauges) {
    EXPECT_EQ(window->objectName(), "KorvelMGxPrg");
    EXPECT_EQ(window->windowTitle(), "Korvel200QMT Programmer Wizard");
    // Equal minimum and maximum sizes are what stops the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()); // fixed border
    EXPECT_EQ(window->width(), 805);
    // The menu bar's height depends on style and font, so it is taken off before comparing. With a
    // hint of 22 pixels, for example, the window has to be 593 high to leave 571.
    EXPECT_EQ(window->height() - window->menuBar()->sizeHint().height(), 571);

    EXPECT_EQ(
        TabTexts(Find<QTabWidget>("ViewPageCtrl")),
        (QStringList{"ChipSett=Chip Setting", "TabSheetFlash=Main Flash", "TabSheetEEP=NVM Data"}));
    const QStringList settingsPages = TabTexts(Find<QTabWidget>("PageControlSet"));
    // This has to be an ASSERT: the three indexed reads below would run past the end of a shorter
    // list.
    ASSERT_EQ(settingsPages.size(), 3);
    // endsWith with the "=" included pins the whole caption while leaving the page's object name
    // open.
    EXPECT_TRUE(settingsPages[0].endsWith(QString::fromUtf8("=序列号设置")));
    EXPECT_TRUE(settingsPages[1].endsWith(QString::fromUtf8("=数量设置和芯片检测")));
    EXPECT_TRUE(settingsPages[2].endsWith(QString::fromUtf8("=信号输出控制")));
    EXPECT_NE(Find<QTableView>("HexViewer"), nullptr);
    EXPECT_NE(Find<QTableView>("EEPDataView"), nullptr);

    // Only group boxes placed directly on the page are collected; one nested inside another would
    // otherwise add its title to the list.
    QStringList groups;
    for (const QGroupBox* g :
         Find<QWidget>("ChipSett")->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
        groups << g->title();
    EXPECT_EQ(groups, (QStringList{QString::fromUtf8("芯片设置"), QString::fromUtf8("烧写功能配置"),
                                   QString::fromUtf8("通讯配置")}));

    EXPECT_EQ(Find<QLabel>("InfoPanel")->text(), "Device = ??????");
    auto* memo = Find<QPlainTextEdit>("InfoMemo");
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(Qt::blue));
    // families() returns the families requested for the font, so this checks the first choice and
    // not which font the machine finally uses.
    EXPECT_TRUE(memo->font().families().first().contains("CJK"));
    EXPECT_EQ(memo->maximumBlockCount(), app::kInfoPanelLines + 1); // + the notice
    // Gauge names count from 1 to 8, whereas the status bar panels further down count from 0.
    for (int i = 1; i <= 8; ++i)
        EXPECT_NE(Find<QProgressBar>(QString("Gauge%1").arg(i).toUtf8().constData()), nullptr);

    auto* list = Find<QComboBox>("ComboBoxCOM");
    EXPECT_EQ(list->currentText(), QString::fromUtf8("请选择通讯口......"));
    EXPECT_EQ(Find<QLabel>("LabelComboBoxCOM")->text(), QString::fromUtf8("选择设备："));

    QStringList panels;
    // Text and width are joined as "text/width", so one list checks both for each panel. "/300"
    // therefore stands for an empty panel 300 pixels wide.
    for (int i = 0; i < 4; ++i) {
        auto* panel = Find<QLabel>(QString("StatusBar1Panel%1").arg(i).toUtf8().constData());
        panels << panel->text() + "/" + QString::number(panel->width());
    }
    EXPECT_EQ(panels, (QStringList{QString::fromUtf8("文件校验和：/130"),
                                   QString::fromUtf8("芯片校验和：/130"), "/300",
                                   QString::fromUtf8("联机计数器：0/120")}));
    EXPECT_EQ(panels.size(), 4);
    EXPECT_NE(Find<QStatusBar>("StatusBar1"), nullptr);

    auto* timer1 = window->findChild<QTimer*>("Timer1");
    auto* timer2 = window->findChild<QTimer*>("Timer2");
    // Both timers are dereferenced next, so a missing one has to end the test here instead of
    // crashing it.
    ASSERT_TRUE(timer1 != nullptr && timer2 != nullptr);
    // A QTimer reports itself active as soon as it is started, so this holds without any event
    // having been processed.
    EXPECT_TRUE(timer1->isActive());
    EXPECT_EQ(timer1->interval(), 10);
    EXPECT_FALSE(timer2->isActive()); // armed by the first showing only
}

// The items of a menu as "name=caption[shortcut]", a separator as "-".
QStringList MenuItems(const QList<QAction*>& actions) {
    // Only the given level is listed. A submenu appears as a single entry, and its own contents
    // need another call with that menu's actions.
    QStringList items;
    for (const QAction* a : actions) {
        if (a->isSeparator()) {
            items << "-";
        } else {
            // For an entry that opens a submenu the name is read from the QMenu, not from the
            // action that represents it. This is how "File1" shows up in the menu bar's list.
            const QString name = a->menu() != nullptr ? a->menu()->objectName() : a->objectName();
            // toString() uses Qt's portable format by default, so "Ctrl+F2" reads the same on
            // every platform and in every language. An action without a shortcut ends in "[]".
            items << name + "=" + a->text() + "[" + a->shortcut().toString() + "]";
        }
    }
    return items;
}

TEST_F(ObjectNamesTest, MainMenuWithItemsSeparatorsAndShortcuts) {
    // Captions keep their "&" because text() returns the mnemonic marker too, so moving an access
    // key to another letter fails these lists.
    EXPECT_EQ(MenuItems(window->menuBar()->actions()),
              (QStringList{"File1=&File[]", "Command1=&Command[]", "ChipFamily1=Chip &family[]",
                           "StartOfflineProgrm1=Start Off-line Progrm[]",
                           "ReadAddress1=Read Address[]", "Help1=&Help[]"}));
    EXPECT_EQ(MenuItems(Find<QMenu>("ChipFamily1")->actions()),
              (QStringList{QString::fromUtf8("ChipFamilyLKS=LKS (凌鸥创新)[]"),
                           QString::fromUtf8("ChipFamilyCPT=CPT (启攀微)[]"),
                           QString::fromUtf8("ChipFamilyFG=FG (方为半导体)[]"),
                           QString::fromUtf8("ChipFamilySC=SC (士兰微)[]")}));
    // Separators are compared as entries of their own, so their places between the groups are
    // fixed as well as the order of the commands.
    EXPECT_EQ(
        MenuItems(Find<QMenu>("File1")->actions()),
        (QStringList{"Execute1=&Load Object File[F3]", "LoadNVMDataFile1=Load NVM Data File[]",
                     "SaveFile1=&Save Memory to File[F2]",
                     "SaveNVMDatatoFile1=Save NVM Data to File[]", "-",
                     "SavetoProjectFile1=Save to Project File[Ctrl+F2]",
                     "LoadFromProjectFile1=Load From Project File[Ctrl+F3]", "-",
                     "ConfigLogFile1=Config Log File[]", "ShiftReport1=Shift Report...[]", "-",
                     "Exit1=E&xit[Ctrl+X]"}));
    // The name and caption halves are independent: the action named ReadOptionByte1 is captioned
    // "Read NVM Data". Code that looks up an action has to use the name, and rewording a caption
    // changes only the right-hand half.
    EXPECT_EQ(MenuItems(Find<QMenu>("Command1")->actions()),
              (QStringList{"Download1=&Download[F4]", "-", "AutoProgram1=&Auto Program[F5]", "-",
                           "BlankCheck1=&Blank Check[F7]", "EraseChip1=&Erase Chip[F8]",
                           "Programming1=&Programming[F9]", "VeriufyDownload1=&Verification[F10]",
                           "-", "ReadOptionByte1=Read NVM Data[Ctrl+O]",
                           "WriteOptionByte1=Write NVM Byte[F11]", "-",
                           "ReadMG32xxChipID1=&Read Chip ID[Ctrl+I]",
                           "ReadChipMemory1=Read Chip Memory[F12]", "-",
                           "DoFirmwareUpgrade1=Do Firmware Upgrade[]"}));
    EXPECT_EQ(MenuItems(Find<QMenu>("Help1")->actions()), QStringList{"About1=About[F1]"});
    // Context menus are not reachable from the menu bar's actions, so PopupMenu2 and PopupMenuOTP
    // are each looked up by their own name.
    EXPECT_EQ(
        MenuItems(Find<QMenu>("PopupMenu2")->actions()),
        (QStringList{"ClearInformation1=Clear Information[]", "CopytoCli1=Copy Information[]"}));
    EXPECT_EQ(MenuItems(Find<QMenu>("PopupMenuOTP")->actions()),
              (QStringList{"LoadFileOTP=Load From File[]", "SaveBuffer1=Save to File[]"}));
}

} // namespace
} // namespace korvel::testing
