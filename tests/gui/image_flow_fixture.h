/*
 * Builds Intel HEX text in memory and drives the main window through its dialogs without anyone at
 * the screen. SetUp puts the test's own functions in place of the dialog runner and the file
 * choosers; they read members of the fixture at the moment they are called. A test therefore sets
 * the model, path or answer first and then triggers the action, as ChooseChip and LoadFile do. The
 * remaining helpers read the outcome back from the grids, status labels and information panel.
 */
#pragma once
// The main window with its dialogs driven by the test: a chip chosen through
// the chip selection dialog, files chosen through the replaceable choosers,
// and any other dialog answered by a function the test sets.

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTableView>
#include <cstdio>
#include <string>
#include <vector>

#include "app/gui/chip_select_dialog.h"
#include "main_window_fixture.h"

namespace korvel::testing {

// One Intel HEX record, a data record unless another type is given.
inline std::string HexRecord(std::uint16_t address, const std::vector<std::uint8_t>& bytes,
                             std::uint8_t type = 0x00) {
    // The byte count has one byte in the record, so a record can carry at most 255 data bytes.
    std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(bytes.size()),
                                        static_cast<std::uint8_t>(address >> 8),
                                        static_cast<std::uint8_t>(address), type};
    record.insert(record.end(), bytes.begin(), bytes.end());
    std::uint8_t sum = 0;
    for (std::uint8_t b : record)
        sum = static_cast<std::uint8_t>(sum + b);
    // The checksum makes all bytes of the record add up to 0 modulo 256. For an end record the
    // bytes 00 00 00 01 sum to 1, and 0x100 - 1 gives FF, as in kEndRecord. A sum of 0 gives
    // 0x100, which the cast turns into 00.
    record.push_back(static_cast<std::uint8_t>(0x100 - sum));
    std::string line = ":";
    char hex[3];
    for (std::uint8_t b : record) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line + "\r\n";
}

inline const std::string kEndRecord = ":00000001FF\r\n";

// Bytes first .. first + count - 1 of a recognisable pattern.
inline std::vector<std::uint8_t> Pattern(std::size_t count, std::uint8_t seed = 0) {
    std::vector<std::uint8_t> bytes(count);
    // Values wrap at 256; as 7 is odd, the pattern repeats only after 256 bytes. Seed 1 starts 1,
    // 8, 15.
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return bytes;
}

// An Intel HEX file with `bytes` from address upper << 16 | base.
inline std::string HexFile(const std::vector<std::uint8_t>& bytes, std::uint16_t base = 0,
                           std::uint16_t upper = 0) {
    std::string text;
    // A type 04 record sets the upper 16 address bits for the data records after it, so it must
    // come first. An upper of 0x0800 is written as the bytes 08 00 and puts base 0 at 0x08000000.
    if (upper != 0)
        text += HexRecord(
            0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)}, 0x04);
    // Twenty bytes become one record of 16 and one of 4. The upper half is written only once, so
    // base plus the size must not exceed 0x10000.
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        const std::size_t n = std::min<std::size_t>(16, bytes.size() - at);
        text += HexRecord(static_cast<std::uint16_t>(base + at),
                          std::vector<std::uint8_t>(bytes.begin() + static_cast<long>(at),
                                                    bytes.begin() + static_cast<long>(at + n)));
    }
    return text + kEndRecord;
}

inline QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

class ImageFlowTest : public MainWindowTest {
protected:
    // The base set-up and the start come first, because the hooks are installed on the window.
    void SetUp() override {
        MainWindowTest::SetUp();
        StartQuietly();
        // The chip dialog goes to PickModel even when an answer is set. Other dialogs are rejected
        // while no answer is set, so an unexpected one cannot block the test.
        window->setDialogRunner([this](QDialog& dialog) {
            dialogs.push_back(&dialog);
            if (auto* chip = qobject_cast<app::ChipSelectDialog*>(&dialog)) return PickModel(*chip);
            return answer ? answer(dialog) : static_cast<int>(QDialog::Rejected);
        });
        window->setOpenFileChooser([this](const app::FileDialogRequest& request) {
            openRequests.push_back(request);
            return nextOpen;
        });
        window->setSaveFileChooser([this](const app::FileDialogRequest&) { return nextSave; });
    }

    // The chip button with the dialog answered: the model named, or No when
    // the name is empty.
    void ChooseChip(const std::string& name) {
        modelToPick = name;
        Find<QAbstractButton>("DevButton")->click();
    }

    // Nothing runs the dialog's own event loop here: the clicks set its result, which is then
    // handed back as the runner's return value.
    int PickModel(app::ChipSelectDialog& dialog) {
        if (modelToPick.empty()) {
            dialog.BitBtnNOClick();
            return dialog.result();
        }
        // The test gives only a model name, so each family is selected in turn until its list
        // holds exactly that name.
        for (const char* family :
             {"RadioButtonLKS", "RadioButtonCPT", "RadioButtonFG", "RadioButtonSC"}) {
            dialog.findChild<QAbstractButton*>(family)->click();
            auto* list = dialog.findChild<QListWidget*>("ListBoxCP");
            const auto found = list->findItems(Q(modelToPick), Qt::MatchExactly);
            if (found.isEmpty()) continue;
            list->setCurrentItem(found.front());
            dialog.findChild<QAbstractButton*>("BitBtnOK")->click();
            return dialog.result();
        }
        // The failure is recorded without stopping the test, and the dialog is still declined so
        // that the caller gets a result.
        ADD_FAILURE() << "no model " << modelToPick;
        dialog.BitBtnNOClick();
        return dialog.result();
    }

    QString WriteFile(const QString& name, const std::string& contents) {
        const QString path = workDir.filePath(name);
        QFile file(path);
        // Opened without text mode, so the "\r\n" of the records reaches the disk unchanged. The
        // file closes when it goes out of scope, before the path is used.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents.data(), static_cast<qint64>(contents.size()));
        return path;
    }

    // The object file load (F3) of a file written with these contents.
    QString LoadFile(const QString& name, const std::string& contents,
                     const char* button = "SpdBtnOpen") {
        // The choice must be in place before the click, which makes the window ask the open
        // chooser.
        nextOpen = {WriteFile(name, contents), 1};
        Find<QAbstractButton>(button)->click();
        return nextOpen.path;
    }

    QString Cell(const char* grid, int row, int column) {
        // Read from the model, so the cell need not be visible or its page current.
        const QAbstractItemModel* model = Find<QTableView>(grid)->model();
        return model->data(model->index(row, column)).toString();
    }
    int Rows(const char* grid) { return Find<QTableView>(grid)->model()->rowCount(); }
    QString Panel(int i) {
        return Find<QLabel>(QString("StatusBar1Panel%1").arg(i).toUtf8().constData())->text();
    }
    QTabWidget* Tabs() { return Find<QTabWidget>("ViewPageCtrl"); }
    // Looked up by page, so the tests do not depend on the order of the tabs.
    int NvmTab() { return Tabs()->indexOf(Find<QWidget>("TabSheetEEP")); }
    // Lines of the information panel that end with the text.
    qsizetype LinesEndingWith(const QString& text) {
        qsizetype n = 0;
        for (const QString& line : InfoLines())
            n += line.endsWith(text) ? 1 : 0;
        return n;
    }

    std::string modelToPick;
    std::function<int(QDialog&)> answer;
    // Both choices stay in force for later requests until a test replaces them.
    app::FileChoice nextOpen;
    app::FileChoice nextSave;
    std::vector<app::FileDialogRequest> openRequests;
};

} // namespace korvel::testing
