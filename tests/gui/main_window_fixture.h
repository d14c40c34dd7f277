#pragma once
// A main window on fake ports, run offscreen in an empty working directory (no
// firmware file), with its message boxes and dialogs answered by the test.

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>

#include "app/gui/main_window.h"
#include "link/frame_codec.h"
#include "link/packet_header.h"
#include "support/fakes.h"
#include "support/firmware_files.h"
#include "support/packets.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace korvel::testing {

// Waits for a condition while the event loop runs (timers, queued calls).
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

using Bytes = std::vector<std::uint8_t>;

// The wire form of an identity reply carrying the text.
inline Bytes IdentityWire(const std::string& text) {
    return testing::Wire(testing::IdentityReply(text));
}

// Fake ports whose units answer the identify request, a moment later on the
// event loop as a real port's bytes would arrive.
class AnsweringPorts : public FakePorts {
public:
    std::map<std::string, std::string> identities; // port name -> identity text
    operations::Engine* engine = nullptr;

    bool write(int c, std::span<const std::uint8_t> bytes) override {
        if (!FakePorts::write(c, bytes)) return false;
        const auto& name = *openName[static_cast<std::size_t>(c)];
        auto unit = identities.find(name);
        if (unit != identities.end() && engine != nullptr &&
            std::equal(bytes.begin(), bytes.end(), link::kIdentifyWire.begin(),
                       link::kIdentifyWire.end())) {
            const Bytes reply = IdentityWire(unit->second);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, c, reply] { engine->onBytesReceived(c, reply); }, Qt::QueuedConnection);
        }
        return true;
    }
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(workDir.isValid());
        previousDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(workDir.path()));
    }
    void TearDown() override {
        window.reset();
        QDir::setCurrent(previousDir);
    }

    void AddPorts(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string name = "/dev/ttyUSB" + std::to_string(i);
            source.ports.push_back(name);
            ports.openable[name] = true;
        }
    }

    app::MainWindow& Make(QStringList parameters = {}) {
        window = std::make_unique<app::MainWindow>(ports, source, clock, parameters);
        window->setMessageBoxFunction([this](const QString& text) { boxes.push_back(text); });
        window->setDialogRunner([this](QDialog& dialog) {
            dialogs.push_back(&dialog);
            return static_cast<int>(QDialog::Accepted);
        });
        ports.engine = &window->engine();
        return *window;
    }

    // Shows the window and waits for its first showing to have run.
    app::MainWindow& Start(QStringList parameters = {}) {
        Make(std::move(parameters)).show();
        EXPECT_TRUE(WaitFor([this] { return window->firstShowingDone(); }));
        EXPECT_TRUE(PanelCaughtUp());
        return *window;
    }

    // Starts with a firmware file present, so no start-up box is in the way.
    app::MainWindow& StartQuietly() {
        PutFirmwareFile();
        Start();
        boxes.clear();
        return *window;
    }
    // A valid file without a version: no unit found counts as older.
    void PutFirmwareFile() {
        QFile firmware(workDir.filePath("KorvelQMT.FWR"));
        ASSERT_TRUE(firmware.open(QIODevice::WriteOnly));
        const auto bytes = firmware_files::BuildFile({.version = ""});
        firmware.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<qint64>(bytes.size()));
    }

    // The information panel takes appended lines on the next turn of the
    // event loop; waits for it.
    bool PanelCaughtUp() {
        return WaitFor([this] { return !window->surface().linesPending(); });
    }

    template <class T> T* Find(const char* name) {
        T* found = window->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QStringList InfoLines() {
        EXPECT_TRUE(PanelCaughtUp());
        return Find<QPlainTextEdit>("InfoMemo")->toPlainText().split('\n');
    }

    QTemporaryDir workDir;
    QString previousDir;
    AnsweringPorts ports;
    FakePortSource source;
    FixedClock clock;
    QStringList boxes;
    std::vector<QDialog*> dialogs;
    std::unique_ptr<app::MainWindow> window;
};

} // namespace korvel::testing
