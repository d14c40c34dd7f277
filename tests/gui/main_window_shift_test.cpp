// The window through a shift on the simulator: nothing typed starts a batch,
// a unit lost between batches is shown and named, a signal stops and records
// the batch, and the serial-number page is usable after a batch.
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableView>
#include <csignal>

#include "app/signal_stop.h"
#include "operations/commands/image_commands.h"
#include "sim_window_fixture.h"

namespace korvel::testing {
namespace {

class WindowThroughAShift : public WindowOnSimulator {
protected:
    // The chip and an 8 KiB image, so that any start would reach the units.
    void Ready() {
        ASSERT_TRUE(operations::SelectChipByName(window->session(), "LKS32MC088C6Qx"));
        const QString hex = WriteHex(files, "app.hex", 0x21);
        ASSERT_FALSE(
            operations::LoadObject(window->session(), images::LoadKind::Fresh, hex.toStdString())
                .messageBox);
    }
    bool AnyBusy() {
        for (int c = 0; c < 8; ++c)
            if (window->engine().channel(c).operation.busy) return true;
        return false;
    }
    std::size_t Requests(const QString& log) {
        return UnitRequests(log, 1).size() + UnitRequests(log, 2).size();
    }
};

TEST_F(WindowThroughAShift, TypingInTheFieldsOrEnterInTheGridStartsNothing) {
    const QString log = files.filePath("requests.jsonl");
    StartOnUnits(2, {"--log", log});
    Ready();
    window->setQuestionFunction([](const QString&, auto, operations::BoxButton safe) {
        return safe; // a new series typed in is not started
    });
    Find<QCheckBox>("CheckBoxSN")->setChecked(true); // the serial page's fields are open
    const std::size_t before = Requests(log);

    auto* settings = Find<QTabWidget>("PageControlSet");
    for (int page = 0; page < settings->count(); ++page) {
        settings->setCurrentIndex(page);
        for (QLineEdit* edit : settings->widget(page)->findChildren<QLineEdit*>()) {
            if (!edit->isEnabled() || !edit->isVisible() || edit->isReadOnly()) continue;
            SCOPED_TRACE(edit->objectName().toStdString());
            edit->setFocus();
            QTest::keyClicks(edit, " line 3 ");
            QTest::keyClick(edit, Qt::Key_Return);
            EXPECT_FALSE(AnyBusy());
        }
    }
    Find<QTabWidget>("ViewPageCtrl")->setCurrentWidget(Find<QWidget>("TabSheetFlash"));
    auto* grid = Find<QTableView>("HexViewer");
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Return);
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_FALSE(AnyBusy());
    EXPECT_FALSE(Lines().contains("Batch:"));
    EXPECT_EQ(Requests(log), before) << "no request reached a unit";

    // The same key where no field takes it does run the command (which
    // first writes its separator line).
    const QString separator = "...........................................";
    const auto separators = Lines().count(separator);
    auto* panel = Find<QWidget>("PanelBtns");
    panel->setFocus();
    QTest::keyClick(panel, Qt::Key_Space);
    EXPECT_EQ(Lines().count(separator), separators + 1);
}

// A unit that leaves after discovery: its gauge is greyed and says LOST, the
// connected ones stay coloured, and the batch's verdict names it.
TEST_F(WindowThroughAShift, AUnitLostBetweenBatchesIsShownAndNamedNotRun) {
    // Unit 5 answers one request, the blank check of the first batch, and goes.
    StartOnUnits(8, {"--fault", "5:disconnect:1"});
    Ready();
    window->SpdBtnBlankChkClick();
    ASSERT_TRUE(WaitFor(
        [&] { return window->engine().presence(4) == operations::ChannelPresence::Lost; }, 10000));
    ASSERT_TRUE(WaitFor([&] { return !AnyBusy(); }, 10000));
    EXPECT_TRUE(Lines().contains(QString::fromUtf8("Batch: OK 1–8"))) << Lines().toStdString();

    window->AutoSpdBtnClick();
    ASSERT_TRUE(WaitFor([&] { return !AnyBusy() && Lines().contains("Batch:"); }, 60000));
    EXPECT_TRUE(Lines().contains(QString::fromUtf8("Batch: OK 1–4, 6–8 — NOT RUN 5 (unit lost)")))
        << Lines().toStdString();
    const auto& gauges = window->findChildren<QProgressBar*>();
    for (QProgressBar* gauge : gauges) {
        const bool lost = gauge->format().startsWith("5:");
        EXPECT_EQ(gauge->isEnabled(), !lost) << gauge->format().toStdString();
        EXPECT_EQ(gauge->format().contains("LOST"), lost) << gauge->format().toStdString();
    }
    // A picture of it, when asked for.
    if (const QByteArray path = qgetenv("KORVEL_LOST_UNIT_SCREENSHOT"); !path.isEmpty()) {
        EXPECT_TRUE(window->grab().save(QString::fromLocal8Bit(path)));
    }
}

// SIGTERM in the middle of a batch: the chips under way are stopped and
// recorded, the shutdown log is written, and the window closes.
TEST_F(WindowThroughAShift, SigtermDuringARunRecordsTheChipsAndWritesTheShutdownLog) {
    QTemporaryDir logs;
    beforeShow = [&](app::MainWindow& w) { w.setLogLocations(logs.path(), logs.path()); };
    StartOnUnits(2, {"--pace"});
    Ready();
    app::SignalStop stop([&] { window->CloseOnSignal(app::SignalName(stop.exitStatus())); },
                         {SIGINT, SIGTERM, SIGHUP});
    window->AutoSpdBtnClick();
    ASSERT_TRUE(AnyBusy());
    ::raise(SIGTERM);
    ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }, 10000));
    EXPECT_EQ(stop.exitStatus(), 128 + SIGTERM);
    EXPECT_FALSE(AnyBusy());

    const QStringList shutdownLogs = QDir(logs.filePath("QMTxLogS")).entryList({"*.log"});
    ASSERT_EQ(shutdownLogs.size(), 1);
    QFile shutdownLog(logs.filePath("QMTxLogS/" + shutdownLogs.front()));
    ASSERT_TRUE(shutdownLog.open(QIODevice::ReadOnly));
    EXPECT_TRUE(shutdownLog.readAll().contains("Stopped by SIGTERM"));
    QFile records(logs.filePath("QMTx_records.jsonl"));
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    std::set<int> channels;
    while (!records.atEnd()) {
        const QJsonObject record = QJsonDocument::fromJson(records.readLine()).object();
        EXPECT_FALSE(record.value("good").toBool());
        channels.insert(record.value("channel").toInt());
    }
    EXPECT_EQ(channels, (std::set<int>{1, 2})) << "a record for each chip started";
}

// After a batch that gave serial numbers, the serial page is open again: its
// controls are the operator's, not left greyed by the batch.
TEST_F(WindowThroughAShift, TheSerialPageIsOpenAfterABatchWithNumbers) {
    StartOnUnits(2);
    Ready();
    Find<QCheckBox>("CheckBoxSN")->setChecked(true);
    Find<QCheckBox>("ChkBoxPCSN")->setChecked(true);
    Find<QLineEdit>("AddrEdit")->setText("0x00007FF0"); // inside the 32 KiB chip
    Find<QLineEdit>("EditProductionDb")->setText("sqlite:" + files.filePath("ledger.sqlite"));
    window->AutoSpdBtnClick();
    ASSERT_TRUE(AnyBusy()) << boxes.join('|').toStdString();
    ASSERT_TRUE(WaitFor([&] { return !AnyBusy(); }, 30000));
    EXPECT_EQ(Find<QLineEdit>("SNEdit1")->text(), "0x00000002");
    for (const char* name : {"SNEdit1", "GainEdit", "AddrEdit", "SNOrderChk", "ChkBoxPCSN"})
        EXPECT_TRUE(Find<QWidget>(name)->isEnabled()) << name;
}

} // namespace
} // namespace korvel::testing
