// The information panel takes the lines of a burst in one append on the next
// turn of the event loop, and shows exactly what the log holds.
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextDocument>

#include "app/gui/hex_grid_model.h"
#include "link/progress_report.h"
#include "main_window_fixture.h"

namespace korvel::testing {
namespace {

QString LogText(const operations::Engine& engine) {
    QStringList lines;
    for (const std::string& line : engine.log().lines())
        lines << QString::fromStdString(line);
    return lines.join('\n');
}

TEST_F(MainWindowTest, BurstOfLinesReachesThePanelInOneAppendOnTheNextTurn) {
    Start();
    auto* memo = Find<QPlainTextEdit>("InfoMemo");
    const QString before = memo->toPlainText();
    QSignalSpy changes(memo->document(), &QTextDocument::contentsChanged);

    for (int i = 0; i < 1000; ++i)
        window->engine().ChannelMessage("block " + std::to_string(i), i % 8);
    window->engine().PlainLine("");
    window->engine().PlainLine("after an empty line");
    EXPECT_EQ(memo->toPlainText(), before); // nothing yet: the event loop has not turned
    EXPECT_TRUE(window->surface().linesPending());

    ASSERT_TRUE(PanelCaughtUp());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(memo->toPlainText(), LogText(window->engine()));
    EXPECT_EQ(memo->blockCount(), static_cast<int>(window->engine().log().lines().size()));
}

TEST_F(MainWindowTest, ClearingDropsLinesThatWereStillQueued) {
    Start();
    window->engine().GeneralMessage("queued");
    window->ClearInformation1Click();
    window->engine().PlainLine("");
    window->engine().GeneralMessage("after the clear");
    EXPECT_EQ(InfoLines(), (QStringList{"", "> 12:34:56 after the clear"}));
    EXPECT_EQ(Find<QPlainTextEdit>("InfoMemo")->toPlainText(), LogText(window->engine()));

    // A panel of empty lines only, then text: every line keeps its place.
    window->ClearInformation1Click();
    window->engine().PlainLine("");
    ASSERT_TRUE(PanelCaughtUp());
    window->engine().PlainLine("");
    window->engine().PlainLine("x");
    EXPECT_EQ(InfoLines(), (QStringList{"", "", "x"}));
}

TEST_F(MainWindowTest, PanelKeepsTheNewestLinesAndSaysOnceThatItDrops) {
    Start();
    window->ClearInformation1Click();
    auto* memo = Find<QPlainTextEdit>("InfoMemo");
    const QString notice = QString::fromLatin1(app::kInfoPanelDropNotice);
    const int extra = 25;
    // In several bursts, the first one filling the panel exactly.
    for (int i = 0; i < app::kInfoPanelLines; ++i)
        window->engine().PlainLine("line " + std::to_string(i));
    ASSERT_TRUE(PanelCaughtUp());
    EXPECT_EQ(memo->blockCount(), app::kInfoPanelLines);
    EXPECT_FALSE(memo->toPlainText().contains(notice)); // nothing dropped yet
    for (int burst = 0; burst < 5; ++burst) {
        for (int i = 0; i < extra; ++i)
            window->engine().PlainLine("line " +
                                       std::to_string(app::kInfoPanelLines + burst * extra + i));
        ASSERT_TRUE(PanelCaughtUp());
    }
    const int total = app::kInfoPanelLines + 5 * extra;

    const QStringList lines = memo->toPlainText().split('\n');
    EXPECT_EQ(lines.size(), app::kInfoPanelLines + 1);
    EXPECT_EQ(lines.count(notice), 1);
    QStringList kept = lines;
    kept.removeAll(notice);
    EXPECT_EQ(kept.first(), QString("line %1").arg(total - app::kInfoPanelLines));
    EXPECT_EQ(kept.last(), QString("line %1").arg(total - 1));
    // The notice stands where the first line left.
    EXPECT_EQ(lines.indexOf(notice), app::kInfoPanelLines - 5 * extra);
    // The log keeps every line for the journal and the log files.
    EXPECT_EQ(window->engine().log().lines().size(), static_cast<std::size_t>(total));
    EXPECT_EQ(window->engine().log().lines().front(), "line 0");

    // After a clear the panel fills again and says so again when it drops.
    window->ClearInformation1Click();
    for (int i = 0; i <= app::kInfoPanelLines; ++i)
        window->engine().PlainLine("again " + std::to_string(i));
    ASSERT_TRUE(PanelCaughtUp());
    EXPECT_EQ(memo->toPlainText().split('\n').count(notice), 1);
    EXPECT_EQ(memo->toPlainText().split('\n').last(),
              QString("again %1").arg(app::kInfoPanelLines));
}

TEST_F(MainWindowTest, OffLineReportsLeaveTheMainFlashAndNvmViewsAlone) {
    Start();
    const QList<app::HexGridModel*> models = window->findChildren<app::HexGridModel*>();
    ASSERT_EQ(models.size(), 2); // Main Flash and NVM
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (app::HexGridModel* model : models) {
        spies.push_back(std::make_unique<QSignalSpy>(model, &QAbstractItemModel::modelReset));
        spies.push_back(std::make_unique<QSignalSpy>(model, &QAbstractItemModel::dataChanged));
        spies.push_back(std::make_unique<QSignalSpy>(model, &QAbstractItemModel::layoutChanged));
    }
    const auto report = [](std::uint8_t stage, std::uint8_t result, std::uint16_t step) {
        std::vector<std::uint8_t> r(link::kReportSize);
        link::WriteProgressReport(std::span(r).first<link::kReportSize>(),
                                  {.stage = stage, .result = result, .step = step, .steps = 64});
        r.push_back(0x12);
        r.push_back(0x34);
        return r;
    };
    const std::size_t linesBefore = window->engine().log().lines().size();
    for (int part = 0; part < 200; ++part) {
        const int c = part % 8;
        window->session().offlineParts().handleProgressReport(c, report(0x40, 0, 32));
        window->session().offlineParts().handleProgressReport(
            c, report(0xF0, part % 10 == 0 ? 0x2C : 0x06, 0));
    }
    ASSERT_TRUE(PanelCaughtUp());
    EXPECT_GT(window->engine().log().lines().size(), linesBefore + 200); // the reports were taken
    for (const auto& spy : spies)
        EXPECT_EQ(spy->count(), 0) << spy->signal().constData();
}

// The panel follows its newest line through trims of the oldest lines and
// bursts written while another page is shown; it stays where the operator
// scrolled up, and follows again once they scroll back to the end.
TEST_F(MainWindowTest, PanelFollowsNewLinesUnlessTheOperatorScrolledUp) {
    Start();
    auto* memo = Find<QPlainTextEdit>("InfoMemo");
    QScrollBar* bar = memo->verticalScrollBar();
    auto* pages = Find<QTabWidget>("ViewPageCtrl");
    int written = 0;
    const auto burst = [&](int lines) {
        for (int i = 0; i < lines; ++i)
            window->engine().PlainLine("line " + std::to_string(written++));
        return PanelCaughtUp();
    };
    const auto atEnd = [&] {
        return WaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 2000);
    };
    for (int b = 0; b < 8; ++b) {
        pages->setCurrentIndex(b % 2); // every other burst behind the Main Flash page
        ASSERT_TRUE(burst(app::kInfoPanelLines / 3));
        QTest::qWait(1);
    }
    pages->setCurrentIndex(0);
    EXPECT_TRUE(atEnd()) << bar->value() << " of " << bar->maximum();
    ASSERT_TRUE(burst(30));
    EXPECT_TRUE(atEnd()) << bar->value() << " of " << bar->maximum();

    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    ASSERT_TRUE(burst(30));
    QTest::qWait(1);
    EXPECT_LT(bar->value(), bar->maximum()) << "left where the operator scrolled";

    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    ASSERT_TRUE(burst(30));
    EXPECT_TRUE(atEnd()) << bar->value() << " of " << bar->maximum();
}

} // namespace
} // namespace korvel::testing
