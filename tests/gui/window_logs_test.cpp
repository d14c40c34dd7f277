// The window's log files: the folder said at start-up, the configuration
// dialog and its file, the journal of the panel, the shutdown log at close.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "app/gui/log_config_dialog.h"
#include "main_window_fixture.h"

namespace korvel::testing {
namespace {

QString ReadText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing " + path + ">";
    return QString::fromUtf8(file.readAll());
}

// The panel lines as a log file holds them.
QString AsLogText(const std::vector<std::string>& lines) {
    QString text;
    for (const std::string& line : lines)
        text += QString::fromStdString(line) + "\r\n";
    return text;
}

class WindowLogsTest : public MainWindowTest {
protected:
    // The window with its program folder and application-data folder, the
    // firmware file present so that no box stands in the way.
    app::MainWindow& StartWithLogs() {
        PutFirmwareFile();
        Make();
        window->setLogLocations(programDir.path(), dataDir.path());
        window->show();
        EXPECT_TRUE(WaitFor([this] { return window->firstShowingDone(); }));
        EXPECT_TRUE(PanelCaughtUp());
        return *window;
    }
    QString ProgramFile(const QString& name) const { return programDir.filePath(name); }
    app::LogConfigDialog& Dialog() { return *Find<app::LogConfigDialog>("LogCfgForm"); }

    QTemporaryDir programDir;
    QTemporaryDir dataDir;
};

TEST_F(WindowLogsTest, StartUpSaysWhereTheLogsGoAndReadsTheConfiguration) {
    ASSERT_TRUE(programDir.isValid());
    QFile config(ProgramFile("ZorOraV.cfg"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[ConfigLog]\r\nDnLog\r\n[EndCfg]\r\n");
    config.close();

    StartWithLogs();
    const QStringList lines = InfoLines();
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], "");
    EXPECT_TRUE(lines[1].contains("Hello Korvel200QMT User!"));
    EXPECT_EQ(lines[2], "> 12:34:56 Log files folder: " + programDir.path() + "/");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();

    // "DnLog": the check box off and the four controls with it.
    app::LogConfigDialog& dialog = Dialog();
    EXPECT_FALSE(Find<QCheckBox>("CheckBoxLog")->isChecked());
    for (const char* name : {"RadioGrpCreat", "RadioGrpMod", "SpeedButtonOP", "EditLogName"})
        EXPECT_FALSE(dialog.findChild<QWidget*>(name)->isEnabled()) << name;

    // Every panel line is in the journal as it is written.
    window->engine().GeneralMessage("one more line");
    EXPECT_EQ(ReadText(ProgramFile("QMTx_2026_12_15_12_34_56.journal")),
              AsLogText(window->engine().log().lines()));
}

TEST_F(WindowLogsTest, InstalledItWritesNothingInItsFolderAndFindsTheInstalledFirmware) {
    // PREFIX/bin beside PREFIX/share: the layout of /usr/bin, writable as for
    // root; the firmware file only in PREFIX/share/korvel-qmt.
    const QString bin = programDir.filePath("usr/bin");
    const QString shared = programDir.filePath("usr/share/korvel-qmt");
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(shared));
    QFile firmware(shared + "/KorvelQMT.FWR");
    ASSERT_TRUE(firmware.open(QIODevice::WriteOnly));
    const auto bytes = firmware_files::BuildFile({.version = "V1.07"});
    firmware.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    firmware.close();

    Make();
    window->setLogLocations(bin, dataDir.path());
    window->show();
    ASSERT_TRUE(WaitFor([this] { return window->firstShowingDone(); }));
    ASSERT_TRUE(PanelCaughtUp());

    const QStringList lines = InfoLines();
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    EXPECT_EQ(lines[2], "> 12:34:56 Log files folder: " + dataDir.path());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString(); // no "not found" box
    EXPECT_NE(window->session().upgrade().firmware(), nullptr);
    EXPECT_TRUE(QFile::exists(dataDir.filePath("QMTx_2026_12_15_12_34_56.journal")));
    EXPECT_TRUE(
        QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

    for (int i = 0; i < 4; ++i) // enough lines for a system-mode log
        window->engine().GeneralMessage("line " + std::to_string(i));
    window->close();
    EXPECT_TRUE(QFile::exists(dataDir.filePath("QMTxLogS/QMTx_2026_12_15_12_34_56.log")));
    EXPECT_TRUE(
        QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(WindowLogsTest, ClosingWritesTheSystemModeLogAndRemovesTheJournal) {
    StartWithLogs();
    for (int i = 0; i < 4; ++i)
        window->engine().GeneralMessage("line " + std::to_string(i));
    const std::vector<std::string> lines = window->engine().log().lines();
    ASSERT_GT(lines.size(), 6u);
    ASSERT_TRUE(QFile::exists(ProgramFile("QMTx_2026_12_15_12_34_56.journal")));

    window->close();
    EXPECT_EQ(ReadText(ProgramFile("QMTxLogS/QMTx_2026_12_15_12_34_56.log")), AsLogText(lines));
    EXPECT_FALSE(QFile::exists(ProgramFile("QMTx_2026_12_15_12_34_56.journal")));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

TEST_F(WindowLogsTest, TheDialogFollowsItsClicksAndRefusesAnEmptyCustomerFile) {
    StartWithLogs();
    app::LogConfigDialog& dialog = Dialog();
    EXPECT_EQ(dialog.windowTitle(), "Config Log File.");
    EXPECT_EQ(dialog.size(), QSize(573, 375));
    auto enabled = [&dialog] {
        QStringList on;
        for (const char* name : {"RadioGrpCreat", "RadioGrpMod", "SpeedButtonOP", "EditLogName"})
            if (dialog.findChild<QWidget*>(name)->isEnabled()) on << name;
        return on.join(' ');
    };
    EXPECT_EQ(enabled(), "RadioGrpCreat");

    dialog.findChild<QRadioButton*>("RadioGrpCreatItem1")->click();
    EXPECT_EQ(enabled(), "RadioGrpCreat RadioGrpMod SpeedButtonOP EditLogName");
    dialog.findChild<QRadioButton*>("RadioGrpModItem2")->click();
    dialog.findChild<QCheckBox*>("CheckBoxLog")->click();
    EXPECT_EQ(enabled(), "");
    dialog.findChild<QCheckBox*>("CheckBoxLog")->click();
    EXPECT_EQ(enabled(), "RadioGrpCreat RadioGrpMod SpeedButtonOP EditLogName");
    EXPECT_EQ(dialog.form().config.customerMode, 2);

    // The browse button puts the chosen file's full path in the name field.
    std::string filter;
    dialog.setFileChooser([&filter](const app::FileDialogRequest& request) {
        filter = request.filter;
        return app::FileChoice{"line3.log", 1};
    });
    dialog.findChild<QToolButton*>("SpeedButtonOP")->click();
    EXPECT_EQ(filter, "All Log Files(*.Log,*.Txt)|*.log;*.Txt");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("EditLogName")->text(),
              QDir(workDir.path()).filePath("line3.log"));

    // "OK" with the customer file empty: the message, the focus on the name,
    // the dialog still open. Closed by "OK" or its close button, the
    // configuration file is written.
    int okRuns = 0;
    window->setDialogRunner([&](QDialog& shown) {
        EXPECT_EQ(&shown, &dialog);
        shown.show();
        dialog.findChild<QLineEdit*>("EditLogName")->clear();
        dialog.findChild<QPushButton*>("BitBtnOK")->click();
        EXPECT_TRUE(shown.isVisible());
        EXPECT_EQ(shown.focusWidget(), dialog.findChild<QLineEdit*>("EditLogName"));
        dialog.findChild<QLineEdit*>("EditLogName")->setText("D:\\logs\\line3.log");
        dialog.findChild<QPushButton*>("BitBtnOK")->click();
        EXPECT_FALSE(shown.isVisible());
        ++okRuns;
        return shown.result();
    });
    Find<QAction>("ConfigLogFile1")->trigger();
    EXPECT_EQ(okRuns, 1);
    EXPECT_EQ(boxes, QStringList{QString::fromUtf8("请输入有效的Log文件名称！")});
    EXPECT_EQ(ReadText(ProgramFile("ZorOraV.cfg")),
              "[ConfigLog]\r\nEnLog\r\nCustomer\r\nCusDef2\r\nSpcFile=D:\\logs\\line3.log\r\n"
              "[EndCfg]\r\n");

    window->setDialogRunner([](QDialog& shown) {
        shown.findChild<QRadioButton*>("RadioGrpCreatItem0")->click();
        shown.reject(); // the close button
        return shown.result();
    });
    Find<QAction>("ConfigLogFile1")->trigger();
    EXPECT_EQ(ReadText(ProgramFile("ZorOraV.cfg")),
              "[ConfigLog]\r\nEnLog\r\nSystem\r\n[EndCfg]\r\n");
}

} // namespace
} // namespace korvel::testing
