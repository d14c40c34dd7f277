// The window on real pseudo-terminal ports of the unit simulator: the
// start-up discovery finds the units by itself, the commands run on them, and
// closing the window releases the ports.
#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <set>

#include "app/cli/cli_commands.h"
#include "app/port_enumeration.h"
#include "app/qt_serial_ports.h"
#include "images/image_messages.h"
#include "operations/commands/image_commands.h"
#include "operations/engine/operation_codes.h"
#include "operations/engine/operator_texts.h"
#include "sim_window_fixture.h"
#include "store/process_alive.h"
#include "store/production_store.h"
#include <sstream>

namespace korvel::testing {
namespace {

// Discovery is started by the fixture, not by a command in the test, so the panel lines and open
// ports checked here come from start-up alone. The release is then read from the port object,
// which outlives the closed window.
TEST_F(WindowOnSimulator, StartupDiscoveryFindsTheUnitsAndCloseReleasesThePorts) {
    StartOnUnits(2);
    // The link's channel count is 4 with two units attached, so it is not the number of units
    // found. That number shows in the two device lines and the two open ports below.
    EXPECT_EQ(window->engine().link().channelCount, 4);
    EXPECT_EQ(Lines().count(QString::fromUtf8("找到设备：Korvel200QMT")), 2);
    EXPECT_TRUE(window->findChild<QLabel*>("InfoPanel")->text().startsWith("Korvel200QMT"));
    EXPECT_TRUE(serial.isOpen(0) && serial.isOpen(1));

    window->close();
    // The loop covers eight channels, not just the two seen open, so a port held on a higher
    // channel would fail as well.
    for (int c = 0; c < 8; ++c)
        EXPECT_FALSE(serial.isOpen(c)) << c;
}

// The image and chip are set straight on the session, and the batch is started through the
// window's own handler. The result is then read in three places: the counter label, the engine's
// channels and their gauges.
TEST_F(WindowOnSimulator, AutomaticProgrammingRunsToAGoodChipOnEveryUnit) {
    StartOnUnits(2);
    const QString hex = files.filePath("app.hex");
    QFile out(hex);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // One record of eight data bytes at address 0, then the end record. The checksum makes the
    // record's bytes add up to 0 modulo 256: 8 + (1 + 2 + ... + 8) = 44 = 0x2C, and 0x100 - 0x2C =
    // 0xD4.
    out.write(":080000000102030405060708D4\r\n:00000001FF\r\n");
    out.close();
    ASSERT_TRUE(operations::SelectChipByName(window->session(), "LKS32MC088C6Qx"));
    ASSERT_FALSE(
        operations::LoadObject(window->session(), images::LoadKind::Fresh, hex.toStdString())
            .messageBox);

    const auto boxesBefore = boxes.size(); // the start-up's missing firmware file
    window->AutoSpdBtnClick();
    // The label doubles as the completion signal: it reads 2 once a good chip has been counted for
    // both units. A failed chip would leave the count short and the wait would time out, printing
    // the last text.
    auto* counter = window->findChild<QLabel*>("StatusBar1Panel3");
    ASSERT_TRUE(
        WaitFor([&] { return counter->text() == QString::fromUtf8("联机计数器：2"); }, 20000))
        << counter->text().toStdString();
    EXPECT_EQ(boxes.size(), boxesBefore) << "no precondition or verification box";
    for (int c = 0; c < 2; ++c) {
        EXPECT_FALSE(window->engine().channel(c).operation.busy) << c;
        EXPECT_EQ(window->engine().gauge(c).colour, operations::GaugeColour::Blue) << c;
    }
}

// The units' own commands from the menu: without the firmware file the
// upgrade is refused with its box; after a download every unit programs on
// its own, and "Start Off-line Progrm" restarts the first one for more.
TEST_F(WindowOnSimulator, FirmwareUpgradeAndOffLineStartFromTheMenu) {
    // Five chips a unit after each restart; two of the twenty fail.
    StartOnUnits(
        4, {"--offline-parts", "5", "--offline-fail", "2:3:0x2C", "--offline-fail", "4:1:0x31"});
    // Boxes are compared with a count taken here, because start-up may already have left some in
    // the list.
    const auto boxesBefore = boxes.size();
    window->findChild<QAction*>("DoFirmwareUpgrade1")->trigger();
    // This has to be a fatal check: it guarantees that the list is not empty before back() reads
    // it.
    ASSERT_EQ(boxes.size(), boxesBefore + 1);
    EXPECT_EQ(boxes.back(), QString::fromUtf8("文件\"KorvelQMT.FWR\"没有找到，请确认！"));

    const QString hex = files.filePath("app.hex");
    QFile out(hex);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(":080000000102030405060708D4\r\n:00000001FF\r\n");
    out.close();
    ASSERT_TRUE(operations::SelectChipByName(window->session(), "LKS32MC088C6Qx"));
    ASSERT_FALSE(
        operations::LoadObject(window->session(), images::LoadKind::Fresh, hex.toStdString())
            .messageBox);
    window->SpdBtnDownLoadClick();
    // The counters must be held by reference, because the waits below poll them while the event
    // loop runs. A copy would stay at its first values and both waits would time out.
    const auto& totals = window->session().runLogs().counters();
    // Four units with five chips make 20 results. Waiting on the sum of good and failed chips ends
    // the wait whatever the split; the lines below then check it as 18 and 2.
    ASSERT_TRUE(WaitFor([&] { return totals.okTotal + totals.ngTotal == 20; }, 20000))
        << totals.okTotal << " " << totals.ngTotal;
    QString lines = Lines();
    EXPECT_TRUE(lines.contains("Channel 2: OK=4, NG=1."));
    EXPECT_TRUE(lines.contains("Channel 3: OK=5, NG=0."));
    EXPECT_TRUE(lines.contains("Channel 4: OK=4, NG=1."));
    EXPECT_TRUE(lines.contains(">---------- Total OK Number is : 18, NG is 2 ----------"));

    // The off-line start restarts the first unit only; its five come on top.
    window->findChild<QAction*>("StartOfflineProgrm1")->trigger();
    // Restarting one unit adds its five chips to the running total, 18 + 5 = 23. Had all four
    // units restarted, the total would pass through other values and the channel 1 line and the
    // single start line below would not both hold.
    ASSERT_TRUE(WaitFor([&] { return totals.okTotal == 23; }, 20000)) << totals.okTotal;
    // The text taken earlier is a snapshot, so it is read again to see what the restart added.
    lines = Lines();
    EXPECT_EQ(lines.count("Start Off-Line Programming......"), 1);
    // The channel's count carries on across the restart: five chips from the download and five
    // from this start.
    EXPECT_TRUE(lines.contains("Channel 1: OK=10, NG=0."));
    EXPECT_TRUE(lines.contains(">---------- Total OK Number is : 23, NG is 2 ----------"));
    EXPECT_FALSE(lines.contains(QString::fromUtf8("未找到设备!")));
}

// What a chip holds can be read and saved, then programmed into others: the
// read makes it the loaded image.
TEST_F(WindowOnSimulator, ReadChipMemoryLoadsWhatWasReadSoThatItCanBeSaved) {
    // The same save command is given twice, before and after the read. The first must stop with a
    // box and write no file; the second succeeds because the read has set the loaded flag.
    StartOnUnits(1);
    ASSERT_TRUE(operations::SelectChipByName(window->session(), "LKS32MC088C6Qx"));
    const QString saved = files.filePath("read.bin");
    // The chooser answers both saves with the same path, so the file's absence after the first one
    // shows that nothing was written, not that it went elsewhere.
    window->setSaveFileChooser([&](const app::FileDialogRequest&) {
        return app::FileChoice{saved, 1};
    });
    const auto boxesBefore = boxes.size();
    window->FileSaveBtnClick();
    ASSERT_EQ(boxes.size(), boxesBefore + 1) << "nothing loaded yet: said, not skipped";
    EXPECT_EQ(boxes.back(), QString::fromUtf8(images::kNothingToSaveText.data()));
    EXPECT_FALSE(QFile::exists(saved));

    // The read runs on the event loop after the click returns, so the channel must be idle before
    // the panel, the gauge or the image is looked at.
    window->ReadChipMemory1Click();
    ASSERT_TRUE(WaitIdle(0));
    EXPECT_TRUE(Lines().contains(QString::fromUtf8("Main Flash读取成功！")));
    EXPECT_EQ(window->engine().gauge(0).colour, operations::GaugeColour::Blue);
    EXPECT_TRUE(window->session().state().image.imageLoaded);

    window->FileSaveBtnClick();
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The size matters as much as the content: the file holds the chip's 32 KiB, although the
    // image buffer in memory is larger. 0xFF is what erased flash reads as.
    EXPECT_EQ(file.readAll(), QByteArray(32 * 1024, '\xFF')) << "a blank simulated chip";
}

} // namespace
} // namespace korvel::testing

namespace korvel::testing {
// The batch starts on image A and is disturbed part-way by two commands and a load of image B. The
// proof is taken from two sides: the simulator's log of what the units received, and a read of the
// chip afterwards.
TEST_F(WindowOnSimulator, CommandsAndLoadsDuringARunChangeNothingTheUnitsReceive) {
    const QString log = files.filePath("requests.jsonl");
    StartOnUnits(2, {"--pace", "--log", log});
    const QString imageA = WriteHex(files, "a.hex", 0x11);
    const QString imageB = WriteHex(files, "b.hex", 0x5C);
    operations::Session& session = window->session();
    ASSERT_TRUE(operations::SelectChipByName(session, "LKS32MC088C6Qx"));
    ASSERT_FALSE(
        operations::LoadObject(session, images::LoadKind::Fresh, imageA.toStdString()).messageBox);
    // This must be a copy. The read at the end writes into the same session image, so a reference
    // would compare the buffer with itself.
    const std::vector<std::uint8_t> loaded(session.state().image.mainImage.begin(),
                                           session.state().image.mainImage.begin() + 0x10000);

    window->AutoSpdBtnClick(); // F5
    // Waits until channel 0 is well into programming the flash, at block 8 or later. Interfering
    // sooner would not show that blocks sent after the interruption still come from the same image
    // as those before it.
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto op = window->engine().channel(0).operation;
            return op.currentOperation ==
                       operations::CodeValue(operations::OperationCode::ProgramFlash) &&
                   op.blockIndex >= 8;
        },
        20000));
    // Both commands are expected to be turned away with the batch-running line, which is why at
    // least two such lines are looked for after the batch.
    window->SpdBtnEraseClick();     // F8
    window->ReadOptionByte1Click(); // Ctrl+O
    EXPECT_TRUE(
        operations::LoadObject(session, images::LoadKind::Fresh, imageB.toStdString()).refused);
    EXPECT_TRUE(window->findChild<QTabWidget*>("PageControlSet")->widget(0)->isEnabled() == false)
        << "the settings are locked while the batch runs";

    auto* counter = window->findChild<QLabel*>("StatusBar1Panel3");
    ASSERT_TRUE(
        WaitFor([&] { return counter->text() == QString::fromUtf8("联机计数器：2"); }, 30000))
        << counter->text().toStdString();
    // The counter tells of finished chips, not of idle channels. Both channels are waited for
    // before the settings page is expected to be open again.
    ASSERT_TRUE(WaitIdle(0) && WaitIdle(1));
    EXPECT_TRUE(window->findChild<QTabWidget*>("PageControlSet")->widget(0)->isEnabled());
    const QString lines = Lines();
    EXPECT_GE(lines.count(QString::fromUtf8(operations::kBatchRunningLine.data())), 2);
    EXPECT_TRUE(lines.contains("Batch: OK 1, 2")) << lines.toStdString();

    // Units are numbered from 1 in the simulator's log, while the engine's channels count from 0.
    for (int unit = 1; unit <= 2; ++unit) {
        SCOPED_TRACE(unit);
        // A set keeps distinct values, so its size tells how many different images were announced.
        // One means the checksum never changed during the batch; two would mean image B had
        // slipped in, and zero that no such request was logged.
        QSet<QString> crcs;
        int verifies = 0;
        for (const QJsonObject& r : UnitRequests(log, unit)) {
            const QString command = r.value("command").toString();
            EXPECT_FALSE(command == "0x93" && r.value("parameter").toString() == "0x0003")
                << "no erase was sent";
            if (command == "0x95")
                crcs.insert(r.value("chipBlock").toObject().value("flashCrc").toString());
            // The comparison adds 1 for a match and 0 otherwise.
            verifies += command == "0x9B";
        }
        EXPECT_EQ(crcs.size(), 1) << "one chip block from the first program block to the last";
        // One verify request is expected for four flash steps, so a block skipped because of the
        // interruption would lower the count.
        EXPECT_EQ(verifies, session.job().flashSteps() / 4) << "every block verified";
    }

    // The chip holds image A, which the records name.
    window->ReadChipMemory1Click();
    // This is the first read of main flash in the test that can succeed, so the line's mere
    // presence is enough to know that it has finished.
    ASSERT_TRUE(WaitFor([&] { return Lines().contains(QString::fromUtf8("Main Flash读取成功！")); },
                        20000));
    // std::equal is given no end for the second range, so the session image must hold at least the
    // 0x10000 bytes copied earlier.
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), session.state().image.mainImage.begin()));
}

} // namespace korvel::testing

namespace korvel::testing {
namespace {

// A 64 KiB Intel HEX image, so that the number's block at 0xFFF0 is sent.
void WriteImage64K(const QString& path) {
    QFile out(path);
    // The fatal checks need a function returning void, so this helper cannot hand back a value
    // such as the path.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // 0x10000 / 16 gives 4096 records, the last at 0xFFF0. Addresses therefore fit the record's
    // two address bytes and no extended address record is needed.
    for (int address = 0; address < 0x10000; address += 16) {
        QByteArray record;
        record.append(char(16)).append(char(address >> 8)).append(char(address & 0xFF));
        record.append(char(0));
        // The remainder by 0xFF gives 0 to 0xFE, so no data byte equals erased flash. At address
        // 0x10, for example, the first byte is 16 * 7 = 112 = 0x70.
        for (int i = 0; i < 16; ++i)
            record.append(static_cast<char>(((address + i) * 7) % 0xFF));
        int sum = 0;
        for (const char byte : record)
            sum += static_cast<unsigned char>(byte);
        // The checksum is the two's complement of the sum's low byte. For the first record the
        // data 0, 7, ... 105 add up to 840, plus the length 16 makes 856 = 0x358, so the checksum
        // is 0xA8.
        record.append(static_cast<char>(-sum & 0xFF));
        out.write(":" + record.toHex().toUpper() + "\r\n");
    }
    out.write(":00000001FF\r\n");
}

// Two windows one after the other on one ledger: the second one, given the
// project's start again, goes on with the series rather than issuing the
// first one's numbers again.
TEST_F(WindowOnSimulator, TheSerialNumbersGoOnAfterTheWindowRestarts) {
    const QString hex = files.filePath("app.hex");
    WriteImage64K(hex);
    const std::string url = "sqlite:" + files.filePath("ledger.sqlite").toStdString();
    // The lambda reaches the window through the fixture, so the same steps run on whichever window
    // exists at the time, the first or the restarted one.
    auto runOnce = [&] {
        ASSERT_TRUE(operations::SelectChipByName(window->session(), "LKS32MC088C8Tx"));
        ASSERT_FALSE(
            operations::LoadObject(window->session(), images::LoadKind::Fresh, hex.toStdString())
                .messageBox);
        // On, whatever the batch before left (the page is the operator's again).
        Find<QCheckBox>("CheckBoxSN")->setChecked(true);
        Find<QCheckBox>("ChkBoxPCSN")->setChecked(true);
        // setText does not emit textEdited, so this start does not count as typed by the operator.
        // The later runs put 0x1000 back in the same way and still go on from the ledger.
        Find<QLineEdit>("SNEdit1")->setText("0x00001000"); // as a project carries it
        Find<QLineEdit>("EditProductionDb")->setText(QString::fromStdString(url));
        const auto boxesBefore = boxes.size();
        window->AutoSpdBtnClick();
        // A refused start says so in a box before any chip runs, so the count is checked at once.
        // The message is built only on failure, when a box has been added and back() is valid.
        ASSERT_EQ(boxes.size(), boxesBefore) << boxes.back().toStdString();
        ASSERT_TRUE(WaitIdle(0) && WaitIdle(1));
        EXPECT_EQ(boxes.size(), boxesBefore);
    };

    StartOnUnits(2);
    runOnce();
    // Two units took 0x1000 and 0x1001, and the field shows the next free number.
    EXPECT_EQ(Find<QLineEdit>("SNEdit1")->text(), "0x00001002");
    window->close();
    window.reset();

    // A process of its own would have its own ports: the first window's
    // engine stays connected to the fixture's.
    app::QtSerialPorts restartedPorts;
    // Make() would build the window on the fixture's ports, so its steps are repeated here by hand
    // for the new ones. The ports are connected to the engine before the window is shown, since
    // discovery starts with the first showing and needs the replies.
    window = std::make_unique<app::MainWindow>(restartedPorts, *units, clock, QStringList{});
    window->setMessageBoxFunction([this](const QString& text) { boxes.push_back(text); });
    app::ConnectToEngine(restartedPorts, window->engine());
    window->show();
    ASSERT_TRUE(WaitFor([&] { return window->engine().link().devicesFound == 2U; }, 10000));
    runOnce();
    // The field was set back to 0x1000 for this run, yet the ledger had already issued up to
    // 0x1001. The batch took 0x1002 and 0x1003.
    EXPECT_EQ(Find<QLineEdit>("SNEdit1")->text(), "0x00001004");
    // Switched on for the third batch only, which is what later separates the last two records
    // from the first four.
    Find<QCheckBox>("ChkBoxUID")->setChecked(true);
    runOnce();
    EXPECT_EQ(Find<QLineEdit>("SNEdit1")->text(), "0x00001006");
    // A start the operator types below what the series issued is refused.
    auto* start = Find<QLineEdit>("SNEdit1");
    start->setText("0x00001001");
    // setText alone would be taken as a carried start and continue the series. The signal is
    // emitted by hand to mark the value as typed, which is the case that must be refused.
    emit start->textEdited(start->text()); // as typing it would
    const auto boxesBefore = boxes.size();
    window->AutoSpdBtnClick();
    ASSERT_EQ(boxes.size(), boxesBefore + 1);
    // The box names the first number still free, 0x1006, after three batches of two.
    EXPECT_TRUE(boxes.back().contains("0x00001006")) << boxes.back().toStdString();
    EXPECT_FALSE(window->engine().channel(0).operation.busy);
    window->close();
    // The window is a fixture member built on the local restartedPorts, so it has to be destroyed
    // before this test's scope ends.
    window.reset();

    auto db = store::OpenProductionStore(url);
    ASSERT_TRUE(db) << db.error();
    const auto numbers = db.value->ListNumbers("default");
    ASSERT_TRUE(numbers);
    std::vector<std::uint32_t> good;
    for (const store::SerialEntry& entry : numbers.value) {
        EXPECT_EQ(entry.state, store::SerialState::good) << entry.number;
        good.push_back(entry.number);
    }
    // Three batches on two units give six consecutive numbers, with no gap or repeat at the
    // restart. The refused start left no entry.
    EXPECT_EQ(good, (std::vector<std::uint32_t>{0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005}));

    // Each chip's record reached the database with the number it holds and
    // the image it was programmed from, named as the command line names it;
    // the last run's carry their chips' own UIDs.
    const auto records = db.value->ListRecords({});
    ASSERT_TRUE(records) << records.error();
    ASSERT_EQ(records.value.size(), 6U);
    QFile image(hex);
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    // The hash is taken over the HEX file's bytes as stored on disk, not over the decoded image.
    const std::string sha =
        QCryptographicHash::hash(image.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
    std::set<std::string> uids;
    for (std::size_t i = 0; i < records.value.size(); ++i) {
        const store::ChipRecord& record = records.value[i];
        EXPECT_TRUE(record.good);
        EXPECT_EQ(record.imagePath, hex.toStdString());
        EXPECT_EQ(record.imageSha256, sha);
        // Dropping the low byte accepts 0x1000 to 0x10FF. A record without a number counts as 0
        // and fails.
        EXPECT_EQ(record.serialNumber.value_or(0) >> 8, 0x10U);
        // Records are expected in the order of the batches, so positions 4 and 5 belong to the
        // third one, run with the UID option on.
        EXPECT_EQ(record.chipUid.has_value(), i >= 4) << i;
        if (record.chipUid) uids.insert(*record.chipUid);
    }
    // Two entries in the set mean that the two chips reported different UIDs.
    EXPECT_EQ(uids.size(), 2U);
}

// One batch from each front end, the same job on the same units: the
// records they leave in the production store agree field by field, except
// what belongs to the moment (time, duration, key, the run's number) and the
// chip itself (its UID).
TEST_F(WindowOnSimulator, TheWindowAndTheCommandLineRecordOneBatchAlike) {
    const QString hex = files.filePath("app.hex");
    WriteImage64K(hex);
    // The two front ends get separate ledgers. On a shared one the second batch would go on at
    // 0x1002, and the numbers could not be compared.
    const std::string windowDb = "sqlite:" + files.filePath("window.sqlite").toStdString();
    const std::string cliDb = "sqlite:" + files.filePath("cli.sqlite").toStdString();

    StartOnUnits(2);
    // The chip as the operator chooses it, so that the controls the choice
    // sets are the window's.
    window->setDialogRunner([](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>("ListBoxCP");
        // The list is searched again after each family is clicked, until the chip turns up.
        // click() is used so that the button's handlers run as for an operator.
        for (QRadioButton* family : dialog.findChildren<QRadioButton*>()) {
            family->click();
            const auto items = list->findItems("LKS32MC088C8Tx", Qt::MatchExactly);
            if (items.isEmpty()) continue;
            list->setCurrentItem(items.front());
            dialog.findChild<QPushButton*>("BitBtnOK")->click();
            break;
        }
        // The result is the one the dialog set for itself when OK was clicked. If no family lists
        // the chip, OK is never clicked and the chip check after the call fails.
        return dialog.result();
    });
    window->DevButtonClick();
    ASSERT_TRUE(window->session().state().chip.name.starts_with("LKS32MC088C8Tx"));
    ASSERT_FALSE(
        operations::LoadObject(window->session(), images::LoadKind::Fresh, hex.toStdString())
            .messageBox);
    // click() toggles the box, so this relies on it being off in a fresh window.
    Find<QCheckBox>("CheckBoxSN")->click();
    Find<QCheckBox>("ChkBoxPCSN")->setChecked(true);
    Find<QLineEdit>("SNEdit1")->setText("0x00001000");
    Find<QCheckBox>("ChkBoxUID")->setChecked(true);
    Find<QLineEdit>("EditProductionDb")->setText(QString::fromStdString(windowDb));
    Find<QLineEdit>("EditStation")->setText("line-9");
    const auto boxesBefore = boxes.size();
    window->AutoSpdBtnClick();
    ASSERT_EQ(boxes.size(), boxesBefore);
    ASSERT_TRUE(WaitIdle(0) && WaitIdle(1));
    window->close();
    // The command line opens the same simulator ports next, so the window has to have let go of
    // them first.
    window.reset();

    std::ostringstream out, err;
    app::cli::CliIo io{out, err};
    // These arguments mirror the window's settings above: chip, image, station, serial options and
    // start number. A setting changed on one side must be changed on the other, or the records
    // will differ.
    const std::vector<std::string> args{"auto",
                                        "--chip",
                                        "LKS32MC088C8Tx",
                                        "--load",
                                        hex.toStdString(),
                                        "--port",
                                        sim->pattern(),
                                        "--db",
                                        cliDb,
                                        "--station",
                                        "line-9",
                                        "--set",
                                        "CheckBoxSN=1",
                                        "--set",
                                        "ChkBoxPCSN=1",
                                        "--set",
                                        "SNEdit1=0x00001000",
                                        "--set",
                                        "ChkBoxUID=1"};
    ASSERT_EQ(app::cli::RunCli(args, io), 0) << out.str() << err.str();

    // The lambda returns a value, so fatal checks cannot be used in it. A ledger that does not
    // open gives an empty list, which the size checks below turn into a fatal failure.
    auto Records = [](const std::string& url) {
        auto db = store::OpenProductionStore(url);
        EXPECT_TRUE(db) << db.error();
        if (!db) return std::vector<store::ChipRecord>{};
        auto records = db.value->ListRecords({});
        EXPECT_TRUE(records) << records.error();
        // Sorted by channel, so that the same index in both lists means the same unit whichever
        // chip finished first.
        std::sort(records.value.begin(), records.value.end(),
                  [](const auto& a, const auto& b) { return a.channel < b.channel; });
        return records.value;
    };
    for (const std::string& url : {windowDb, cliDb}) {
        auto db = store::OpenProductionStore(url);
        ASSERT_TRUE(db) << db.error();
        const auto numbers = db.value->ListNumbers("default");
        ASSERT_TRUE(numbers) << numbers.error();
        for (const store::SerialEntry& entry : numbers.value)
            EXPECT_EQ(entry.station, "line-9") << url << " " << entry.number;
    }
    const std::vector<store::ChipRecord> fromWindow = Records(windowDb);
    const std::vector<store::ChipRecord> fromCli = Records(cliDb);
    ASSERT_EQ(fromWindow.size(), 2U);
    ASSERT_EQ(fromCli.size(), 2U);
    // Which channel asks the ledger first is the wire's timing.
    auto Numbers = [](const std::vector<store::ChipRecord>& records) {
        // A set drops the order, so it does not matter which channel received which of the two
        // numbers.
        std::set<std::uint32_t> numbers;
        for (const store::ChipRecord& r : records)
            numbers.insert(r.serialNumber.value_or(0));
        return numbers;
    };
    EXPECT_EQ(Numbers(fromWindow), (std::set<std::uint32_t>{0x1000, 0x1001}));
    EXPECT_EQ(Numbers(fromCli), Numbers(fromWindow));

    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Copies, because the fields that may differ are cleared before comparing.
        store::ChipRecord w = fromWindow[i];
        store::ChipRecord c = fromCli[i];
        // Presence is checked before the clearing below. Afterwards two missing values would look
        // the same as two that were recorded.
        EXPECT_TRUE(w.good && c.good);
        EXPECT_TRUE(w.chipUid && c.chipUid) << "both read the chip's UID";
        EXPECT_TRUE(w.runId && c.runId) << "both name the ledger's run";
        EXPECT_TRUE(w.imageSha256 && w.jobHash) << "the window names its job too";
        // What belongs to the moment or the chip, not to the front end.
        for (store::ChipRecord* r : {&w, &c}) {
            r->id = 0;
            r->timeUtcMs = 0;
            r->durationMs.reset();
            r->recordKey.reset();
            r->runId.reset();
            r->chipUid.reset();
            // The number goes too, as the channels may have drawn them in the opposite order; the
            // sets compared above already cover it.
            r->serialNumber.reset();
        }
        // Compares the whole record, so a field not named in the list below still counts.
        EXPECT_EQ(w, c);
        // The fields one by one, so that a difference is named.
        const std::vector<std::pair<const char*, bool>> fields{
            {"station", w.station == c.station && w.station == "line-9"},
            {"operator", w.operatorName == c.operatorName},
            {"version", w.programVersion == c.programVersion},
            {"operation", w.operation == c.operation},
            {"port", w.port == c.port},
            {"unit", w.unitIdentity == c.unitIdentity && w.unitSerial == c.unitSerial},
            {"chip", w.chipModel == c.chipModel},
            {"job", w.jobHash == c.jobHash},
            {"image", w.imagePath == c.imagePath && w.imageSha256 == c.imageSha256},
            {"checksums", w.flashCrc == c.flashCrc && w.flashAcc == c.flashAcc &&
                              w.nvmCrc == c.nvmCrc && w.nvmAcc == c.nvmAcc &&
                              w.optionCrc == c.optionCrc},
            {"result", w.resultCode == c.resultCode && w.message == c.message},
            {"offset", w.utcOffsetMinutes == c.utcOffsetMinutes},
        };
        for (const auto& [name, same] : fields)
            EXPECT_TRUE(same) << name;
    }
}

} // namespace
} // namespace korvel::testing
