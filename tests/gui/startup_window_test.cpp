// The first showing of the main window: its lines and box, the layout for the
// listed ports, and the discovery that follows by itself.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include "app/gui/gui_options.h"
#include "main_window_fixture.h"

namespace korvel::testing {
namespace {

// The missing firmware file is a line and a notice that waits for nobody:
// the start-up discovery runs while it is still open.
TEST_F(MainWindowTest, FirstShowingWritesEmptyLineGreetingAndMissingFirmwareOnce) {
    Start();
    EXPECT_EQ(InfoLines(), (QStringList{"", "> 12:34:56 Hello Korvel200QMT User! ------ 2026-12-15",
                                        "> 12:34:56 File of \"KorvelQMT.FWR\" not Found!"}));
    EXPECT_TRUE(boxes.isEmpty()) << "no modal box";
    // Looks the boxes up afresh at each call and counts the visible ones, since a closed notice
    // may still be a child of the window.
    const auto notices = [this] {
        QList<QMessageBox*> shown;
        for (QMessageBox* box : window->findChildren<QMessageBox*>("NoticeBox"))
            if (box->isVisible()) shown.push_back(box);
        return shown;
    };
    ASSERT_EQ(notices().size(), 1);
    EXPECT_EQ(notices().front()->text(),
              QString::fromUtf8("文件\"KorvelQMT.FWR\"没有找到，请确认！"));
    EXPECT_FALSE(notices().front()->isModal());
    // The core log holds the same lines the panel shows.
    EXPECT_EQ(window->engine().log().lines().size(), 3u);

    // The discovery goes on under it; later showings do not repeat it.
    EXPECT_TRUE(WaitFor([this] { return !window->engine().link().discoveryPending; }));
    EXPECT_EQ(notices().size(), 1);
    window->hide();
    window->show();
    // Longer than the 100 ms of the discovery timer, so a discovery wrongly armed by the second
    // showing would have time to run before the checks below.
    QTest::qWait(150);
    EXPECT_TRUE(boxes.isEmpty());
    // The notice may or may not survive the hiding of its window; what must not happen is a second
    // one.
    EXPECT_LE(notices().size(), 1);
    EXPECT_EQ(InfoLines().size(), 3);
}

TEST_F(MainWindowTest, FirmwareFileInTheWorkingDirectorySilencesTheCheck) {
    PutFirmwareFile();
    Start();
    // The empty line and the greeting remain; the line about the missing file is gone.
    EXPECT_EQ(InfoLines().size(), 2);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_TRUE(window->startupState().firmwareFilePresent);
}

TEST_F(MainWindowTest, FirstShowingResetsTheChipStateOnTheWindow) {
    Start();
    EXPECT_EQ(window->windowTitle(), "Korvel200CPT Programmer Wizard");
    EXPECT_EQ(Find<QLineEdit>("MCUNameEdit")->text(), QString::fromUtf8("请选择目标MCU的型号..."));
    EXPECT_FALSE(window->state().chip.chipSelected);
    // isHidden() asks for the widget's own state, so the answer does not depend on which tab is in
    // front.
    EXPECT_FALSE(Find<QWidget>("ButtonLdCFG")->isHidden());
    auto* tabs = Find<QTabWidget>("ViewPageCtrl");
    EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(Find<QWidget>("TabSheetEEP"))));
    EXPECT_TRUE(tabs->isTabVisible(tabs->indexOf(Find<QWidget>("TabSheetFlash"))));
    EXPECT_EQ(tabs->currentWidget(), Find<QWidget>("ChipSett"));
    EXPECT_EQ(Find<QTabWidget>("PageControlSet")->currentIndex(), 0);

    for (const char* name : {"HexViewer", "EEPDataView"}) {
        auto* grid = Find<QTableView>(name);
        // An assertion and not an expectation, because the checks below index columns up to 17.
        ASSERT_EQ(grid->model()->columnCount(), 18) << name;
        EXPECT_EQ(grid->columnWidth(0), 70) << name;
        EXPECT_EQ(grid->columnWidth(17), 130) << name;
        for (int c = 1; c <= 16; ++c) {
            EXPECT_EQ(grid->columnWidth(c), 25) << name << " column " << c;
            // The heading is the column number less one in lower-case hex after two spaces, so
            // column 1 reads "  0" and column 11 reads "  a".
            EXPECT_EQ(grid->model()->headerData(c, Qt::Horizontal).toString(),
                      QString("  %1").arg(c - 1, 0, 16))
                << name << " column " << c;
        }
        // Spelled out as a literal so that the last heading is also checked without the formula
        // used in the loop.
        EXPECT_EQ(grid->model()->headerData(16, Qt::Horizontal).toString(), "  f");
    }
}

// One port count and the layout expected for it. The vector tops holds one y position for each
// visible gauge, so its size must equal gauges.
struct LayoutCase {
    int ports;
    int gauges;
    int memoHeight;
    std::vector<int> tops;
};

// GoogleTest finds this overload by the type's namespace and prints "3 ports" for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const LayoutCase& k, std::ostream* os) {
    *os << k.ports << " ports";
}

// MainWindowTest already brings in ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would add a second Test base.
class GaugeLayoutTest : public MainWindowTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(GaugeLayoutTest, GaugesAndPanelHeightFollowTheListedPorts) {
    const LayoutCase& k = GetParam();
    AddPorts(k.ports);
    Start();
    // The channel count is not the port count: 3 listed ports give 4 channels and 6 give 8.
    EXPECT_EQ(window->engine().link().channelCount, k.gauges);
    EXPECT_EQ(Find<QPlainTextEdit>("InfoMemo")->height(), k.memoHeight);
    for (int i = 0; i < 8; ++i) {
        auto* gauge = Find<QProgressBar>(QString("Gauge%1").arg(i + 1).toUtf8().constData());
        EXPECT_EQ(gauge->isHidden(), i >= k.gauges) << "Gauge" << i + 1;
        // With 4 gauges the vector has no entries for Gauge5 to Gauge8, so positions are compared
        // just for the visible ones.
        if (i < k.gauges) {
            EXPECT_EQ(gauge->y(), k.tops[static_cast<std::size_t>(i)]) << "Gauge" << i + 1;
        }
    }
    // The panel ends above the first gauge.
    auto* memo = Find<QPlainTextEdit>("InfoMemo");
    EXPECT_LE(memo->geometry().bottom(), k.tops[0]);
}

// Gauges stand 19 pixels apart and the last one stays at 450, so four more of them grow upwards,
// from 393 to 317, and the panel shrinks to make room.
INSTANTIATE_TEST_SUITE_P(
    Ports, GaugeLayoutTest,
    ::testing::Values(LayoutCase{3, 4, 356, {393, 412, 431, 450}},
                      LayoutCase{6, 8, 278, {317, 336, 355, 374, 393, 412, 431, 450}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) {
        // Gives the cases the names 3Ports and 6Ports. Names must be unique in the suite and may
        // not contain spaces.
        return std::to_string(info.param.ports) + "Ports";
    });

TEST_F(MainWindowTest, DiscoveryRunsByItselfAfterTheFirstShowing) {
    AddPorts(3);
    // The middle port gets no identity, which leaves a gap between the two units. The unit on the
    // third port must still be reported as Channel 3 and not as the second device found.
    ports.identities["/dev/ttyUSB0"] = "Korvel200QMT Gang Programmer V1.06, SN 00001";
    ports.identities["/dev/ttyUSB2"] = "Korvel200QMT Gang Programmer V1.06, SN 00003";
    Start();
    // The first showing lists the ports and arms the one-shot timer; nothing
    // is opened before it fires.
    auto* timer2 = window->findChild<QTimer*>("Timer2");
    ASSERT_NE(timer2, nullptr);
    EXPECT_TRUE(timer2->isSingleShot());
    EXPECT_EQ(timer2->interval(), 100);
    EXPECT_TRUE(window->engine().link().discoveryPending);
    EXPECT_EQ(Find<QComboBox>("ComboBoxCOM")->count(), 3);
    // An empty write list shows that the start-up has listed the ports without sending anything to
    // them yet.
    EXPECT_TRUE(ports.writes.empty());

    ASSERT_TRUE(WaitFor([this] { return window->engine().link().devicesFound == 2; }));
    EXPECT_FALSE(window->engine().link().discoveryPending);
    EXPECT_FALSE(timer2->isActive());
    const QStringList lines = InfoLines();
    EXPECT_TRUE(lines.contains(QString::fromUtf8(
        "> 12:34:56 Channel 1: 找到设备：Korvel200QMT Gang Programmer V1.06, SN 00001!")));
    EXPECT_TRUE(lines.contains(QString::fromUtf8(
        "> 12:34:56 Channel 3: 找到设备：Korvel200QMT Gang Programmer V1.06, SN 00003!")));
    // Twelve characters are exactly the length of "Korvel200QMT", so the rest of the identity is
    // left open here.
    EXPECT_EQ(Find<QLabel>("InfoPanel")->text().left(12), "Korvel200QMT");
    // Port 1 is included: it stays open although no unit answered on it.
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(ports.isOpen(c)) << c;
}

TEST_F(MainWindowTest, PortListMirrorsTheEngineIncludingHangups) {
    AddPorts(3);
    Start();
    auto* list = Find<QComboBox>("ComboBoxCOM");
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentText(), "/dev/ttyUSB2"); // the last entry
    // Ports hang up once discovery has bound them to their channels.
    ASSERT_TRUE(WaitFor([this] { return !window->engine().link().discoveryPending; }));
    // The argument is the channel and not a position in the list. Channel 0 is /dev/ttyUSB0, so
    // /dev/ttyUSB1 moves up to the first place.
    window->engine().onHangup(0);
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), "/dev/ttyUSB1");
    window->engine().onHangup(2); // its own port goes, whatever its place in the list
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(list->itemText(0), "/dev/ttyUSB1");
    window->engine().onHangup(1);
    EXPECT_EQ(list->count(), 0);
    // A list emptied by hang-ups asks for a device to be connected, which differs from the text
    // for a start without ports in the next test.
    EXPECT_EQ(list->currentText(), QString::fromUtf8("请连接设备......"));
}

TEST_F(MainWindowTest, NoPortsShowsNoPortText) {
    Start();
    EXPECT_EQ(Find<QComboBox>("ComboBoxCOM")->currentText(), QString::fromUtf8("无可用的串口"));
}

TEST_F(MainWindowTest, FirstParameterIsKeptAsProjectName) {
    Start({"/jobs/line 3.pmw"});
    EXPECT_TRUE(window->startupState().commandLine.flag);
    EXPECT_EQ(window->startupState().commandLine.projectName, "/jobs/line 3.pmw");
    // The first window is destroyed before the second is started without parameters, so the flag
    // checked below belongs to a fresh start.
    window.reset();
    Start();
    EXPECT_FALSE(window->startupState().commandLine.flag);
}

// The window as korvel-qmt builds it from its command line: the family asked
// for is the one the first showing resets to, with its caption and the chip
// selection dialog's list; the project name stays the first parameter.
TEST_F(MainWindowTest, FamilyOptionSetsCaptionAndChipListFromTheFirstShowing) {
    struct Case {
        QStringList arguments;
        chips::ChipFamily family;
        QString caption;
        int models;
        QString firstModel;
    };
    // The cases vary the spelling as well as the family: the value follows a space or an equals
    // sign, the option stands before or after the project name, and the letters are upper, lower
    // or mixed case. Trailing spaces in a model name are part of the list text.
    const QList<Case> cases = {
        {{"--family", "LKS", "job.pmw"},
         chips::ChipFamily::LKS,
         "Korvel200LKS Programmer Wizard",
         22,
         "LKS32MC088C6Tx "},
        {{"job.pmw", "--family=cpt"},
         chips::ChipFamily::CPT,
         "Korvel200CPT Programmer Wizard",
         7,
         "CPT2816QN24-A1"},
        {{"--family", "Fg", "job.pmw"},
         chips::ChipFamily::FG,
         "Korvel200FG Programmer Wizard",
         2,
         "FG8190F48xx "},
        {{"--family=SC", "job.pmw"},
         chips::ChipFamily::SC,
         "Korvel200SC Programmer Wizard",
         36,
         "SC32F5232JV1G"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.arguments.join(' ').toStdString());
        const app::GuiOptions options = app::ParseGuiOptions(k.arguments);
        ASSERT_TRUE(options.error.isEmpty()) << options.error.toStdString();
        // The family has to be set before show(), because the first showing resets the chip state
        // to it.
        Make(options.parameters).setInitialFamily(options.family);
        window->show();
        ASSERT_TRUE(WaitFor([this] { return window->firstShowingDone(); }));

        EXPECT_EQ(window->windowTitle(), k.caption);
        EXPECT_EQ(window->state().chip.family, k.family);
        EXPECT_EQ(Find<QLineEdit>("MCUNameEdit")->text(),
                  QString::fromUtf8("请选择目标MCU的型号..."));
        EXPECT_EQ(window->startupState().commandLine.projectName, "job.pmw");

        // Stays at -1 if the dialog runner is not called or finds no filled list, so that case
        // cannot pass for a model count.
        int listed = -1;
        QString first;
        // Stands in for running the dialog modally: it reads the list and answers Rejected, so the
        // test is not blocked and no chip gets chosen.
        window->setDialogRunner([&](QDialog& dialog) {
            auto* list = dialog.findChild<QListWidget*>("ListBoxCP");
            if (list != nullptr && list->count() > 0) {
                listed = list->count();
                first = list->item(0)->text();
            }
            return static_cast<int>(QDialog::Rejected);
        });
        window->DevButtonClick();
        EXPECT_EQ(listed, k.models);
        EXPECT_EQ(first, k.firstModel);
        // The runner holds references to listed and first, which end with this round, so the
        // window goes before they do.
        window.reset();
    }
}

} // namespace
} // namespace korvel::testing
