// Commands of the main window: keys, automatic programming's preconditions,
// shutdown, the information panel's menu, the small handlers and the About box.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include "app/gui/about_dialog.h"
#include "app/program_version.h"
#include "main_window_fixture.h"

namespace korvel::testing {
namespace {

const QString kSelectChip = QString::fromUtf8("请选择并确认芯片型号！");
const QString kLoadFile = QString::fromUtf8("请加载目标文件！");
const QString kSeparator = "...........................................";

class CommandTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        StartQuietly();
    }
};

// Space or Enter where no field takes it (the tool bar after a command, the
// pages' background) starts automatic programming.
TEST_F(CommandTest, SpaceOrEnterOutsideTheFieldsRunsAutomaticProgramming) {
    auto* panel = Find<QWidget>("PanelBtns");
    panel->setFocus();
    ASSERT_EQ(window->focusWidget(), panel);
    QTest::keyClick(panel, Qt::Key_Space);
    EXPECT_EQ(boxes, QStringList{kSelectChip});
    EXPECT_EQ(InfoLines().last(), kSeparator);

    window->state().chip.chipSelected = true;
    QTest::keyClick(panel, Qt::Key_Return);
    QTest::keyClick(panel, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(boxes, (QStringList{kSelectChip, kLoadFile, kLoadFile}));
    // The command moved the focus to the tool bar.
    EXPECT_EQ(window->focusWidget(), panel);
}

// A field being typed in, a spin box, a check box and the grids keep their
// keys: a space in a series name or a path, or an Enter meant for a box,
// starts nothing.
TEST_F(CommandTest, SpaceOrEnterInAFieldOrGridStartsNothing) {
    window->state().chip.chipSelected = true;
    // Leaving "Series:" with a new name asks whether to start it: not now.
    window->setQuestionFunction(
        [](const QString&, auto, operations::BoxButton safe) { return safe; });
    const char* const widgets[] = {"SNEdit1",     "EditSNSeries",   "EditProductionDb",
                                   "EditStation", "SpinEditVddTim", "CheckBoxSN",
                                   "HexViewer"};
    for (const char* name : widgets) {
        SCOPED_TRACE(name);
        auto* widget = Find<QWidget>(name);
        auto* pages = Find<QTabWidget>("ViewPageCtrl");
        pages->setCurrentIndex(0);
        if (QString(name) == "HexViewer") pages->setCurrentWidget(Find<QWidget>("TabSheetFlash"));
        widget->setEnabled(true);
        widget->setFocus();
        ASSERT_EQ(window->focusWidget(), widget);
        const auto separators = InfoLines().count(kSeparator);
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            edit->clear();
            QTest::keyClicks(edit, "line 3");
            EXPECT_EQ(edit->text(), "line 3"); // the field got its space
        } else {
            QTest::keyClick(widget, Qt::Key_Space);
        }
        QTest::keyClick(widget, Qt::Key_Return);
        QTest::keyClick(widget, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
        EXPECT_EQ(InfoLines().count(kSeparator), separators) << "no command ran";
    }
}

TEST_F(CommandTest, OtherKeysDoNotStartAutomaticProgramming) {
    auto* spin = Find<QSpinBox>("SpinEditVddTim");
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_A);
    QTest::keyClick(spin, Qt::Key_Space, Qt::ControlModifier);
    QTest::keyClick(spin, Qt::Key_Tab);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_NE(InfoLines().last(), kSeparator);
}

TEST_F(CommandTest, ButtonMenuItemAndF5RunTheSameChecks) {
    Find<QToolButton>("AutoSpdBtn")->click();
    Find<QAction>("AutoProgram1")->trigger();
    EXPECT_EQ(boxes, (QStringList{kSelectChip, kSelectChip}));
    EXPECT_EQ(Find<QAction>("AutoProgram1")->shortcut(), QKeySequence(Qt::Key_F5));
    // Every run writes the separator first and shows the "Chip Setting" page.
    Find<QTabWidget>("ViewPageCtrl")->setCurrentIndex(1);
    window->state().chip.chipSelected = true;
    window->state().image.imageLoaded = true;
    Find<QToolButton>("AutoSpdBtn")->click();
    EXPECT_EQ(boxes.size(), 2); // all preconditions met: no box
    EXPECT_EQ(InfoLines().count(kSeparator), 3);
    EXPECT_EQ(Find<QTabWidget>("ViewPageCtrl")->currentWidget(), Find<QWidget>("ChipSett"));
}

TEST_F(CommandTest, FindDevicesButtonRunsDiscovery) {
    window.reset();
    AddPorts(2);
    ports.identities["/dev/ttyUSB1"] = "Korvel200QMT Gang Programmer V1.06, SN 00002";
    Start();
    ASSERT_TRUE(WaitFor([this] { return window->engine().link().devicesFound == 1; }));
    const std::size_t writesBefore = ports.writes.size();
    Find<QPushButton>("BitBtnFindDev")->click();
    EXPECT_EQ(ports.writes.size(), writesBefore + 2); // one identify request per port
    EXPECT_TRUE(WaitFor([this] { return window->engine().link().devicesFound == 1; }));
}

// Every way of closing the window closes every open port, then writes the
// shutdown log, without asking.
class ShutdownTest : public MainWindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShutdownTest, ClosesEveryPortThenWritesTheShutdownLog) {
    AddPorts(6);
    Start();
    ASSERT_TRUE(WaitFor([this] { return ports.isOpen(5); })); // start-up discovery opened them
    std::vector<bool> openWhenLogged;
    window->setShutdownLog([this, &openWhenLogged] {
        for (int c = 0; c < 8; ++c)
            openWhenLogged.push_back(ports.isOpen(c));
    });
    const std::string way = GetParam();
    if (way == "SpdBtnExit") {
        Find<QToolButton>("SpdBtnExit")->click();
    } else if (way == "Exit1") {
        Find<QAction>("Exit1")->trigger();
    } else {
        window->close(); // the window's own close button
    }
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(openWhenLogged, std::vector<bool>(8, false));
    for (int c = 0; c < 8; ++c)
        EXPECT_FALSE(ports.isOpen(c)) << c;
    EXPECT_TRUE(boxes.size() <= 1); // the start-up box only: no confirmation
}

INSTANTIATE_TEST_SUITE_P(Ways, ShutdownTest,
                         ::testing::Values("SpdBtnExit", "Exit1", "CloseButton"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST_F(CommandTest, ClearInformationEmptiesPanelAndLogButKeepsGauges) {
    operations::GaugeState done{100, 100, operations::GaugeColour::Red, true};
    window->engine().SetGauge(0, done);
    Find<QAction>("ClearInformation1")->trigger();
    EXPECT_TRUE(Find<QPlainTextEdit>("InfoMemo")->toPlainText().isEmpty());
    EXPECT_TRUE(window->engine().log().lines().empty());
    EXPECT_EQ(Find<QProgressBar>("Gauge1")->value(), 100);
    // Lines after a clear start at the top again.
    window->engine().PlainLine("");
    window->engine().GeneralMessage("again");
    EXPECT_EQ(InfoLines(), (QStringList{"", "> 12:34:56 again"}));
}

TEST_F(CommandTest, CopyInformationCopiesTheSelectionOnly) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("before");
    Find<QAction>("CopytoCli1")->trigger();
    EXPECT_EQ(clipboard->text(), "before"); // nothing selected copies nothing

    auto* memo = Find<QPlainTextEdit>("InfoMemo");
    QTextCursor cursor = memo->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::Down);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
    Find<QAction>("CopytoCli1")->trigger();
    EXPECT_EQ(clipboard->text(), "> 12:34:56 Hello Korvel200QMT User! ------ 2026-12-15");
}

TEST_F(CommandTest, InformationPanelMenuHoldsItsTwoEntries) {
    auto* menu = Find<QMenu>("PopupMenu2");
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Clear Information");
    EXPECT_EQ(menu->actions()[1]->text(), "Copy Information");
    EXPECT_EQ(Find<QPlainTextEdit>("InfoMemo")->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(CommandTest, CountLimitAndChipDetectionEnableTheirFields) {
    auto* limit = Find<QCheckBox>("CheckBoxCtrl");
    auto* count = Find<QSpinBox>("SpinEditNum");
    EXPECT_FALSE(count->isEnabled());
    limit->click();
    EXPECT_TRUE(count->isEnabled());
    limit->setChecked(false); // set by the program, as a project load does
    EXPECT_FALSE(count->isEnabled());

    auto* detect = Find<QCheckBox>("ChkBoxAuto");
    auto* in = Find<QSpinBox>("SpinEditIn");
    auto* out = Find<QSpinBox>("SpinEditOut");
    EXPECT_TRUE(in->isEnabled() && out->isEnabled()); // design state
    detect->click();
    EXPECT_TRUE(in->isEnabled() && out->isEnabled());
    detect->click();
    EXPECT_FALSE(in->isEnabled() || out->isEnabled());
}

TEST_F(CommandTest, GaugesAndPanelsMirrorTheEngine) {
    window->engine().SetGauge(2, {40, 200, operations::GaugeColour::Blue, true});
    window->engine().FinishOperation(2, true);
    auto* gauge = Find<QProgressBar>("Gauge3");
    EXPECT_EQ(gauge->maximum(), 200);
    EXPECT_EQ(gauge->value(), 200);
    EXPECT_EQ(gauge->palette().color(QPalette::Highlight), QColor(Qt::red));
    window->engine().FinishOperation(2, false);
    EXPECT_EQ(gauge->palette().color(QPalette::Highlight), QColor(Qt::blue));
    window->engine().ShowOnlineCount(7);
    EXPECT_EQ(Find<QLabel>("StatusBar1Panel3")->text(), QString::fromUtf8("联机计数器：7"));
    window->engine().SetInfoPanel("Korvel200QMT unit");
    EXPECT_EQ(Find<QLabel>("InfoPanel")->text(), "Korvel200QMT unit");
}

TEST_F(CommandTest, AboutBoxShowsProductTheBuildsVersionAndDateOnly) {
    Find<QAction>("About1")->trigger();
    ASSERT_EQ(dialogs.size(), 1u);
    QDialog* about = dialogs.front();
    EXPECT_EQ(about->windowTitle(), "About");
    EXPECT_EQ(about->size(), QSize(383, 234));
    QStringList texts;
    for (const QLabel* label : about->findChildren<QLabel*>())
        texts << label->text();
    texts.sort();
    // The version is the one the build states.
    EXPECT_EQ(texts, (QStringList{"2021-09-03", "Korvel200QMT Flash MCU Programmer",
                                  "Version V" +
                                      QString::fromStdString(std::string(app::ProgramVersion()))}));
    const auto buttons = about->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front()->text(), "OK");
    // The same box every time.
    Find<QAction>("About1")->trigger();
    EXPECT_EQ(dialogs.back(), about);
}

} // namespace
} // namespace korvel::testing
